/*
 * The journal statistics page asks the server for "s=Xjz.stat" with a date range, a direction and
 * a keyword. The reply sets the income, expense and balance labels and keeps three grouped arrays:
 * by company, by category and by pay method. The grid shows the array that cmb_group selects;
 * changing the grouping only refills the grid from the kept arrays, while a search, an Enter in
 * the keyword box or a direction change sends a new request. Each request takes a sequence number,
 * and a reply that is not for the latest request is dropped. The page is embedded when its owner
 * inherits Tf_main, and is otherwise wrapped in a title of its own.
 */
#include "modules/finance/u_jzstat.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/pagedlistpage.h"
#include "modules/common/sheetexport.h"
#include "net/xhttp.h"

namespace {

// Every literal in the file is UTF-8 source text; this turns it into a QString.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The section GridLayoutIni uses for this grid: it is passed true at setup and false when the
// layout is saved from the menu.
const char* kSection = "gridsetjzstatcat";

// One way of grouping. Its index in kGroupings is the cmb_group index.
struct Grouping
{
    const char* item; // cmb_group
    const char* key; // member of each element
    const char* title; // name column
    const char* emptyName;
};

// The order must match CurrentStatArray: 0 is companies, 1 is cats, 2 is pays.
const Grouping kGroupings[3] = {
    { "按往来单位", "company_name", "往来单位", "未填往来单位" },
    { "按类别", "category", "类别", "未分类" },
    { "按支付方式", "pay_method", "支付方式", "未填支付方式" },
};

QWidget* Panel(const QString& name, int height, const QColor& color, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    return w;
}

// A pixelSize of 0 keeps the font's size, and an invalid color keeps the palette.
QLabel* Label(const QString& name, const QString& text, QWidget* parent, int pixelSize = 0, bool bold = false,
    const QColor& color = QColor())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

TMyspButton* QueryButton(const QString& name, const QString& text, QWidget* parent)
{
    TMyspButton* b = TMyspButton::MakeNormal(text, parent);
    b->setObjectName(name);
    b->setFixedSize(100, 36);
    return b;
}

void SetTextColor(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

} // namespace

Tf_jzstat::Tf_jzstat(QWidget* owner)
    : QWidget(owner)
{
    // Decides whether SetupStandaloneTitle wraps the page.
    Embedded = owner && owner->inherits("Tf_main");
    setObjectName("f_jzstat");
    setWindowTitle(U("记账统计"));
    DressListPage(this, 20, Qt::white);

    BuildForm();
    SetupJzStatGrid();
    // Runs last, because it wraps m_body, which BuildForm creates.
    SetupStandaloneTitle();
}

Tf_jzstat::~Tf_jzstat() = default;

// ---- groupings ----

int Tf_jzstat::GroupIndex(int index)
{
    // Any index outside 0..2, such as -1 when the combo box is empty, maps to 0, the grouping by
    // company.
    return index >= 0 && index <= 2 ? index : 0;
}

QString Tf_jzstat::GroupTitle(int index)
{
    return U(kGroupings[GroupIndex(index)].title);
}

const char* Tf_jzstat::GroupKey(int index)
{
    return kGroupings[GroupIndex(index)].key;
}

QString Tf_jzstat::GroupEmptyName(int index)
{
    return U(kGroupings[GroupIndex(index)].emptyName);
}

// ---- form ----

void Tf_jzstat::BuildForm()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName("pnl_body");
    outer->addWidget(m_body);
    auto* v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_toolbar = Panel("pnl_toolbar", 48, qv::pal::PanelCream, m_body);
    auto* tb = new QHBoxLayout(pnl_toolbar);
    tb->setContentsMargins(16, 6, 16, 6);
    L_title = Label("L_title", U("记账统计"), pnl_toolbar, 0, true);
    tb->addWidget(L_title);
    tb->addStretch(1);
    v->addWidget(pnl_toolbar);

    v->addWidget(BuildQueryBar(m_body));
    v->addWidget(BuildSumBar(m_body));

    // The text shown before any reply has arrived.
    lab_cat = Label("lab_cat", U(" 按往来单位汇总（暂无数据）"), m_body, 19, true);
    lab_cat->setFixedHeight(34);
    lab_cat->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    v->addWidget(lab_cat);

    grid_cat = new TListGrid(m_body);
    grid_cat->setObjectName("grid_cat");
    QFont gf = grid_cat->font();
    gf.setPixelSize(17);
    grid_cat->setFont(gf);
    grid_cat->setRowHeight(30);
    v->addWidget(grid_cat, 1);

    // The pop-up menu that opens from btn_more.
    MybtnPoP1 = new TMybtnPoP(this);
    MybtnPoP1->setObjectName("MybtnPoP1");
    MybtnPoP1->attach(btn_more);
    MybtnPoP1->Items()->Add(U("保存表格布局"), [this] { SaveLayoutItemClick(); });
    MybtnPoP1->Items()->Add(U("导出统计数据"), [this] { ExportItemClick(); });

    connect(btn_search, &QAbstractButton::clicked, this, &Tf_jzstat::btn_searchClick);
    // A direction change reloads at once; changes to the dates and the keyword wait for a search.
    // A grouping change only refills the grid.
    connect(cmb_io, &QComboBox::currentIndexChanged, this, [this] { cmb_ioChange(); });
    connect(cmb_group, &QComboBox::currentIndexChanged, this, [this] { cmb_groupChange(); });
}

QWidget* Tf_jzstat::BuildQueryBar(QWidget* parent)
{
    pnl_query = Panel("pnl_query", 58, qv::pal::PanelCream, parent);
    auto* q = new QHBoxLayout(pnl_query);
    q->setContentsMargins(16, 11, 16, 11);
    q->setSpacing(10);
    lab_from = Label("lab_from", U("从"), pnl_query);
    dtp_sdate = new QDateEdit(pnl_query);
    dtp_sdate->setObjectName("dtp_sdate");
    lab_to = Label("lab_to", U("至"), pnl_query);
    dtp_edate = new QDateEdit(pnl_query);
    dtp_edate->setObjectName("dtp_edate");
    for (QDateEdit* d : { dtp_sdate, dtp_edate }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setFixedSize(150, 36);
        d->setDate(QDate::currentDate());
    }
    lab_io = Label("lab_io", U("方向"), pnl_query);
    cmb_io = new QComboBox(pnl_query);
    cmb_io->setObjectName("cmb_io");
    cmb_io->addItems({ U("全部"), U("收入"), U("支出") });
    cmb_io->setFixedSize(130, 36);
    edt_keyword = new QLineEdit(pnl_query);
    edt_keyword->setObjectName("edt_keyword");
    QFont kf = edt_keyword->font();
    kf.setPixelSize(19);
    edt_keyword->setFont(kf);
    edt_keyword->setPlaceholderText(U("类别 / 往来单位 / 备注"));
    edt_keyword->setFixedHeight(36);
    edt_keyword->installEventFilter(this);
    btn_search = QueryButton("btn_search", U("查 询"), pnl_query);
    btn_more = QueryButton("btn_more", U("更多"), pnl_query);

    q->addWidget(lab_from);
    q->addWidget(dtp_sdate);
    q->addWidget(lab_to);
    q->addWidget(dtp_edate);
    q->addSpacing(8);
    q->addWidget(lab_io);
    q->addWidget(cmb_io);
    q->addSpacing(8);
    q->addWidget(edt_keyword, 1);
    q->addWidget(btn_search);
    q->addWidget(btn_more);
    return pnl_query;
}

QWidget* Tf_jzstat::BuildSumBar(QWidget* parent)
{
    pnl_sum = Panel("pnl_sum", 52, Qt::white, parent);
    auto* h = new QHBoxLayout(pnl_sum);
    h->setContentsMargins(16, 6, 16, 6);
    h->setSpacing(32);
    lab_inc = Label("lab_inc", U("收入合计 0.00"), pnl_sum, 22, false, qv::pal::MoneyIncome);
    lab_exp = Label("lab_exp", U("支出合计 0.00"), pnl_sum, 22, false, qv::pal::MoneyExpense);
    lab_bal = Label("lab_bal", U("结余 0.00（0 笔）"), pnl_sum, 24, true, qv::pal::TextDark);
    cmb_group = new QComboBox(pnl_sum);
    cmb_group->setObjectName("cmb_group");
    for (const Grouping& g : kGroupings)
        cmb_group->addItem(U(g.item));
    cmb_group->setFixedSize(180, 36);
    cmb_group->setCursor(Qt::PointingHandCursor);
    h->addWidget(lab_inc);
    h->addWidget(lab_exp);
    h->addWidget(lab_bal);
    h->addStretch(1);
    h->addWidget(cmb_group);
    return pnl_sum;
}

void Tf_jzstat::SetupJzStatGrid()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // The name column's title follows the grouping. income, expense and net are read from each
    // element as the server sends them.
    grid_cat->setColumns({
        TGridColumn::text("name", GroupTitle(0), 300),
        TGridColumn::number("income", U("收入"), 180, "#,##0.00").aligned(right).colored(qv::pal::MoneyIncome),
        TGridColumn::number("expense", U("支出"), 180, "#,##0.00").aligned(right).colored(qv::pal::MoneyExpense),
        TGridColumn::number("net", U("合计"), 180, "#,##0.00").aligned(right).colored(QColor(), true),
    });
    const int net = grid_cat->columnOf("net");
    // The column index is looked up once here and captured by the hook.
    grid_cat->setCellHook([net](int, int column, const qv::Json& rowObject, TCellParams& params) {
        if (column == net)
            JzStatNetCellParams(rowObject, params);
    });
    // Loads any saved layout for kSection onto the columns just set.
    GridLayoutIni(grid_cat, kSection, true);
}

void Tf_jzstat::JzStatNetCellParams(const qv::Json& rowObject, TCellParams& params)
{
    // A negative net is drawn in MoneyIncome, the same color lab_bal takes when the balance is
    // negative.
    if (qv::RowNumber(rowObject, "net") < 0)
        params.color = qv::pal::MoneyIncome;
}

void Tf_jzstat::SetupStandaloneTitle()
{
    if (Embedded)
        return;
    WrapListPageInTitle(this, m_body);
}

// ---- life cycle ----

void Tf_jzstat::showEvent(QShowEvent* ev)
{
    QWidget::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (ev->spontaneous())
        return;
    // The filters are set only at the first showing, but every showing reloads.
    InitJzStatFilters();
    LoadJzStat();
}

void Tf_jzstat::InitJzStatFilters()
{
    if (FFiltersInitialized)
        return;
    FFiltersInitialized = true;
    // Setting the direction is no user's choice: it must not send a request of its own.
    const QSignalBlocker blockIo(cmb_io);
    // Blocked as well, so that setting the grouping does not refill the grid before any data has
    // arrived.
    const QSignalBlocker blockGroup(cmb_group);
    cmb_io->setCurrentIndex(0);
    cmb_group->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    // The range runs from the first day of the current month to today.
    dtp_sdate->setDate(QDate(today.year(), today.month(), 1));
    dtp_edate->setDate(today);
    grid_cat->setColumnTitle(0, GroupTitle(0));
}

QStringList Tf_jzstat::BuildStatRequest() const
{
    // Here io is the combo index itself: 0 for all, 1 for income, 2 for expense.
    return { "s=Xjz.stat", "sdate=" + dtp_sdate->date().toString("yyyy-MM-dd"),
        "edate=" + dtp_edate->date().toString("yyyy-MM-dd"), "io=" + QString::number(cmb_io->currentIndex()),
        "keyword=" + edt_keyword->text().trimmed(), ApiTokenParam(), ApiTimeParam(), ApiTickParam() };
}

void Tf_jzstat::LoadJzStat()
{
    // Each request takes the next number, and only the reply carrying the latest number is used.
    const int seq = ++FStatSeq;
    QPointer<Tf_jzstat> self(this);
    const bool sent = qv::PostTracked(this, BuildStatRequest(), [self, seq](const QString& reply) {
        if (self)
            self->OnJzStatReply(reply, seq);
    });
    // Dropped as a repeat of the request just sent: that one's answer is the answer to this one.
    if (!sent && FStatSeq == seq)
        --FStatSeq;
}

void Tf_jzstat::OnJzStatReply(const QString& reply, int seq)
{
    if (seq != FStatSeq)
        return; // an older query's answer: the newer one is on its way
    qv::Json root;
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    // On failure the earlier totals and grid stay as they were.
    if (qv::JsonStr(root, "ret") != "200") {
        qv::ShowInfo(this, qv::FailText(qv::JsonStr(root, "msg"), U("加载统计数据失败")));
        return;
    }
    auto dataIt = root.find("data");
    if (dataIt == root.end())
        return;
    const qv::Json& data = *dataIt;

    // Without a "summary" object the labels show zeros.
    double income = 0, expense = 0, net = 0;
    int count = 0;
    auto summary = data.is_object() ? data.find("summary") : data.end();
    if (data.is_object() && summary != data.end() && summary->is_object()) {
        income = qv::RowNumber(*summary, "income");
        expense = qv::RowNumber(*summary, "expense");
        net = qv::RowNumber(*summary, "net");
        bool ok = false;
        // The count arrives as text; anything that is not a number counts as 0.
        const int n = QString::fromStdString(qv::JsonStr(*summary, "count", "0")).trimmed().toInt(&ok);
        count = ok ? n : 0;
    }
    lab_inc->setText(U("收入合计 ") + qv::FormatMoneyQ(income));
    lab_exp->setText(U("支出合计 ") + qv::FormatMoneyQ(expense));
    lab_bal->setText(U("结余 ") + qv::FormatMoneyQ(net) + U("（") + QString::number(count) + U(" 笔）"));
    // The balance turns MoneyIncome-colored below 0, as the grid's net column does.
    SetTextColor(lab_bal, net < 0 ? qv::pal::MoneyIncome : qv::pal::TextDark);

    // A member that is missing or is not an array becomes a null Json, which FillJzStatGrid treats
    // as no data.
    auto keep = [&data](const char* key) {
        if (!data.is_object())
            return qv::Json();
        auto it = data.find(key);
        return it != data.end() && it->is_array() ? *it : qv::Json();
    };
    FCompanies = keep("companies");
    FCats = keep("cats");
    FPays = keep("pays");
    FillJzStatGrid();
}

const qv::Json& Tf_jzstat::CurrentStatArray() const
{
    switch (GroupIndex(cmb_group->currentIndex())) {
    case 1:
        return FCats;
    case 2:
        return FPays;
    default:
        return FCompanies;
    }
}

void Tf_jzstat::FillJzStatGrid()
{
    // Cleared first, so the no-data case leaves the grid empty.
    grid_cat->clearRows();
    const int g = GroupIndex(cmb_group->currentIndex());
    const QString title = GroupTitle(g);
    grid_cat->setColumnTitle(0, title);
    const qv::Json& arr = CurrentStatArray();
    if (!arr.is_array() || arr.empty()) {
        lab_cat->setText(U(" 按") + title + U("汇总（暂无数据）"));
        return;
    }
    const std::string emptyName = GroupEmptyName(g).toStdString();
    qv::Json rows = qv::Json::array();
    for (const qv::Json& e : arr) {
        // An element that is not an object becomes an empty object, so it shows under the group's
        // empty name.
        qv::Json row = e.is_object() ? e : qv::Json::object();
        const QString name = QString::fromStdString(qv::JsonStr(row, GroupKey(g))).trimmed();
        // Writes "name" over any member of that name. A blank or missing group value shows as the
        // group's empty-name text.
        row["name"] = name.isEmpty() ? emptyName : name.toStdString();
        rows.push_back(std::move(row));
    }
    lab_cat->setText(U(" 按") + title + U("汇总（") + QString::number(rows.size()) + U(" 项）"));
    grid_cat->setRows(std::move(rows));
}

// ---- handlers ----

void Tf_jzstat::btn_searchClick()
{
    LoadJzStat();
}

void Tf_jzstat::cmb_ioChange()
{
    LoadJzStat();
}

void Tf_jzstat::cmb_groupChange()
{
    FillJzStatGrid();
}

void Tf_jzstat::SaveLayoutItemClick()
{
    GridLayoutIni(grid_cat, kSection, false);
    qv::ShowInfo(this, U("表格布局保存成功"));
}

void Tf_jzstat::ExportItemClick()
{
    // Exports only when the grid has rows.
    if (grid_cat->rowCount() == 0) {
        qv::ShowInfo(this, U("当前没有可导出的统计数据"));
        return;
    }
    // GroupTitle clamps the index in the same way GroupIndex does.
    ExportGridToExcel(grid_cat, U("按") + GroupTitle(cmb_group->currentIndex()) + U("汇总"), this);
}

bool Tf_jzstat::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == edt_keyword && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        // Enter in the keyword box runs the query, and the key goes no further.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_searchClick();
            return true;
        }
    }
    return QWidget::eventFilter(obj, ev);
}
