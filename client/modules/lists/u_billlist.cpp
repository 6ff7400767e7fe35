/*
 * The bill list page for one bill type, built on TPagedListPage. The constructor adds the toolbar
 * buttons, the date filters, the total label and the menu items, then hooks the base list's filter
 * lines and data callback. SetBillListType runs each visit: it sets the dates the first time, then
 * the captions, goes to page 1, reads the field settings and loads the page. Field-settings reads
 * are numbered by FFieldSeq, and a save also bumps it, so only the reply to the newest read is
 * applied. Grid layout edits are saved once they have been quiet for 800 ms.
 */
#include "modules/lists/u_billlist.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "core/numfmt.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/u_fieldset.h"
#include "modules/common/fieldsavequeue.h"
#include "modules/lists/u_billlist_set.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The settings section for the grid layout, passed both to the base page setup and to
// GridLayoutIni.
const char* kSection = "gridsetbill";

TPagedListPage::Setup BillListSetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xbill.page";
    s.list.countNoun = U(" 张单据");
    s.list.failMessage = U("加载单据失败");
    // A function rather than a number, so the base page gets the per-page setting whenever it asks
    // instead of a value fixed at construction.
    s.list.pageSize = [] { return qv::PerPageOr(30); };
    s.layoutSection = kSection;
    s.gridName = "grid_bill";
    s.title = U("采购入库");
    s.keywordHint = U("单号 / 单位 / 备注");
    s.countDesign = U("共 0 张单据");
    return s;
}

// The only types SetBillListType accepts; any other text leaves FBillType as it was.
bool IsBillType(const QString& t)
{
    return t == "in" || t == "pr" || t == "out" || t == "sr";
}

// Zero-based index to a one-based title: i = 0 gives "自定义1", i = 4 gives "自定义5".
QString DefaultExtTitle(int i)
{
    return U("自定义") + QString::number(i + 1);
}

// Trimmed text to int, with def for empty or non-numeric text: " 7 " gives 7, "x" gives def.
int ReadIntText(const std::string& s, int def)
{
    bool ok = false;
    const int n = QString::fromStdString(s).trimmed().toInt(&ok);
    return ok ? n : def;
}

} // namespace

Tf_billlist::Tf_billlist(QWidget* owner)
    : TPagedListPage(owner, BillListSetup())
{
    setObjectName("f_billlist");
    setWindowTitle(U("采购入库查询"));
    qv::AddDropShadow(this);

    btn_add = AddToolbarButton("btn_add", U("增 加"), qv::pal::ButtonAccent);
    btn_edit = AddToolbarButton("btn_edit", U("修 改"), qv::pal::ButtonAccent);
    btn_del = AddToolbarButton("btn_del", U("删 除"), qv::pal::ButtonAccent);
    connect(btn_add, &QAbstractButton::clicked, this, &Tf_billlist::btn_addClick);
    connect(btn_edit, &QAbstractButton::clicked, this, &Tf_billlist::btn_editClick);
    connect(btn_del, &QAbstractButton::clicked, this, &Tf_billlist::btn_delClick);

    auto* l1 = new QLabel(U("从"), pnl_query);
    l1->setObjectName("Label1");
    date_s = new QDateEdit(pnl_query);
    date_s->setObjectName("date_s");
    auto* l2 = new QLabel(U("至"), pnl_query);
    l2->setObjectName("Label2");
    date_e = new QDateEdit(pnl_query);
    date_e->setObjectName("date_e");
    // Both dates start at today; the first SetBillListType replaces the start date through
    // InitBillListDates.
    for (QDateEdit* d : { date_s, date_e }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setFixedSize(150, 36);
        d->setDate(QDate::currentDate());
    }
    queryFilters()->addWidget(l1);
    queryFilters()->addWidget(date_s);
    queryFilters()->addWidget(l2);
    queryFilters()->addWidget(date_e);
    queryFilters()->addSpacing(8);

    lab_sum = new QLabel(U("合计金额 0 元"), pnl_page);
    lab_sum->setObjectName("lab_sum");
    lab_sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pageInfo()->addWidget(lab_sum, 1);
    pageInfo()->addSpacing(16);

    // With no rows the grid is empty and the export gives its own message.
    AddExportItem(
        U("导出Excel"), [this] { return BillTypeName(FBillType); }, false);
    MybtnPoP1->Items()->Add(U("系统设置"), [this] { SystemSetItemClick(); });
    MybtnPoP1->Items()->Add(U("自定义字段"), [this] { MybtnPoP1Items3Click(); });

    // The base list asks for these lines on each load, so the type and dates are read as they
    // stand at that moment.
    list()->filterLines = [this] {
        return QStringList { "type=" + FBillType, "sdate=" + date_s->date().toString("yyyy-MM-dd"),
            "edate=" + date_e->date().toString("yyyy-MM-dd") };
    };
    list()->onData = [this](const qv::Json& data) { OnBillPageData(data); };

    // The defaults are filled before the save queue exists. Its parameter lambda reads the members
    // when a save runs, not when it is created.
    InitBillListFieldDefaults();
    FFieldSave = new TFieldSaveQueue(this,
        [this] { return qv::bill::FieldSaveParams(FHeaderFields, FItemFields, FColOrder, FColWidth, FCodeVisible); });
    // Single shot, and each layout edit restarts it, so a run of column drags ends in one save.
    FLayoutTimer = new QTimer(this);
    FLayoutTimer->setObjectName("FLayoutTimer");
    FLayoutTimer->setInterval(800);
    FLayoutTimer->setSingleShot(true);
    connect(FLayoutTimer, &QTimer::timeout, this, &Tf_billlist::SaveLayoutTimerTick);
    SetupBillListGrid();
    connect(grid(), &TListGrid::layoutEdited, this, &Tf_billlist::RestartLayoutTimer);
    connect(grid(), &TListGrid::rowDoubleClicked, this, [this](int) { grid_billDblClick(); });
}

Tf_billlist::~Tf_billlist() = default;

QString Tf_billlist::BillTypeName(const QString& type)
{
    if (type == "in")
        return U("采购入库");
    if (type == "pr")
        return U("采购退货");
    if (type == "out")
        return U("销售出库");
    if (type == "sr")
        return U("销售退货");
    return type;
}

QString Tf_billlist::BillPermGroup(const QString& type)
{
    // "in" and "pr" give "cg"; every other text, unknown ones included, gives "xs".
    return type == "in" || type == "pr" ? "cg" : "xs";
}

void Tf_billlist::SetupBillListGrid()
{
    // The quantity format is fixed here: a later change of the decimals reaches lists created afterwards.
    const QString qtyFormat = "#,##0." + QString(qv::QtyDecimals(), '#');
    QVector<TGridColumn> cols {
        // Wide enough for the server's 16-character numbers (prefix, date, sequence).
        TGridColumn::text("bill_no", U("单号"), 170),
        TGridColumn::text("bill_type_name", U("类型"), 100),
        TGridColumn::text("bill_date", U("日期"), 110),
        TGridColumn::text("company_name", U("往来单位"), 200),
        TGridColumn::number("qty", U("数量"), 90, qtyFormat),
        TGridColumn::number("total", U("金额"), 110, "#,##0.00").sum("#0.00"),
        TGridColumn::text("display_name", U("制单人"), 100),
        TGridColumn::text("remark", U("备注"), 240),
    };
    // The five custom columns follow the eight fixed ones, so FExtColumns holds 8 to 12.
    // ApplyHeaderFieldColumns addresses them by these indices.
    for (int i = 0; i < 5; ++i) {
        FExtColumns[i] = int(cols.size());
        cols.push_back(TGridColumn::text("ext" + QString::number(i + 1), DefaultExtTitle(i), 110));
    }
    grid()->setColumns(cols);
    grid()->setFooterVisible(true);
    GridLayoutIni(grid(), kSection, true);
    // Taken after GridLayoutIni, so it describes the layout as applied. SaveLayoutTimerTick takes
    // it again after each save.
    FLayoutSignature = GridLayoutSignature(grid());
}

void Tf_billlist::InitBillListFieldDefaults()
{
    for (int i = 0; i < 5; ++i) {
        FHeaderFields[size_t(i)] = TExtFieldCfg { true, DefaultExtTitle(i) };
        FItemFields[size_t(i)] = TExtFieldCfg { true, DefaultExtTitle(i) };
    }
    // Identity order 0..13 and width 0 for all 14 item columns, the values a reply leaves wherever
    // its entries are missing or invalid.
    for (int i = 0; i < 14; ++i) {
        FColOrder[size_t(i)] = i;
        FColWidth[size_t(i)] = 0;
    }
    FCodeVisible = true;
}

void Tf_billlist::SetBillListType(const QString& type)
{
    if (IsBillType(type))
        FBillType = type;
    // Only on the first visit, so a range the user picked survives switching types or coming back
    // to the page.
    if (!FDatesInitialized) {
        FDatesInitialized = true;
        InitBillListDates();
    }
    ApplyBillListCaptions();
    // A new type must not open on the page number left from the previous one.
    list()->setPage(1);
    LoadBillListFieldSettings();
    LoadBillPage();
}

void Tf_billlist::InitBillListDates()
{
    const QDate today = QDate::currentDate();
    // Without sysmain the setting counts as 0. With DateSet 0 on the 15th of a month, the range
    // runs from the 1st to the 15th.
    const int dateSet = sysmain() ? sysmain()->DateSet : 0;
    if (dateSet == 1)
        date_s->setDate(today.addMonths(-1));
    else if (dateSet == 2)
        date_s->setDate(today.addMonths(-3));
    else
        date_s->setDate(QDate(today.year(), today.month(), 1));
    date_e->setDate(today);
}

void Tf_billlist::ApplyBillListCaptions()
{
    setWindowTitle(BillTypeName(FBillType) + U("查询"));
    L_title->setText(BillTypeName(FBillType));
}

void Tf_billlist::LoadBillPage()
{
    list()->Load();
}

void Tf_billlist::OnBillPageData(const qv::Json& data)
{
    // The server's sum over every matching bill; the footer sums only the shown page.
    auto it = data.find("sum");
    // With no "sum", the label is reset to 0 instead of keeping the previous page's total.
    if (it == data.end()) {
        lab_sum->setText(U("合计金额 0 元"));
        return;
    }
    bool ok = false;
    // Read as text from member "t", defaulting to "0"; text that will not parse also shows 0.
    const double sum = QString::fromStdString(qv::JsonStr(*it, "t", "0")).trimmed().toDouble(&ok);
    lab_sum->setText(U("合计金额 ") + qv::FormatMoneyQ(ok ? sum : 0) + U(" 元"));
}

void Tf_billlist::LoadBillListFieldSettings()
{
    // Each read takes a fresh number, and OnBillListFieldSettingsReply drops any reply whose
    // number is no longer current.
    const int seq = ++FFieldSeq;
    QPointer<Tf_billlist> self(this);
    const bool sent = qv::PostTracked(
        this, { "s=Xbill.fieldGet", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [self, seq](const QString& reply) {
            if (self)
                self->OnBillListFieldSettingsReply(reply, seq);
        },
        true);
    // If the post was not sent and nothing newer took a number, the counter is rolled back. The
    // waiting dialog request is also dropped, so the menu item works again.
    if (!sent && FFieldSeq == seq) {
        --FFieldSeq;
        FOpenFieldSetAfterRead = false;
    }
}

void Tf_billlist::OnBillListFieldSettingsReply(const QString& reply, int seq)
{
    // A reply to an older read, or one overtaken by a save, is ignored and leaves the
    // pending-dialog flag alone.
    if (seq != FFieldSeq)
        return;
    // Defaults first, so fields missing from this reply do not keep values from an earlier record.
    InitBillListFieldDefaults();
    const bool open = FOpenFieldSetAfterRead;
    // Cleared whatever the outcome, so a failed read does not block the menu item.
    FOpenFieldSetAfterRead = false;
    qv::Json root;
    const qv::Json* data = nullptr;
    // Success needs both ret "200" and an object in "data".
    if (qv::ParseJson(reply.toStdString(), root) && qv::JsonStr(root, "ret") == "200") {
        auto it = root.find("data");
        if (it != root.end() && it->is_object())
            data = &*it;
    }
    if (!data) {
        // Defaults must never be saved over the stored record: without a record there is no dialog.
        if (open) {
            const QString msg = QString::fromStdString(qv::JsonStr(root, "msg"));
            qv::ShowInfo(this, msg.isEmpty() ? U("读取字段设置失败") : msg);
        }
        return;
    }
    qv::bill::ReadExtFieldArray(*data, "header", FHeaderFields);
    qv::bill::ReadExtFieldArray(*data, "item", FItemFields);
    auto order = data->find("item_order");
    if (order != data->end() && order->is_array()) {
        // At most 14 entries; unreadable ones and values outside 0..13 keep the default slot.
        // ["3","x","20"] gives order 3, 1, 2, 3, 4...
        for (size_t i = 0; i < 14 && i < order->size(); ++i) {
            const int v = ReadIntText(qv::JsonValueStr((*order)[i]), -1);
            if (v >= 0 && v <= 13)
                FColOrder[i] = v;
        }
    }
    auto width = data->find("item_width");
    if (width != data->end() && width->is_array()) {
        // Unreadable widths become 0.
        for (size_t i = 0; i < 14 && i < width->size(); ++i)
            FColWidth[i] = ReadIntText(qv::JsonValueStr((*width)[i]), 0);
    }
    // A missing value counts as "1"; only "0", after trimming, hides the code.
    FCodeVisible = QString::fromStdString(qv::JsonStr(*data, "code_visible", "1")).trimmed() != "0";
    FFieldSettingsRead = true;
    ApplyHeaderFieldColumns();
    if (open)
        OpenFieldSet();
}

void Tf_billlist::ApplyHeaderFieldColumns()
{
    for (int i = 0; i < 5; ++i) {
        const TExtFieldCfg& f = FHeaderFields[size_t(i)];
        grid()->setColumnVisible(FExtColumns[i], f.Visible);
        // An untitled field shows the default title, as it does once the record is read again.
        grid()->setColumnTitle(FExtColumns[i], f.Title.isEmpty() ? DefaultExtTitle(i) : f.Title);
    }
}

void Tf_billlist::MybtnPoP1Items3Click()
{
    // A second click while a read is still pending does nothing.
    if (FOpenFieldSetAfterRead)
        return;
    FOpenFieldSetAfterRead = true;
    LoadBillListFieldSettings();
}

void Tf_billlist::OpenFieldSet()
{
    TExtFieldCfgArr head;
    TExtFieldCfgArr item;
    bool codeVisible = true;
    auto* dlg = new Tf_fieldset(this);
    // Execute shows the current settings and fills head, item and codeVisible; on cancel the
    // members stay as they were.
    const bool ok = dlg->Execute(this, FHeaderFields, FItemFields, FCodeVisible, head, item, codeVisible);
    delete dlg;
    if (!ok)
        return;
    FHeaderFields = head;
    FItemFields = item;
    FCodeVisible = codeVisible;
    ApplyHeaderFieldColumns();
    // Shown in the grid first, then saved.
    SaveBillListFieldSettings();
}

void Tf_billlist::SaveBillListFieldSettings()
{
    // Bumping the number makes a read already sent be dropped on arrival, so it cannot overwrite
    // the settings just chosen.
    ++FFieldSeq; // a read still on its way predates this record
    FFieldSave->Save(false);
}

bool Tf_billlist::FieldSaveBusy() const
{
    // True while a save is running or another waits behind it.
    return FFieldSave->Busy() || FFieldSave->Pending();
}

QString Tf_billlist::SelectedBillUid() const
{
    const qv::Json* row = list()->currentRow();
    return row ? QString::fromStdString(qv::JsonStr(*row, "bill_uid")) : QString();
}

QString Tf_billlist::SelectedBillNo() const
{
    const qv::Json* row = list()->currentRow();
    return row ? QString::fromStdString(qv::JsonStr(*row, "bill_no")) : QString();
}

void Tf_billlist::OpenBillEditor(const QString& uid)
{
    ExecBillEditor(uid);
    // Whatever the editor did (saved, saved several, nothing), the page shows the server's state again.
    LoadBillPage();
}

void Tf_billlist::ExecBillEditor(const QString& uid)
{
    // The editor is parented to the top-level window, not to this page.
    QWidget* mainForm = window();
    auto* editor = new Tf_bill(mainForm);
    // An empty uid opens a new bill of the page's type; otherwise the bill with that uid.
    if (uid.isEmpty())
        editor->SetBillType(FBillType);
    else
        editor->SetBillToOpen(uid, FBillType);
    editor->exec();
    delete editor;
}

bool Tf_billlist::ExecListSettings()
{
    Tf_billlist_set dlg(window());
    return dlg.exec() == QDialog::Accepted;
}

void Tf_billlist::btn_addClick()
{
    // Adding needs "add", while opening a bill in btn_editClick needs only "view" in the same
    // group.
    if (!qv::CheckPermission(BillPermGroup(FBillType), "add", this))
        return;
    OpenBillEditor(QString());
}

void Tf_billlist::btn_editClick()
{
    if (!qv::CheckPermission(BillPermGroup(FBillType), "view", this))
        return;
    const QString uid = SelectedBillUid();
    if (uid.isEmpty()) {
        qv::ShowInfo(this, U("请先选择要修改的单据。"));
        return;
    }
    OpenBillEditor(uid);
}

void Tf_billlist::grid_billDblClick()
{
    btn_editClick();
}

void Tf_billlist::btn_delClick()
{
    // Blocks a second delete while one is on its way; the button is disabled as well.
    if (FDeleteInFlight)
        return;
    if (!qv::CheckPermission(BillPermGroup(FBillType), "del", this))
        return;
    const QString uid = SelectedBillUid();
    if (uid.isEmpty()) {
        qv::ShowInfo(this, U("请先选择要删除的单据。"));
        return;
    }
    if (!qv::AskYesNo(this, U("确定删除单据 ") + SelectedBillNo() + U(" ？删除后不可恢复。")))
        return;
    QPointer<Tf_billlist> self(this);
    FDeleteInFlight = true;
    btn_del->setEnabled(false);
    const bool sent
        = qv::PostTracked(this, { "s=Xbill.del", "bill_uid=" + uid, ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
            [self](const QString& reply) {
                if (self)
                    self->OnBillDelReply(reply);
            });
    // If nothing was sent, the guard and the button are restored at once; otherwise OnBillDelReply
    // restores them.
    if (!sent) {
        FDeleteInFlight = false;
        btn_del->setEnabled(true);
    }
}

void Tf_billlist::OnBillDelReply(const QString& reply)
{
    FDeleteInFlight = false;
    btn_del->setEnabled(true);
    qv::Json root;
    // An unparsable reply becomes an empty object, so the user sees "删除失败".
    if (!qv::ParseJson(reply.toStdString(), root))
        root = qv::Json::object();
    const std::string msg = qv::JsonStr(root, "msg");
    // Only a successful delete reloads the page; a failure keeps the rows as shown.
    if (qv::JsonStr(root, "ret") == "200") {
        qv::ShowInfo(this, msg.empty() ? U("操作成功") : QString::fromStdString(msg));
        LoadBillPage();
        return;
    }
    qv::ShowInfo(this, msg.empty() ? U("删除失败") : QString::fromStdString(msg));
}

void Tf_billlist::SystemSetItemClick()
{
    if (!ExecListSettings())
        return;
    // After OK, the page restarts at 1 and the dates are reset from the settings, replacing the
    // range the user picked.
    list()->setPage(1);
    InitBillListDates();
    LoadBillPage();
}

void Tf_billlist::RestartLayoutTimer()
{
    // Stop then start, so every edit waits the full 800 ms again.
    FLayoutTimer->stop();
    FLayoutTimer->start();
}

void Tf_billlist::SaveLayoutTimerTick()
{
    FLayoutTimer->stop();
    // Called with false here, and with true when the grid is set up.
    GridLayoutIni(grid(), kSection, false);
    FLayoutSignature = GridLayoutSignature(grid());
}
