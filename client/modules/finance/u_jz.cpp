/*
 * Income and expense ledger page built on TPagedListPage: the base supplies the toolbar, query
 * bar, grid, paging and export, and this page adds add, edit and delete buttons, a direction
 * combo, a date range and income, expense and balance labels. Each load sends the direction index
 * and the dates as filter lines. JzGridRows turns the reply rows into display text for the grid,
 * and OnJzPageData writes the sums. Add, edit and double-click open the editor dialog and reload
 * the page when it returns true. Delete goes through the base's DeleteCurrentRow and hands the
 * reply to ShowDeleteReply, with the reload as its callback.
 */
#include "modules/finance/u_jz.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <cmath>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/finance/u_jzedit.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The section name shared by the page setup and GridLayoutIni, so both refer to the same grid
// layout.
const char* kSection = "gridsetjz";

TPagedListPage::Setup JzSetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xjz.page";
    s.list.countNoun = U(" 笔记录");
    s.list.failMessage = U("加载收支记录失败");
    // A callback rather than a number, so a changed rows-per-page setting applies at the next
    // load.
    s.list.pageSize = [] { return Tf_jz::JzPageSize(); };
    s.layoutSection = kSection;
    s.gridName = "grid_jz";
    s.title = U("收支记账");
    s.keywordHint = U("类别 / 往来单位 / 备注");
    s.countDesign = U("共 0 笔记录");
    return s;
}

QLabel* MoneyLabel(const QString& name, const QString& text, const QColor& color, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // An invalid colour, as passed for lab_bal, keeps the palette's default text colour.
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

} // namespace

Tf_jz::Tf_jz(QWidget* owner)
    : TPagedListPage(owner, JzSetup())
{
    setObjectName("f_jz");
    setWindowTitle(U("收支记账"));

    btn_add = AddToolbarButton("btn_add", U("＋ 记一笔"), qv::pal::ButtonPrimary);
    btn_edit = AddToolbarButton("btn_edit", U("修 改"), qv::pal::ButtonPrimary);
    btn_del = AddToolbarButton("btn_del", U("删 除"), qv::pal::ButtonPrimary);
    connect(btn_add, &QAbstractButton::clicked, this, &Tf_jz::btn_addClick);
    connect(btn_edit, &QAbstractButton::clicked, this, &Tf_jz::btn_editClick);
    connect(btn_del, &QAbstractButton::clicked, this, &Tf_jz::btn_delClick);

    lab_io = new QLabel(U("类型"), pnl_query);
    lab_io->setObjectName("lab_io");
    cmb_io = new QComboBox(pnl_query);
    cmb_io->setObjectName("cmb_io");
    cmb_io->addItems({ U("全部"), U("收入"), U("支出") });
    cmb_io->setFixedSize(130, 36);
    lab_from = new QLabel(U("从"), pnl_query);
    lab_from->setObjectName("lab_from");
    dtp_sdate = new QDateEdit(pnl_query);
    dtp_sdate->setObjectName("dtp_sdate");
    lab_to = new QLabel(U("至"), pnl_query);
    lab_to->setObjectName("lab_to");
    dtp_edate = new QDateEdit(pnl_query);
    dtp_edate->setObjectName("dtp_edate");
    for (QDateEdit* d : { dtp_sdate, dtp_edate }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setFixedSize(150, 36);
        d->setDate(QDate::currentDate());
    }
    queryFilters()->addWidget(lab_io);
    queryFilters()->addWidget(cmb_io);
    queryFilters()->addSpacing(8);
    queryFilters()->addWidget(lab_from);
    queryFilters()->addWidget(dtp_sdate);
    queryFilters()->addWidget(lab_to);
    queryFilters()->addWidget(dtp_edate);
    queryFilters()->addSpacing(8);
    // A user's change of direction searches at once; InitJzFilters blocks this for its own initial
    // setting.
    connect(cmb_io, &QComboBox::currentIndexChanged, this, [this] { cmb_ioChange(); });

    lab_inc = MoneyLabel("lab_inc", U("收入 0"), qv::pal::MoneyIncome, false, pnl_page);
    lab_exp = MoneyLabel("lab_exp", U("支出 0"), qv::pal::MoneyExpense, false, pnl_page);
    lab_bal = MoneyLabel("lab_bal", U("结余 0"), QColor(), true, pnl_page);
    pageInfo()->addSpacing(16);
    pageInfo()->addWidget(lab_inc);
    pageInfo()->addWidget(lab_exp);
    pageInfo()->addWidget(lab_bal);
    pageInfo()->addStretch(1);

    list()->filterLines = [this] {
        // io is the combo index: 0 for all, 1 for income, 2 for expense, in the order the items
        // were added above.
        return QStringList { "io=" + QString::number(cmb_io->currentIndex()),
            "sdate=" + dtp_sdate->date().toString("yyyy-MM-dd"), "edate=" + dtp_edate->date().toString("yyyy-MM-dd") };
    };
    list()->onData = [this](const qv::Json& data) { OnJzPageData(data); };
    // The grid receives the rows as converted by JzGridRows.
    list()->gridRows = [](const qv::Json& rows) { return JzGridRows(rows); };

    AddExportItem(U("导出Excel"), [] { return U("收支记账"); });
    SetupJzGrid();
    connect(grid(), &TListGrid::rowDoubleClicked, this, [this](int) { grid_jzDblClick(); });
    SetupStandaloneTitle();
}

Tf_jz::~Tf_jz() = default;

int Tf_jz::JzPageSize()
{
    return qv::PerPageOr(40);
}

void Tf_jz::SetupJzGrid()
{
    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    grid()->setColumns({
        TGridColumn::text("biz_date", U("日期"), 110),
        TGridColumn::text("io_name", U("类型"), 70).aligned(centre),
        TGridColumn::text("category", U("类别"), 150),
        TGridColumn::text("amount", U("金额"), 130).aligned(right),
        TGridColumn::text("pay_name", U("收付方式"), 100).aligned(centre),
        TGridColumn::text("company_name", U("往来单位"), 180),
        TGridColumn::text("remark", U("备注"), 240),
        TGridColumn::text("display_name", U("制单人"), 100),
    });
    GridLayoutIni(grid(), kSection, true);
}

qv::Json Tf_jz::JzGridRows(const qv::Json& rows)
{
    qv::Json out = qv::Json::array();
    // Input that is not an array gives an empty array.
    if (!rows.is_array())
        return out;
    for (const qv::Json& r : rows) {
        // A row that is no object becomes an empty object, so the grid still gets one row per
        // reply row; 3 reply rows, one of them a bare number, give 3 grid rows, one of them blank.
        qv::Json row = r.is_object() ? r : qv::Json::object();
        // Only io "2" is an expense; a missing or any other io counts as income.
        row["io_name"] = qv::JsonStr(row, "io", "1") == "2" ? "支出" : "收入";
        // amount is replaced by its formatted text, so the grid's amount column holds display
        // text, not numbers.
        row["amount"] = qv::FormatMoneyQ(qv::RowNumber(row, "amount")).toStdString();
        row["pay_name"]
            = Tf_jz_edit::PayMethodName(QString::fromStdString(qv::JsonStr(row, "pay_method", "cash"))).toStdString();
        out.push_back(std::move(row));
    }
    return out;
}

void Tf_jz::showEvent(QShowEvent* ev)
{
    TPagedListPage::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_jz::FormShow()
{
    // Every showing goes back to page 1 and loads, but only the first one sets the filters.
    InitJzFilters();
    list()->setPage(1);
    LoadPage();
}

void Tf_jz::InitJzFilters()
{
    // Later showings keep the direction and dates the user chose.
    if (FFiltersInitialized)
        return;
    FFiltersInitialized = true;
    // Setting the direction is no user's choice: it must not send a request of its own.
    const QSignalBlocker block(cmb_io);
    cmb_io->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    // Default period: the 30 days before today through today.
    dtp_sdate->setDate(today.addDays(-30));
    dtp_edate->setDate(today);
}

void Tf_jz::LoadPage()
{
    list()->Load();
}

void Tf_jz::OnJzPageData(const qv::Json& data)
{
    // A missing or non-object sum shows zeros instead of keeping the old figures.
    double inc = 0, exp = 0;
    auto sum = data.find("sum");
    if (sum != data.end() && sum->is_object()) {
        inc = qv::RowNumber(*sum, "inc");
        exp = qv::RowNumber(*sum, "exp");
    }
    lab_inc->setText(U("收入 ") + qv::FormatMoneyQ(inc));
    lab_exp->setText(U("支出 ") + qv::FormatMoneyQ(exp));
    // Balance is income minus expense; for example 500 and 120 give 380, and it turns negative
    // when expense is larger.
    lab_bal->setText(U("结余 ") + qv::FormatMoneyQ(inc - exp));
}

int Tf_jz::SelectedJzIndex() const
{
    return list()->currentIndex();
}

const qv::Json* Tf_jz::SelectedJzItem() const
{
    return list()->currentRow();
}

void Tf_jz::cmb_ioChange()
{
    list()->Search();
}

bool Tf_jz::ExecJzEditor(const qv::Json* record)
{
    // Only the record is passed on; its result decides whether OpenJzEditor reloads.
    return Tf_jz_edit::ShowJzEditor(this, record, 0, 0, QString(), QString(), QString(), nullptr);
}

void Tf_jz::OpenJzEditor(const qv::Json* record)
{
    // An existing record needs the "view" right and a new one the "add" right, both under "cw";
    // without it nothing opens.
    if (!qv::CheckPermission("cw", record ? "view" : "add", this))
        return;
    // A copy: a page reply arriving while the dialog is open replaces the rows.
    const qv::Json copy = record ? *record : qv::Json();
    // The page reloads only when the editor returns true.
    if (ExecJzEditor(record ? &copy : nullptr))
        LoadPage();
}

void Tf_jz::btn_addClick()
{
    OpenJzEditor(nullptr);
}

void Tf_jz::btn_editClick()
{
    const qv::Json* row = SelectedJzItem();
    // Edit without a current row shows a message, while double-click with none does nothing.
    if (!row) {
        qv::ShowInfo(this, U("请先选择要修改的记录"));
        return;
    }
    OpenJzEditor(row);
}

void Tf_jz::grid_jzDblClick()
{
    if (const qv::Json* row = SelectedJzItem())
        OpenJzEditor(row);
}

void Tf_jz::btn_delClick()
{
    // The confirmation shows the row's date, category and formatted amount; the request sends the
    // row's id, or "0" when it has none.
    DeleteCurrentRow({ btn_del, "cw", U("请先选择要删除的记录"),
        [](const qv::Json& row) {
            return U("确定删除 ") + QString::fromStdString(qv::JsonStr(row, "biz_date")) + U(" 的“")
                + QString::fromStdString(qv::JsonStr(row, "category")) + " "
                + qv::FormatMoneyQ(qv::RowNumber(row, "amount")) + U(" 元”吗？");
        },
        [](const qv::Json& row) {
            return QStringList { "s=Xjz.del", "id=" + QString::fromStdString(qv::JsonStr(row, "id", "0")) };
        },
        [this](const QString& reply) { OnJzDelReply(reply); } });
}

void Tf_jz::OnJzDelReply(const QString& reply)
{
    // The reply, a failure text and the reload callback all go to ShowDeleteReply, together with
    // the delete button.
    ShowDeleteReply(btn_del, reply, U("操作失败"), [this] { LoadPage(); });
}
