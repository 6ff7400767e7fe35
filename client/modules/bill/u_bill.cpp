/*
 * Builds the bill editor dialog and drives its life. The constructor assembles the panels, the
 * grid and the lookup popup. The first shown event either loads an existing bill by uid or starts
 * a new one. The lines live in FLines as JSON; the grid, the summary and the save all read them,
 * so changes are followed by RefreshGrid and UpdateSummary. Server calls go out through PostApi or
 * PostTracked, and sequence counters drop answers that arrive after a newer request or a new bill.
 * Keys are filtered so Esc and Enter never close the form, and failures are told once through
 * FNotice.
 */
#include "modules/bill/u_bill.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialogkeys.h"
#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "core/billtypes.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/quietnotice.h"
#include "modules/catalog/u_goodspick.h"

using qv::Json;

namespace {

// Format of the make time on the bottom panel, used for a new bill and whenever the type captions
// are applied.
const char* const kMakeTimeFormat = "yyyy/MM/dd hh:mm:ss";

QFont FormFont(int pixelSize, bool bold = false)
{
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The answer counts as success only when its "ret" member reads exactly "200" as text.
bool IsOk(const Json& j)
{
    return qv::JsonStr(j, "ret") == "200";
}

// Falls back to the given text when "msg" is missing or empty, so a failure box is never blank.
QString Msg(const Json& j, const char* def)
{
    const QString m = QString::fromStdString(qv::JsonStr(j, "msg"));
    return m.isEmpty() ? QString::fromUtf8(def) : m;
}

} // namespace

Tf_bill::Tf_bill(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("f_bill");
    setWindowTitle(QString::fromUtf8("采销单据"));
    qv::CentreOnMainForm(this);
    setModal(true);
    setFont(FormFont(20));
    qv::AddDropShadow(this);
    FTitle = SetupStandardTitle(this);
    FTitle->setClientSize(1280, 763);

    // BuildForm must come first: the popup, the grid setup and the column layout reach into
    // widgets it creates, and RefreshGrid and UpdateSummary need the grid and the summary label.
    BuildForm();
    CreateLookupPopup();
    SetupGrid();
    SetupFieldSettings();
    ApplyColumnLayout();
    RefreshGrid();
    UpdateSummary();

    // A single-shot timer: each start fires LookupTimerTick once, 220 ms later.
    FLookupTimer = new QTimer(this);
    FLookupTimer->setSingleShot(true);
    FLookupTimer->setInterval(220);
    connect(FLookupTimer, &QTimer::timeout, this, &Tf_bill::LookupTimerTick);

    // "保存(S)": Alt+S saves as the button does, from any control of the form.
    auto* saveKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, &Tf_bill::SaveFromKeyboard);
}

Tf_bill::~Tf_bill()
{
    // The cell editor must be gone before the lines are: hiding the dialog would otherwise end the edit and
    // write it into lines already freed.
    disconnect(StringGrid1, nullptr, this, nullptr);
    StringGrid1->detachOwner();
}

void Tf_bill::SetBillType(const QString& key)
{
    // An unknown key is ignored, which leaves the previous FBillType in place.
    if (qv::IsBillTypeKey(key.toStdString()))
        FBillType = key;
}

void Tf_bill::SetBillToOpen(const QString& uid, const QString& type)
{
    SetBillType(type);
    // Only remembered here; FormShow loads it on the first show and then clears it.
    FOpenUid = uid;
}

// ---------------------------------------------------------------------------------------------------------
// Form

QLabel* Tf_bill::MakeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit* Tf_bill::MakeEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedHeight(34);
    return e;
}

void Tf_bill::BuildForm()
{
    QWidget* client = FTitle->clientArea();
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    client->setPalette(pal);

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(BuildTitlePanel());
    v->addWidget(BuildHeaderPanel());
    v->addWidget(BuildExtPanel());

    StringGrid1 = new TBillGridView(client);
    StringGrid1->setObjectName("StringGrid1");
    auto* gridBox = new QWidget(client);
    auto* gl = new QHBoxLayout(gridBox);
    gl->setContentsMargins(10, 0, 10, 0);
    gl->addWidget(StringGrid1);
    // Stretch factor 1 gives the grid all the height left by the fixed-height panels above and
    // below it.
    v->addWidget(gridBox, 1);

    v->addWidget(BuildBottomPanel());
    v->addWidget(BuildActionsPanel());
}

QWidget* Tf_bill::BuildTitlePanel()
{
    auto* p = new QWidget;
    p->setObjectName("pnl_title");
    p->setFixedHeight(48);
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(16, 4, 16, 4);
    h->setSpacing(8);
    lab_billtype = MakeLabel("lab_billtype", QString(), p);
    lab_billtype->setFont(FormFont(28, true));
    h->addWidget(lab_billtype);
    h->addStretch(1);
    lab_date_label = MakeLabel("lab_date_label", QString::fromUtf8("单据日期"), p);
    h->addWidget(lab_date_label);
    edt_date = new QDateEdit(QDate::currentDate(), p);
    edt_date->setObjectName("edt_date");
    edt_date->setDisplayFormat("yyyy-MM-dd");
    edt_date->setCalendarPopup(true);
    edt_date->setFixedSize(220, 34);
    // The date is picked from the calendar only.
    edt_date->installEventFilter(this);
    h->addWidget(edt_date);
    h->addSpacing(20);
    lab_no_label = MakeLabel("lab_no_label", QString::fromUtf8("单据编号"), p);
    h->addWidget(lab_no_label);
    edt_billno = MakeEdit("edt_billno", p);
    edt_billno->setFixedWidth(220);
    h->addWidget(edt_billno);
    return p;
}

QWidget* Tf_bill::BuildHeaderPanel()
{
    auto* p = new QWidget;
    p->setObjectName("pnl_header");
    p->setFixedHeight(112);
    auto* v = new QVBoxLayout(p);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(10);

    auto* r1 = new QHBoxLayout;
    r1->setSpacing(8);
    auto* l1 = MakeLabel("Label1", QString::fromUtf8("往来单位"), p);
    l1->setFixedWidth(84);
    l1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r1->addWidget(l1);
    edt_company = MakeEdit("edt_company", p);
    edt_company->setFixedWidth(310);
    edt_company->setPlaceholderText(QString::fromUtf8("回车可查该单位欠款"));
    // The line edit leaves the Enter key itself to the form.
    connect(edt_company, &QLineEdit::returnPressed, this, &Tf_bill::edt_companyKeyPress);
    // The debt on screen is the debt of the company in the box: typing over it shows it as unknown at once.
    connect(edt_company, &QLineEdit::textChanged, this, [this] {
        CompanyTextChanged();
        UpdateSummary();
    });
    // Filtered so that eventFilter sees this box lose focus and can call CompanyBoxLeft.
    edt_company->installEventFilter(this);
    r1->addWidget(edt_company);
    btn_pickcom = TMyspButton::MakeNormal(QString::fromUtf8("选择"), p);
    btn_pickcom->setObjectName("btn_pickcom");
    btn_pickcom->setFixedSize(70, 34);
    connect(btn_pickcom, &QAbstractButton::clicked, this, &Tf_bill::btn_pickcomClick);
    r1->addWidget(btn_pickcom);
    r1->addSpacing(12);
    r1->addWidget(MakeLabel("Label2", QString::fromUtf8("联系人"), p));
    edt_receiver = MakeEdit("edt_receiver", p);
    r1->addWidget(edt_receiver, 1);
    r1->addSpacing(12);
    r1->addWidget(MakeLabel("Label4", QString::fromUtf8("电话"), p));
    edt_tel = MakeEdit("edt_tel", p);
    r1->addWidget(edt_tel, 1);
    r1->addSpacing(12);
    r1->addWidget(MakeLabel("Label7", QString::fromUtf8("业务员"), p));
    edt_salesman = MakeEdit("edt_salesman", p);
    r1->addWidget(edt_salesman, 1);
    v->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    r2->setSpacing(8);
    auto* l5 = MakeLabel("Label5", QString::fromUtf8("地址"), p);
    l5->setFixedWidth(84);
    l5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r2->addWidget(l5);
    edt_address = MakeEdit("edt_address", p);
    r2->addWidget(edt_address, 1);
    r2->addSpacing(12);
    r2->addWidget(MakeLabel("Label11", QString::fromUtf8("备注"), p));
    edt_remark = MakeEdit("edt_remark", p);
    edt_remark->setFixedWidth(716);
    r2->addWidget(edt_remark);
    v->addLayout(r2);
    return p;
}

QWidget* Tf_bill::BuildExtPanel()
{
    pnl_ext = new QWidget;
    pnl_ext->setObjectName("pnl_ext");
    pnl_ext->setFixedHeight(54);
    for (int i = 0; i < 5; ++i) {
        // Labels start with the titles held in FFields.header. The panel starts hidden, and
        // LayoutExtFields places the five pairs on each resize of it.
        lab_ext[i] = MakeLabel(QString("lab_ext%1").arg(i + 1), FFields.header[i].Title, pnl_ext);
        edt_ext[i] = MakeEdit(QString("edt_ext%1").arg(i + 1), pnl_ext);
    }
    pnl_ext->installEventFilter(this);
    pnl_ext->hide();
    return pnl_ext;
}

QWidget* Tf_bill::BuildBottomPanel()
{
    auto* p = new QWidget;
    p->setObjectName("pnl_bottom");
    p->setFixedHeight(56);
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(8);
    lab_summary = MakeLabel("lab_summary", QString(), p);
    lab_summary->setFont(FormFont(20, true));
    h->addWidget(lab_summary);
    h->addWidget(CreateNetState(p));
    h->addStretch(1);
    h->addWidget(MakeLabel("Label14", QString::fromUtf8("制单人"), p));
    lab_maker = MakeLabel("lab_maker", QString(), p);
    lab_maker->setMinimumWidth(100);
    h->addWidget(lab_maker);
    h->addSpacing(16);
    h->addWidget(MakeLabel("Label15", QString::fromUtf8("制单时间"), p));
    lab_makedate = MakeLabel("lab_makedate", QString(), p);
    h->addWidget(lab_makedate);
    return p;
}

QWidget* Tf_bill::BuildActionsPanel()
{
    auto* p = new QWidget;
    p->setObjectName("pnl_actions");
    p->setFixedHeight(56);
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(16, 0, 16, 10);
    h->setSpacing(12);
    // The left-hand buttons share one size; the right-hand ones below are wider and take the
    // accent colour.
    auto left = [&](TMyspButton*& b, const char* name, const char* text) {
        b = TMyspButton::MakeNormal(QString::fromUtf8(text), p);
        b->setObjectName(name);
        b->setFixedSize(130, 36);
        h->addWidget(b);
    };
    left(btn_add, "btn_add", "＋ 添加明细");
    left(btn_copyrow, "btn_copyrow", "复制明细");
    left(btn_delrow, "btn_delrow", "删除明细");
    left(btn_set, "btn_set", "自定义设置");
    h->addStretch(1);
    auto right = [&](TMyspButton*& b, const char* name, const QString& text) {
        b = TMyspButton::MakeNormal(text, p);
        b->setObjectName(name);
        b->setColor(qv::pal::ButtonAccent);
        b->setFixedSize(150, 36);
        h->addWidget(b);
    };
    right(btn_money, "btn_money", QString::fromUtf8("收款"));
    right(btn_print1, "btn_print1", QString::fromUtf8("保存并打印"));
    right(btn_save_top, "btn_save_top", QString::fromUtf8("保存(S)"));

    connect(btn_add, &QAbstractButton::clicked, this, &Tf_bill::btn_addClick);
    connect(btn_copyrow, &QAbstractButton::clicked, this, &Tf_bill::btn_copyrowClick);
    connect(btn_delrow, &QAbstractButton::clicked, this, &Tf_bill::btn_delrowClick);
    // Both buttons go through SaveBill; the flag says whether to print as well.
    connect(btn_save_top, &QAbstractButton::clicked, this, [this] { SaveBill(false); });
    connect(btn_print1, &QAbstractButton::clicked, this, [this] { SaveBill(true); });
    pop_set = new TMybtnPoP(this);
    pop_set->setObjectName("pop_set");
    pop_set->ItemHeight = 36;
    pop_set->BasePpi = 120;
    pop_set->HoverColor = qv::pal::PopHover;
    pop_set->HoverTextColor = qv::pal::PopHoverText;
    pop_set->BorderColor = qv::pal::PopBorder;
    pop_set->RoundRadius = 4;
    QFont popFont(QString::fromUtf8("微软雅黑"));
    popFont.setPixelSize(18);
    pop_set->setFont(popFont);
    pop_set->attach(btn_set);
    connect(btn_money, &QAbstractButton::clicked, this, &Tf_bill::btn_moneyClick);
    SetupPrintMenu();
    return p;
}

void Tf_bill::ApplyBillTypeCaptions()
{
    // Captions follow FBillType, and the date and make time are reset to now. FormShow calls this
    // before a load, and the loaded bill's own date later replaces today's.
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    lab_billtype->setText(QString::fromUtf8(t.title));
    btn_money->setText(QString::fromUtf8(t.moneyButton));
    edt_date->setDate(QDate::currentDate());
    lab_makedate->setText(QDateTime::currentDateTime().toString(kMakeTimeFormat));
}

// ---------------------------------------------------------------------------------------------------------
// Life cycle

void Tf_bill::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    // Spontaneous shows, such as a restore by the window system, are skipped, and FShown lets
    // FormShow run only on the first show made by the program.
    if (!ev->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
}

void Tf_bill::FormShow()
{
    ApplyBillTypeCaptions();
    ApplyColumnLayout();
    LoadFieldSettings();
    if (!FOpenUid.isEmpty()) {
        LoadBillDetail(FOpenUid);
        FOpenUid.clear();
    } else {
        NewBill();
    }
}

void Tf_bill::LoadBillDetail(const QString& uid)
{
    // The uid becomes the bill's only when its detail arrives: a failed load must never let a save
    // overwrite the stored bill with what the user then types.
    FPendingUid = uid;
    // UpdateSaveButtons reads FDetailInFlight, so the buttons follow the load while it is in
    // flight.
    FDetailInFlight = true;
    UpdateSaveButtons();
    PostTracked(
        { "s=Xbill.detail", "bill_uid=" + uid, ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this](const QString& reply) { OnBillDetailReply(reply); },
        [this] {
            FDetailInFlight = false;
            UpdateSaveButtons();
        });
}

void Tf_bill::OnBillDetailReply(const QString& reply)
{
    FDetailInFlight = false;
    UpdateSaveButtons();
    // Taken and cleared before any early return, so a bad reply leaves FBillUid as it was.
    const QString pending = FPendingUid;
    FPendingUid.clear();
    Json j;
    // An unparsable or non-object reply is dropped without a message.
    if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object())
        return;
    if (!IsOk(j)) {
        qv::ShowInfo(this, Msg(j, "加载详情失败"));
        return;
    }
    const Json* data = j.contains("data") && j["data"].is_object() ? &j["data"] : nullptr;
    if (!data || !data->contains("bill") || !(*data)["bill"].is_object())
        return;
    const Json& bill = (*data)["bill"];
    auto s = [&bill](const char* k) { return QString::fromStdString(qv::JsonStr(bill, k)); };
    const QString uid = s("bill_uid");
    // The uid the server returns wins; a reply without "bill_uid" falls back to the uid that was
    // asked for.
    FBillUid = bill.contains("bill_uid") ? uid : pending;
    // Editing is ended before the header boxes and FLines are replaced below.
    FinishEditing();
    edt_company->setText(s("company_name"));
    edt_receiver->setText(s("receiver"));
    edt_tel->setText(s("tel"));
    edt_address->setText(s("address"));
    edt_salesman->setText(s("salesman"));
    edt_remark->setText(s("remark"));
    for (int i = 0; i < 5; ++i)
        edt_ext[i]->setText(s(QString("ext%1").arg(i + 1).toLatin1().constData()));
    edt_billno->setText(s("bill_no"));
    edt_date->setDate(qv::bill::ParseBillDate(s("bill_date")));
    lab_maker->setText(s("display_name"));
    RememberCompanyDetails();

    // Items are copied one by one, so a missing or non-array "items" member gives a bill with no
    // lines.
    FLines = Json::array();
    auto items = data->find("items");
    if (items != data->end() && items->is_array())
        for (const auto& it : *items)
            FLines.push_back(it);
    RefreshGrid();
    UpdateSummary();
    QueryDebt();
    // The row after the last line: typed into a cell of a line already there, a code would replace its goods.
    FocusWhereTypingGoesOn(static_cast<int>(FLines.size()) + 1);
}

void Tf_bill::FocusWhereTypingGoesOn(int row)
{
    // A box the user has gone to meanwhile keeps the keyboard; the date box takes no typing.
    QWidget* f = focusWidget();
    if (f && f != edt_date && f != StringGrid1 && !StringGrid1->isAncestorOf(f))
        return;
    // A new bill that has no company yet sends the user to the company box before any cell.
    if (FBillUid.isEmpty() && edt_company->text().trimmed().isEmpty()) {
        FinishEditing();
        edt_company->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A row of 0 or less keeps the current column on the current row, at least row 1. For example,
    // row 0 with column 3 current and no current row goes to column 3 on row 1. Any other row goes
    // to that row's start.
    if (row <= 0 && CurrentColumnId() >= 0)
        GoToCell(CurrentColumnId(), std::max(1, CurrentRow()));
    else
        GoToRowStart(std::max(1, row > 0 ? row : CurrentRow()));
}

void Tf_bill::ClearHeader()
{
    // Every header text box is emptied, the five extension boxes included; the date is set
    // separately.
    for (QLineEdit* e : { edt_company, edt_receiver, edt_tel, edt_address, edt_salesman, edt_remark, edt_billno })
        e->clear();
    for (QLineEdit* e : edt_ext)
        e->clear();
}

void Tf_bill::NewBill()
{
    FBillUid.clear();
    FSaveKey.clear();
    FDebt = 0;
    FDebtShown = ++FDebtSeq; // the previous bill's debt answers are not wanted any more
    FDebtKnown = true; // no company, no debt
    FDebtFor.clear();
    FDebtAskedFor.clear();
    FPaid = 0;
    FPaidUnsaved = 0;
    FPaidForBill = 0;
    FPaidTo.clear();
    FDetailsFor.clear();
    ClearHeader();
    edt_date->setDate(QDate::currentDate());
    lab_maker->setText(qv::bill::MakerName(sysmain()));
    lab_makedate->setText(QDateTime::currentDateTime().toString(kMakeTimeFormat));
    // Dropped rather than committed, so the old editor's text cannot land in the fresh empty
    // lines.
    StringGrid1->dropOpenEditor();
    FLines = Json::array();
    RefreshGrid();
    UpdateSummary();
    FTypedKeyword.clear();
    FSentKeyword.clear();
    FSentRow = 0;
    FEnterLookup = false;
    FHeldKeys.clear(); // typed after a save was asked for: the saved bill is gone from the form
    ++FLookupSeq; // answers to lookups of the previous bill are not wanted any more
    FLastRow = 0;
    HideLookupPopup();
    ShowNetState();
    GoToRowStart(1);
    // Asked last, after ClearHeader has emptied the number box, so that the reply's checks in
    // OnNewBillNoReply see it empty.
    RequestNewBillNo();
}

void Tf_bill::RequestNewBillNo()
{
    // Each request takes a new sequence number, and only the reply carrying the latest one is
    // used.
    const int seq = ++FNewNoSeq;
    PostApi(this, { "s=Xbill.newNo", "type=" + FBillType, ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, seq](const QString& reply) { OnNewBillNoReply(reply, seq); });
}

void Tf_bill::OnNewBillNoReply(const QString& reply, int seq)
{
    Json j;
    // For example, two new bills in a row send seq 1 and then seq 2; a late reply for seq 1 is
    // dropped here.
    if (seq != FNewNoSeq || !qv::ParseJson(reply.toStdString(), j) || !j.is_object())
        return;
    if (!IsOk(j)) {
        // The bill can still be typed and saved: the server numbers a bill sent without a number.
        NoticeFailure(Msg(j, "获取单据编号失败"));
        return;
    }
    // A good answer clears the failure flag, so the next failure is told again.
    FFailureNoticed = false;
    ShowNetState();
    if (!j.contains("data"))
        return;
    const QString no = QString::fromStdString(qv::JsonStr(j["data"], "bill_no")).trimmed();
    // Nothing is filled in once the bill has a uid or the user has already typed a number.
    if (no.isEmpty() || !FBillUid.trimmed().isEmpty() || !edt_billno->text().trimmed().isEmpty())
        return;
    edt_billno->setText(no);
}

void Tf_bill::NoticeFailure(const QString& msg)
{
    // Typing on against a server that is down must not bring one box per code.
    if (FFailureNoticed)
        return;
    FFailureNoticed = true;
    FFailureText = msg;
    ShowNetState();
    FNotice->Tell(msg);
}

void Tf_bill::UpdateSummary()
{
    // ShownDebt may have no value, in which case SummaryText shows "--" for both debt figures.
    lab_summary->setText(qv::bill::SummaryText(FBillType, qv::bill::BillTotal(FLines), ShownDebt(), FPaid));
}

// ---------------------------------------------------------------------------------------------------------
// Keys, closing

void Tf_bill::keyPressEvent(QKeyEvent* ev)
{
    // Ctrl+Tab and Ctrl+Shift+Tab go from control to control, as Tab does where Tab is not taken by the grid.
    bool next = true;
    if (qv::bill::IsControlTab(ev, &next)) {
        focusNextPrevChild(next);
        return;
    }
    // Neither Esc nor Enter closes the editor or presses a button: a typed bill is never thrown away.
    if (!qv::SwallowDialogCloseKey(ev))
        QDialog::keyPressEvent(ev);
}

void Tf_bill::reject()
{
    // No close while a save is in flight; otherwise CloseAllowed may ask the user first.
    if (FSaveInFlight || !CloseAllowed())
        return;
    QDialog::reject();
}

bool Tf_bill::CloseAllowed()
{
    // A payment recorded for a bill that was never saved stays in the journal: say so before it is orphaned.
    if (FPaidUnsaved <= 0 || !FBillUid.isEmpty())
        return true;
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    return qv::AskYesNo(this,
        QString::fromUtf8("本单已记录") + QString::fromUtf8(t.moneyButton) + " " + qv::FormatMoneyQ(FPaidUnsaved)
            + QString::fromUtf8(" 元，单据尚未保存，确定放弃吗？"));
}

void Tf_bill::closeEvent(QCloseEvent* ev)
{
    // A close request from the window is refused during a save, as reject does.
    if (FSaveInFlight) {
        ev->ignore();
        return;
    }
    QDialog::closeEvent(ev);
}

bool Tf_bill::eventFilter(QObject* obj, QEvent* ev)
{
    bool next = true;
    if (obj == edt_date && ev->type() == QEvent::KeyPress
        && qv::bill::IsControlTab(static_cast<QKeyEvent*>(ev), &next)) {
        focusNextPrevChild(next); // the date box would keep it
        return true;
    }
    if (obj == edt_date && ev->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(ev)->key();
        // The date box lets only Tab, Backtab and F4 through; every other key, and the wheel
        // below, is eaten, so the date changes only from the calendar.
        if (k != Qt::Key_Tab && k != Qt::Key_Backtab && k != Qt::Key_F4)
            return true;
    } else if (obj == edt_date && ev->type() == QEvent::Wheel) {
        return true;
    } else if (obj == edt_company && ev->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(ev)->reason();
        // Losing focus to another window or to a popup does not count as leaving the company box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            CompanyBoxLeft();
    } else if (obj == pnl_ext && ev->type() == QEvent::Resize) {
        LayoutExtFields();
    } else if (ev->type() == QEvent::MouseButtonRelease
        && (obj == StringGrid1->viewport() || obj == StringGrid1->horizontalHeader()->viewport())) {
        GridMouseUp();
    } else if (obj == FLookupList && ev->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(ev);
        // In the lookup list, Enter picks the item and Esc hides the list. Esc and Up/Down all
        // hand focus back to the grid's cell editor instead of moving in the list.
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            AcceptLookupItem();
            return true;
        case Qt::Key_Escape:
            HideLookupPopup();
            StringGrid1->setFocus();
            StringGrid1->openCurrentEditor();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            StringGrid1->setFocus();
            StringGrid1->openCurrentEditor();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(obj, ev);
}
