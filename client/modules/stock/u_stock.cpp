/*
 * Builds the stock page: a title bar above two tabs, the current stock and the TStockLogTab
 * movement log. Paging of the current-stock list is delegated to a TPagedList set up for
 * "Xstock.page". That list reads the keyword, converts each page's rows for the grid, and passes
 * the reply data to OnStockPageData, which rebuilds the grid columns from the reply's grouping
 * keys. Each non-spontaneous showing resets both tabs to page 1 and reloads them. The grouping
 * button runs an asynchronous chain: read the keys with "Xstock.groupGet", let the user choose in
 * the dialog, save with "Xstock.groupSave", then reload. FGroupBusy and the disabled button guard
 * the chain until EndGrouping releases them.
 */
#include "modules/stock/u_stock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/common/pagedlistpage.h"
#include "modules/common/sheetexport.h"
#include "modules/stock/u_stocklog.h"
#include "modules/stock/u_stockparts.h"
#include "modules/stock/u_stockset.h"
#include "net/xhttp.h"

namespace {

// Turns a UTF-8 literal into a QString for the Chinese captions.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The section GridLayoutIni uses for this grid's column layout; the log tab keeps its own.
const char* kStockSection = "gridsetstock";

// Tabs of one size, 150 x 42, whatever their caption.
class TFixedTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    // Every tab gets the same 150 x 42 size whatever its caption.
    QSize tabSizeHint(int) const override { return QSize(150, 42); }
};

// QTabWidget::setTabBar is protected, so installing the fixed-size bar needs this subclass.
class TStockTabs : public QTabWidget
{
public:
    explicit TStockTabs(QWidget* parent)
        : QTabWidget(parent)
    {
        setTabBar(new TFixedTabBar(this));
    }
};

// One parsed server reply; data points inside root and is valid only while root is.
struct ReplyParts
{
    bool ok = false;
    std::string msg; // "\x01" when the reply has none
    const qv::Json* data = nullptr; // null when missing
    qv::Json root;
};

// A reply that does not parse, or is not a JSON object, becomes an empty object, giving ok false,
// the "\x01" sentinel as msg and a null data. Only a "ret" that reads as "200" counts as success,
// and a "data" that is null is treated as missing.
ReplyParts ReadReply(const QString& reply)
{
    ReplyParts r;
    if (!qv::ParseJson(reply.toStdString(), r.root) || !r.root.is_object())
        r.root = qv::Json::object();
    r.ok = qv::JsonStr(r.root, "ret") == "200";
    r.msg = qv::JsonStr(r.root, "msg", "\x01");
    auto d = r.root.find("data");
    if (d != r.root.end() && !d->is_null())
        r.data = &*d;
    return r;
}

// Uses the fallback only when the reply had no "msg" at all.
QString MsgOr(const ReplyParts& r, const char* fallback)
{
    return r.msg == "\x01" ? U(fallback) : QString::fromStdString(r.msg);
}

// Reads data.fields as a list of key strings. Non-object data, or a missing or non-array "fields",
// gives an empty list.
QStringList KeysOf(const qv::Json* data)
{
    QStringList keys;
    if (!data || !data->is_object())
        return keys;
    auto f = data->find("fields");
    if (f == data->end() || !f->is_array())
        return keys;
    for (const qv::Json& k : *f)
        keys << QString::fromStdString(qv::JsonValueStr(k));
    return keys;
}

} // namespace

Tf_stock::Tf_stock(QWidget* owner)
    : QWidget(owner)
{
    setObjectName("f_stock");
    setWindowTitle(U("库存统计"));
    DressListPage(this, 20, qv::pal::DialogBack);

    TPagedList::Config c;
    c.action = "Xstock.page";
    c.countNoun = U(" 种商品");
    c.failMessage = U("加载库存失败");
    // The list asks for the size on each request; it is always kPageSize, 40.
    c.pageSize = [] { return kPageSize; };
    FStockList = new TPagedList(this, c);
    BuildControls();
    // These callbacks capture widgets, so they are set only after BuildControls has created them.
    FStockList->keyword = [this] { return edt_keyword->text(); };
    FStockList->onData = [this](const qv::Json& data) { OnStockPageData(data); };
    FStockList->gridRows = [](const qv::Json& rows) { return StockGridRows(rows); };
    // Hands the list the total and page labels, the paging buttons and the grid it drives.
    FStockList->bind(lab_total1, lab_page1, btn_prev1, btn_next1, grid_stock);
}

Tf_stock::~Tf_stock() = default;

void Tf_stock::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_toolbar = qv::stock::Panel("pnl_toolbar", 48, this);
    auto* tb = new QHBoxLayout(pnl_toolbar);
    tb->setContentsMargins(16, 6, 16, 6);
    L_title = new QLabel(U("库存统计"), pnl_toolbar);
    L_title->setObjectName("L_title");
    QFont tf = L_title->font();
    tf.setBold(true);
    L_title->setFont(tf);
    tb->addWidget(L_title);
    tb->addStretch(1);
    v->addWidget(pnl_toolbar);

    PageControl1 = new TStockTabs(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(true);
    // The current-stock tab is added first (index 0) and the log tab second.
    ts_list = BuildListTab();
    ts_log = new TStockLogTab(PageControl1);
    PageControl1->addTab(ts_list, U("当前库存"));
    PageControl1->addTab(ts_log, U("库存流水"));
    v->addWidget(PageControl1, 1);
}

QWidget* Tf_stock::BuildListTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName("ts_list");
    auto* v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_list_top = qv::stock::Panel("pnl_list_top", 58, tab);
    auto* top = new QHBoxLayout(pnl_list_top);
    top->setContentsMargins(16, 11, 16, 11);
    top->setSpacing(10);
    edt_keyword = new QLineEdit(pnl_list_top);
    edt_keyword->setObjectName("edt_keyword");
    edt_keyword->setPlaceholderText(U("名称 / 编码 / 自定义"));
    edt_keyword->setFixedHeight(36);
    QFont kf = edt_keyword->font();
    kf.setPixelSize(19);
    edt_keyword->setFont(kf);
    btn_search = qv::stock::Button("btn_search", U("查 询"), 100, pnl_list_top);
    btn_groupset = qv::stock::Button("btn_groupset", U("分组设置"), 110, pnl_list_top);
    QFont bf = btn_groupset->font();
    bf.setBold(true);
    btn_groupset->setFont(bf);
    btn_more1 = qv::stock::Button("btn_more1", U("更多 ▾"), 100, pnl_list_top);
    top->addWidget(edt_keyword, 1);
    top->addWidget(btn_search);
    top->addWidget(btn_groupset);
    top->addSpacing(12);
    top->addWidget(btn_more1);
    v->addWidget(pnl_list_top);

    grid_stock = qv::stock::Grid("grid_stock", tab);
    v->addWidget(grid_stock, 1);

    pnl_page1 = qv::stock::Panel("pnl_page1", 52, tab);
    auto* pg = new QHBoxLayout(pnl_page1);
    pg->setContentsMargins(16, 8, 16, 8);
    pg->setSpacing(10);
    lab_total1 = new QLabel(U("共 0 种商品"), pnl_page1);
    lab_total1->setObjectName("lab_total1");
    lab_sum = new QLabel(U("合计：数量 0"), pnl_page1);
    lab_sum->setObjectName("lab_sum");
    QFont sf = lab_sum->font();
    sf.setBold(true);
    lab_sum->setFont(sf);
    pg->addWidget(lab_total1);
    pg->addSpacing(24);
    pg->addWidget(lab_sum);
    pg->addStretch(1);
    btn_prev1 = qv::stock::Button("btn_prev1", U("上一页"), 100, pnl_page1);
    lab_page1 = new QLabel("1/1", pnl_page1);
    lab_page1->setObjectName("lab_page1");
    lab_page1->setAlignment(Qt::AlignCenter);
    lab_page1->setMinimumWidth(80);
    btn_next1 = qv::stock::Button("btn_next1", U("下一页"), 100, pnl_page1);
    pg->addWidget(btn_prev1);
    pg->addWidget(lab_page1);
    pg->addWidget(btn_next1);
    v->addWidget(pnl_page1);

    connect(btn_search, &QAbstractButton::clicked, this, &Tf_stock::btn_searchClick);
    connect(btn_groupset, &QAbstractButton::clicked, this, &Tf_stock::btn_groupsetClick);
    connect(btn_prev1, &QAbstractButton::clicked, this, &Tf_stock::btn_prev1Click);
    connect(btn_next1, &QAbstractButton::clicked, this, &Tf_stock::btn_next1Click);

    MybtnPoP1 = new TMybtnPoP(this);
    MybtnPoP1->setObjectName("MybtnPoP1");
    MybtnPoP1->attach(btn_more1);
    // The item order matches the handler names: item 0 saves the layout and item 1 exports.
    MybtnPoP1->Items()->Add(U("保存表格布局"), [this] { TMyPopItems0Click(); });
    MybtnPoP1->Items()->Add(U("导出Excel"), [this] { TMyPopItems1Click(); });
    return tab;
}

// Known keys get fixed titles, and ext1 to ext5 become "自定义1" to "自定义5". Any other key, such as
// ext6, is titled with the key itself.
QString Tf_stock::GroupFieldTitle(const QString& key)
{
    if (key == "code")
        return U("商品编码");
    if (key == "name")
        return U("商品名称");
    if (key == "spec")
        return U("规格");
    if (key == "unit")
        return U("单位");
    for (int i = 1; i <= 5; ++i) {
        if (key == "ext" + QString::number(i))
            return U("自定义") + QString::number(i);
    }
    return key;
}

// Keys not listed here, including ext1 to ext5, get 90.
int Tf_stock::GroupFieldWidth(const QString& key)
{
    if (key == "code" || key == "spec")
        return 110;
    if (key == "name")
        return 180;
    if (key == "unit")
        return 70;
    return 90;
}

// A non-array input gives an empty array. A non-object row becomes an empty object that still gets
// "qty", so the row count is kept.
qv::Json Tf_stock::StockGridRows(const qv::Json& rows)
{
    qv::Json out = qv::Json::array();
    if (!rows.is_array())
        return out;
    for (const qv::Json& r : rows) {
        qv::Json row = r.is_object() ? r : qv::Json::object();
        row["qty"] = qv::RowNumber(row, "qty");
        out.push_back(std::move(row));
    }
    return out;
}

void Tf_stock::showEvent(QShowEvent* ev)
{
    QWidget::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_stock::FormShow()
{
    // The page is reset before loading so that each showing starts from the first page. The log
    // tab is reset before its two requests, so its filters hold the new dates.
    FStockList->setPage(1);
    ts_log->ResetForShow();
    ts_log->LoadLineFieldSettings();
    LoadStockPage();
    ts_log->LoadStockLog();
}

void Tf_stock::LoadStockPage()
{
    FStockList->Load();
}

// FGroupKeys is replaced on every reply; a reply without "fields" leaves only the quantity column.
// The total line changes only when "sum" is present; otherwise it keeps its previous text.
void Tf_stock::OnStockPageData(const qv::Json& data)
{
    FGroupKeys = KeysOf(&data);
    if (data.contains("sum"))
        lab_sum->setText(U("合计：数量 ") + qv::FormatQty(qv::RowNumber(data["sum"], "qty")));
    SetupStockGrid();
}

// Columns are the grouping keys in the server's order plus a final quantity column. For keys
// ["code", "name"] that is 商品编码 110, 商品名称 180 and 库存数量 90.
void Tf_stock::SetupStockGrid()
{
    QVector<TGridColumn> cols;
    for (const QString& key : FGroupKeys)
        cols.push_back(TGridColumn::text(key, GroupFieldTitle(key), GroupFieldWidth(key)));
    cols.push_back(TGridColumn::number("qty", U("库存数量"), 90, qv::stock::QtyPicture(qv::QtyDecimals())));
    grid_stock->setColumns(cols);
    // The saved layout is applied after setColumns, so it acts on the new columns; the menu item
    // passes false to save instead.
    GridLayoutIni(grid_stock, kStockSection, true);
}

void Tf_stock::btn_searchClick()
{
    FStockList->Search();
}

void Tf_stock::btn_prev1Click()
{
    FStockList->Prev();
}

void Tf_stock::btn_next1Click()
{
    FStockList->Next();
}

void Tf_stock::TMyPopItems0Click()
{
    // Writes the grid's current layout into kStockSection.
    GridLayoutIni(grid_stock, kStockSection, false);
    qv::ShowInfo(this, U("表格布局保存成功"));
}

void Tf_stock::TMyPopItems1Click()
{
    // Export is refused when the current page has no rows.
    if (!FStockList->hasRows()) {
        qv::ShowInfo(this, U("当前没有可导出的数据"));
        return;
    }
    ExportGridToExcel(grid_stock, U("当前库存"), this);
}

void Tf_stock::btn_groupsetClick()
{
    // One grouping at a time: a second click while one is read, chosen or saved would open a second dialog.
    if (FGroupBusy)
        return;
    LoadStockGroupSetting();
}

// Marks the chain busy and disables the button before sending. The QPointer drops a reply that
// arrives after this page is gone. If the request is not sent, the guard is released at once.
void Tf_stock::LoadStockGroupSetting()
{
    FGroupBusy = true;
    btn_groupset->setEnabled(false);
    QPointer<Tf_stock> self(this);
    const bool sent = qv::PostTracked(
        this, { "s=Xstock.groupGet", ApiTokenParam(), ApiTimeParam(), ApiTickParam() }, [self](const QString& reply) {
            if (self)
                self->OnStockGroupGetReply(reply);
        });
    if (!sent)
        EndGrouping();
}

void Tf_stock::OnStockGroupGetReply(const QString& reply)
{
    // Failure shows the server's message or a default. A successful reply without data ends the
    // chain silently.
    const ReplyParts r = ReadReply(reply);
    if (!r.ok) {
        EndGrouping();
        qv::ShowInfo(this, MsgOr(r, "读取分组设置失败"));
        return;
    }
    if (!r.data) {
        EndGrouping();
        return;
    }
    QStringList chosen;
    // The dialog starts from the server's current keys; if it is cancelled, the chain ends without
    // saving.
    if (!ExecStockSet(KeysOf(r.data), chosen)) {
        EndGrouping();
        return;
    }
    // The chain stays busy; SaveStockGroupSetting carries it on.
    SaveStockGroupSetting(chosen);
}

// The dialog is owned by this page and deleted as soon as Execute returns. The QPointer turns the
// delete into a no-op if the dialog was already destroyed.
bool Tf_stock::ExecStockSet(const QStringList& current, QStringList& chosen)
{
    QPointer<Tf_stockset> dlg = new Tf_stockset(this);
    const bool ok = dlg->Execute(this, current, chosen);
    delete dlg.data();
    return ok;
}

void Tf_stock::SaveStockGroupSetting(const QStringList& keys)
{
    // The JSON text of the array as the client library writes it: ["code", "name"].
    QStringList quoted;
    // DumpJson escapes each key as a JSON string; an empty list gives "[]".
    for (const QString& k : keys)
        quoted << QString::fromStdString(qv::DumpJson(qv::Json(k.toStdString())));
    const QString text = "[" + quoted.join(", ") + "]";
    // Set again because this method is public and can start a save without the read step.
    FGroupBusy = true;
    btn_groupset->setEnabled(false);
    QPointer<Tf_stock> self(this);
    const bool sent = qv::PostTracked(this,
        { "s=Xstock.groupSave", "fields=" + text, ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [self](const QString& reply) {
            if (self)
                self->OnStockGroupSaveReply(reply);
        });
    if (!sent)
        EndGrouping();
}

void Tf_stock::OnStockGroupSaveReply(const QString& reply)
{
    // Released first, so the button is usable again before the modal messages appear.
    EndGrouping();
    const ReplyParts r = ReadReply(reply);
    if (!r.ok) {
        qv::ShowInfo(this, MsgOr(r, "保存失败"));
        return;
    }
    qv::ShowInfo(this, MsgOr(r, "保存成功"));
    // Reloads from page 1 so the list is regrouped by the new keys.
    FStockList->setPage(1);
    LoadStockPage();
}

void Tf_stock::EndGrouping()
{
    FGroupBusy = false;
    btn_groupset->setEnabled(true);
}
