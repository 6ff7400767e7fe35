/*
 * Builds the stock movement tab: a filter bar, a grid and paging controls. Paging is delegated to
 * a TPagedList set up for "Xstock.logs". Each request carries the keyword plus filter lines for
 * the chosen type key and the two dates. The grid's columns are fixed except for one per visible
 * custom line field. InitLineFieldDefaults shows all five under default titles until the
 * LoadLineFieldSettings request returns, rebuilds the columns and refills the rows. The stock page
 * calls ResetForShow, LoadLineFieldSettings and LoadStockLog on each showing.
 */
#include "modules/stock/u_stocklog.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "app/msgbox.h"
#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/common/linefieldsrequest.h"
#include "modules/common/pagedlistpage.h"
#include "modules/common/sheetexport.h"
#include "modules/stock/u_stockparts.h"
#include "net/xhttp.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The section GridLayoutIni uses for the log grid's column layout.
const char* kLogSection = "gridsetstocklog";

} // namespace

TStockLogTab::TStockLogTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("ts_log");
    TPagedList::Config c;
    c.action = "Xstock.logs";
    c.countNoun = U(" 条流水");
    c.failMessage = U("加载流水失败");
    c.pageSize = [] { return kPageSize; };
    FLogList = new TPagedList(this, c);
    BuildControls();
    // These callbacks capture widgets, so they are set only after BuildControls. They are read at
    // each request, so the current filters are always sent.
    FLogList->filterLines = [this] { return FilterLines(); };
    FLogList->keyword = [this] { return edt_kw->text(); };
    FLogList->gridRows = [](const qv::Json& rows) { return LogGridRows(rows); };
    FLogList->bind(lab_total2, lab_page2, btn_prev2, btn_next2, grid_log);

    // Gives the grid its columns at construction, before any field settings arrive.
    InitLineFieldDefaults();
    SetupStockLogGrid();
}

TStockLogTab::~TStockLogTab() = default;

void TStockLogTab::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_log_top = qv::stock::Panel("pnl_log_top", 58, this);
    auto* top = new QHBoxLayout(pnl_log_top);
    top->setContentsMargins(16, 11, 16, 11);
    top->setSpacing(8);
    cmb_type = new QComboBox(pnl_log_top);
    cmb_type->setObjectName("cmb_type");
    cmb_type->setEditable(false);
    cmb_type->setFixedSize(150, 36);
    edt_kw = new QLineEdit(pnl_log_top);
    edt_kw->setObjectName("edt_kw");
    edt_kw->setPlaceholderText(U("单号 / 往来单位 / 商品 / 备注"));
    edt_kw->setFixedHeight(36);
    QFont kf = edt_kw->font();
    kf.setPixelSize(19);
    edt_kw->setFont(kf);
    Label1 = new QLabel(U("从"), pnl_log_top);
    Label1->setObjectName("Label1");
    edt_sdate = new QDateEdit(pnl_log_top);
    edt_sdate->setObjectName("edt_sdate");
    Label2 = new QLabel(U("至"), pnl_log_top);
    Label2->setObjectName("Label2");
    edt_edate = new QDateEdit(pnl_log_top);
    edt_edate->setObjectName("edt_edate");
    // Both dates start at today; ResetForShow later sets the last 30 days.
    for (QDateEdit* d : { edt_sdate, edt_edate }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setFixedSize(150, 36);
        d->setDate(QDate::currentDate());
    }
    btn_search2 = qv::stock::Button("btn_search2", U("查 询"), 100, pnl_log_top);
    btn_more2 = qv::stock::Button("btn_more2", U("更多 ▾"), 100, pnl_log_top);
    top->addWidget(cmb_type);
    top->addSpacing(4);
    top->addWidget(edt_kw, 1);
    top->addSpacing(4);
    top->addWidget(Label1);
    top->addWidget(edt_sdate);
    top->addWidget(Label2);
    top->addWidget(edt_edate);
    top->addSpacing(4);
    top->addWidget(btn_search2);
    top->addSpacing(12);
    top->addWidget(btn_more2);
    v->addWidget(pnl_log_top);

    grid_log = qv::stock::Grid("grid_log", this);
    v->addWidget(grid_log, 1);

    pnl_page2 = qv::stock::Panel("pnl_page2", 52, this);
    auto* pg = new QHBoxLayout(pnl_page2);
    pg->setContentsMargins(16, 8, 16, 8);
    pg->setSpacing(10);
    lab_total2 = new QLabel(U("共 0 条流水"), pnl_page2);
    lab_total2->setObjectName("lab_total2");
    pg->addWidget(lab_total2);
    pg->addStretch(1);
    btn_prev2 = qv::stock::Button("btn_prev2", U("上一页"), 100, pnl_page2);
    lab_page2 = new QLabel("1/1", pnl_page2);
    lab_page2->setObjectName("lab_page2");
    lab_page2->setAlignment(Qt::AlignCenter);
    lab_page2->setMinimumWidth(80);
    btn_next2 = qv::stock::Button("btn_next2", U("下一页"), 100, pnl_page2);
    pg->addWidget(btn_prev2);
    pg->addWidget(lab_page2);
    pg->addWidget(btn_next2);
    v->addWidget(pnl_page2);

    // Any index change runs a search. The fill in ResetForShow is blocked, so only the user's
    // choices trigger one.
    connect(cmb_type, &QComboBox::currentIndexChanged, this, [this] { cmb_typeChange(); });
    connect(btn_search2, &QAbstractButton::clicked, this, &TStockLogTab::btn_search2Click);
    connect(btn_prev2, &QAbstractButton::clicked, this, &TStockLogTab::btn_prev2Click);
    connect(btn_next2, &QAbstractButton::clicked, this, &TStockLogTab::btn_next2Click);

    MybtnPoP2 = new TMybtnPoP(this);
    MybtnPoP2->setObjectName("MybtnPoP2");
    MybtnPoP2->attach(btn_more2);
    MybtnPoP2->Items()->Add(U("保存表格布局"), [this] { TMyPopItems2Click(); });
    MybtnPoP2->Items()->Add(U("导出Excel"), [this] { TMyPopItems3Click(); });
}

// Parallel to TypeCaptions by index: choosing "销售出库" (entry 2) sends "out". The two lists must
// keep the same order.
const QStringList& TStockLogTab::TypeKeys()
{
    static const QStringList keys { "all", "in", "out", "pr", "sr" };
    return keys;
}

QStringList TStockLogTab::TypeCaptions()
{
    return { U("全部类型"), U("采购入库"), U("销售出库"), U("采购退货"), U("销售退货") };
}

// A non-array input gives an empty array. A non-object row becomes an empty object that still gets
// "change_qty", so the row count is kept.
qv::Json TStockLogTab::LogGridRows(const qv::Json& rows)
{
    qv::Json out = qv::Json::array();
    if (!rows.is_array())
        return out;
    for (const qv::Json& r : rows) {
        qv::Json row = r.is_object() ? r : qv::Json::object();
        row["change_qty"] = qv::RowNumber(row, "change_qty");
        out.push_back(std::move(row));
    }
    return out;
}

QStringList TStockLogTab::FilterLines() const
{
    const int i = cmb_type->currentIndex();
    // Index -1, which occurs while the list is still empty before ResetForShow, and any
    // out-of-range index fall back to "all".
    const QString type = i >= 0 && i < TypeKeys().size() ? TypeKeys()[i] : TypeKeys()[0];
    return { "type=" + type, "sdate=" + edt_sdate->date().toString("yyyy-MM-dd"),
        "edate=" + edt_edate->date().toString("yyyy-MM-dd") };
}

void TStockLogTab::ResetForShow()
{
    FLogList->setPage(1);
    const QDate today = QDate::currentDate();
    // The range covers the last 30 days up to today.
    edt_sdate->setDate(today.addDays(-30));
    edt_edate->setDate(today);
    // The list is filled only on the first showing, so later showings keep the user's type choice.
    if (cmb_type->count() == 0) {
        // Filling the list is no choice of the user's: it must not send a request of its own.
        const QSignalBlocker block(cmb_type);
        cmb_type->addItems(TypeCaptions());
        cmb_type->setCurrentIndex(0);
    }
}

void TStockLogTab::InitLineFieldDefaults()
{
    // All five fields start visible with titles "自定义1" to "自定义5".
    for (int i = 0; i < 5; ++i) {
        FItemFields[size_t(i)].Visible = true;
        FItemFields[size_t(i)].Title = U("自定义") + QString::number(i + 1);
    }
}

void TStockLogTab::LoadLineFieldSettings()
{
    // RequestLineFields receives FFieldSeq and FItemFields to update. When it finishes, the
    // columns are rebuilt and the rows refilled, because the visible fields may have changed.
    RequestLineFields(this, &FFieldSeq, &FItemFields, [this] {
        SetupStockLogGrid();
        FillStockLogGrid();
    });
}

// For example, if fields 1 and 3 are visible and field 3's title is blank, the grid gets ext1 and
// ext3 (titled "自定义3"). FLogExtNumbers then becomes {1, 3, 0, 0, 0} with a count of 2.
void TStockLogTab::SetupStockLogGrid()
{
    QVector<TGridColumn> cols;
    auto AddLogColumn = [&cols](const QString& field, const QString& title, int width) -> TGridColumn& {
        cols.push_back(TGridColumn::text(field, title, width));
        return cols.back();
    };
    AddLogColumn("company_name", U("往来单位"), 160);
    // Wide enough for a whole bill number (prefix, date and sequence) in the grid's text, as in the bill lists.
    AddLogColumn("bill_no", U("单号"), 170);
    AddLogColumn("type_name", U("类型"), 90);
    AddLogColumn("io_name", U("方向"), 70).aligned(Qt::AlignCenter);
    AddLogColumn("name", U("商品"), 170);
    AddLogColumn("spec", U("规格"), 90);
    AddLogColumn("unit", U("单位"), 60);
    // Cleared before each rebuild so that numbers from an earlier field set do not remain.
    FLogExtNumbers.fill(0);
    FLogExtCount = 0;
    for (int i = 0; i < 5; ++i) {
        const TExtFieldCfg& f = FItemFields[size_t(i)];
        if (!f.Visible)
            continue;
        const QString title = f.Title.trimmed();
        AddLogColumn(
            "ext" + QString::number(i + 1), title.isEmpty() ? U("自定义") + QString::number(i + 1) : title, 90);
        FLogExtNumbers[size_t(FLogExtCount++)] = i + 1;
    }
    // Shown as a right-aligned number with the configured quantity decimals.
    TGridColumn& qty = AddLogColumn("change_qty", U("变动数量"), 90);
    qty.kind = TGridColumn::Float;
    qty.displayFormat = qv::stock::QtyPicture(qv::QtyDecimals());
    qty.aligned(Qt::AlignRight);
    AddLogColumn("remark", U("备注"), 140);
    AddLogColumn("created_at", U("时间"), 150);
    grid_log->setColumns(cols);
    // The saved layout is applied after setColumns, so it acts on the new columns.
    GridLayoutIni(grid_log, kLogSection, true);
}

void TStockLogTab::FillStockLogGrid()
{
    // Re-renders the list's current rows under the rebuilt columns; with no rows the grid is
    // emptied.
    grid_log->setRows(FLogList->hasRows() ? LogGridRows(FLogList->rows()) : qv::Json::array());
}

void TStockLogTab::LoadStockLog()
{
    FLogList->Load();
}

void TStockLogTab::cmb_typeChange()
{
    // Same as the search button: a new type choice re-runs the query.
    FLogList->Search();
}

void TStockLogTab::btn_search2Click()
{
    FLogList->Search();
}

void TStockLogTab::btn_prev2Click()
{
    FLogList->Prev();
}

void TStockLogTab::btn_next2Click()
{
    FLogList->Next();
}

void TStockLogTab::TMyPopItems2Click()
{
    // Writes the grid's current layout into kLogSection.
    GridLayoutIni(grid_log, kLogSection, false);
    qv::ShowInfo(this, U("表格布局保存成功"));
}

void TStockLogTab::TMyPopItems3Click()
{
    // Export is refused when the current page has no rows.
    if (!FLogList->hasRows()) {
        qv::ShowInfo(this, U("当前没有可导出的数据"));
        return;
    }
    ExportGridToExcel(grid_log, U("库存流水"), this);
}
