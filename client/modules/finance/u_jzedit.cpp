/*
 * The journal entry dialog builds its form once, is filled either from a listed entry (EditRecord)
 * or from preset values (NewEntry), and ShowJzEditor runs it modally and reads SavedAmount
 * afterwards. A save checks permission, amount and category, then posts "s=Xjz.save" through
 * PostTracked and accepts only when the reply carries ret 200. FSaving is set for as long as a
 * save is out: while it is set, saving again, cancelling and closing are all refused. An event
 * filter on every field turns Enter into save and Esc into cancel, and limits what can be typed
 * into the amount box. The settle note below the company row is rebuilt from the company,
 * direction and category boxes, and the dialog grows or shrinks to fit it.
 */
#include "modules/finance/u_jzedit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "core/billtypes.h"
#include "core/numfmt.h"
#include "modules/catalog/u_companypick.h"
#include "modules/common/pagedlistpage.h"
#include "net/savekey.h"
#include "net/xhttp.h"

namespace {

// Every literal in the file is UTF-8 source text; this turns it into a QString.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A pay method's code, which is what gets sent, paired with the name the combo box shows.
struct PayMethod
{
    const char* code;
    const char* name;
};

// The array index is the cmb_pay index that PayMethodCode and PayMethodIndex work with; more
// initializers than PayMethodCount would not compile.
const PayMethod kPayMethods[Tf_jz_edit::PayMethodCount] = {
    { "cash", "现金" },
    { "wx", "微信" },
    { "ali", "支付宝" },
    { "bank", "银行卡" },
    { "other", "其他" },
};

// The fixed client size, and also the smallest height UpdateSettleNote shrinks back to.
constexpr int kClientWidth = 560;
constexpr int kClientHeight = 428;

// A right-aligned caption for column 0 of the field grid.
QLabel* FieldLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

Tf_jz_edit::Tf_jz_edit(QWidget* owner)
    : QDialog(owner)
{
    setObjectName("f_jz_edit");
    setWindowTitle(U("记一笔"));
    QFont f(U("微软雅黑"));
    f.setPixelSize(19);
    setFont(f);
    BuildForm();
    // Runs after BuildForm so the category list matches cmb_io's starting index 0, which is
    // income.
    FillJzCategories();
    edt_amount->setFocus();
}

Tf_jz_edit::~Tf_jz_edit() = default;

void Tf_jz_edit::BuildForm()
{
    qv::AddDropShadow(this);
    TMyxTitle* title = FTitle = SetupStandardTitle(this);
    title->setFixedClientSize(kClientWidth, kClientHeight);
    QWidget* client = title->clientArea();
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    client->setPalette(pal);

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(24, 18, 40, 18);
    v->setSpacing(0);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(9);
    g->setColumnMinimumWidth(0, 100);
    g->setColumnStretch(1, 1);

    // Index 0 is income and index 1 is expense; index + 1 is the "io" value sent and compared, so
    // 1 or 2.
    cmb_io = new QComboBox(client);
    cmb_io->setObjectName("cmb_io");
    cmb_io->addItems({ U("收入"), U("支出") });
    cmb_io->setCurrentIndex(0);

    dtp_date = new QDateEdit(client);
    dtp_date->setObjectName("dtp_date");
    dtp_date->setCalendarPopup(true);
    dtp_date->setDisplayFormat("yyyy-MM-dd");
    dtp_date->setDate(QDate::currentDate());

    edt_amount = new QLineEdit(client);
    edt_amount->setObjectName("edt_amount");
    edt_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edt_amount->setPlaceholderText(U("必填"));
    QFont af = edt_amount->font();
    af.setPixelSize(20);
    af.setBold(true);
    edt_amount->setFont(af);

    // A fixed choice: typed text that names no pay method would have no code to send.
    cmb_pay = new QComboBox(client);
    cmb_pay->setObjectName("cmb_pay");
    for (const PayMethod& m : kPayMethods)
        cmb_pay->addItem(U(m.name));
    cmb_pay->setCurrentIndex(0);

    cmb_category = new QComboBox(client);
    cmb_category->setObjectName("cmb_category");
    // Editable with NoInsert, so typed text stays only as the edit text and never joins the
    // presets, which FillJzCategories rebuilds anyway.
    cmb_category->setEditable(true);
    cmb_category->setInsertPolicy(QComboBox::NoInsert);
    cmb_category->lineEdit()->setPlaceholderText(U("选择常用项或手工输入, 如: 房租"));

    edt_company = new QLineEdit(client);
    edt_company->setObjectName("edt_company");
    edt_company->setPlaceholderText(U("往来单位或经手人"));
    btn_pick = TMyspButton::MakeNormal(U("选择…"), client);
    btn_pick->setObjectName("btn_pick");
    btn_pick->setFixedSize(90, 38);
    btn_pick->setCursor(Qt::PointingHandCursor);

    edt_remark = new QLineEdit(client);
    edt_remark->setObjectName("edt_remark");
    edt_remark->setPlaceholderText(U("选填"));

    // Same order as `labels` below; the loop pairs them by index.
    QWidget* fields[] = { cmb_io, dtp_date, edt_amount, cmb_pay, cmb_category, edt_company, edt_remark };
    for (QWidget* w : fields)
        w->setFixedHeight(38);

    const char* labels[] = { "类型：", "日期：", "金额：", "方式：", "类别：", "往来单位：", "备注：" };
    // `row` moves ahead of `r` once the settle note takes a row of its own: the company (r 5) sits
    // on row 5, the note on row 6 and the remark (r 6) on row 7.
    int row = 0;
    for (int r = 0; r < 7; ++r, ++row) {
        g->addWidget(FieldLabel("Label" + QString::number(r + 1), U(labels[r]), client), row, 0);
        if (fields[r] == edt_company) {
            auto* h = new QHBoxLayout;
            h->setSpacing(8);
            h->addWidget(edt_company, 1);
            h->addWidget(btn_pick);
            g->addLayout(h, row, 1);
            // Right under the company it speaks of.
            g->addWidget(BuildSettleNote(client), ++row, 0, 1, 2);
        } else {
            g->addWidget(fields[r], row, 1);
        }
    }
    v->addLayout(g);
    v->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 0, 0);
    btn_cancel = TMyspButton::MakeNormal(U("取 消"), client);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setFixedSize(216, 50);
    btn_save = TMyspButton::MakeNormal(U("保 存"), client);
    btn_save->setObjectName("btn_save");
    btn_save->setFixedSize(224, 50);
    for (TMyspButton* b : { btn_cancel, btn_save }) {
        QFont bf = b->font();
        bf.setPixelSize(20);
        bf.setBold(b == btn_save);
        b->setFont(bf);
    }
    bottom->addWidget(btn_cancel);
    bottom->addStretch(1);
    bottom->addWidget(btn_save);
    v->addLayout(bottom);

    connect(cmb_io, &QComboBox::currentIndexChanged, this, [this] { cmb_ioChange(); });
    // Changes to the category text or the company text both refresh the settle note; a direction
    // change refreshes it through cmb_ioChange.
    connect(cmb_category, &QComboBox::editTextChanged, this, [this] { UpdateSettleNote(); });
    connect(edt_company, &QLineEdit::textChanged, this, [this] { UpdateSettleNote(); });
    connect(btn_save, &QAbstractButton::clicked, this, &Tf_jz_edit::btn_saveClick);
    connect(btn_cancel, &QAbstractButton::clicked, this, &Tf_jz_edit::btn_cancelClick);
    connect(btn_pick, &QAbstractButton::clicked, this, &Tf_jz_edit::btn_pickClick);

    // Key preview: the form sees Enter and Esc before its controls do.
    for (QWidget* w : fields)
        w->installEventFilter(this);
    // An editable combo box sends its keys to its line edit, so that line edit needs the filter as
    // well.
    cmb_category->lineEdit()->installEventFilter(this);
}

QWidget* Tf_jz_edit::BuildSettleNote(QWidget* parent)
{
    // Starts hidden. UpdateSettleNote fills in the label text, the button captions and each
    // button's "category" property.
    pnl_settle = new QWidget(parent);
    pnl_settle->setObjectName("pnl_settle");
    QFont nf = font();
    nf.setPixelSize(16);
    pnl_settle->setFont(nf);
    auto* v = new QVBoxLayout(pnl_settle);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    lab_settle = new QLabel(pnl_settle);
    lab_settle->setObjectName("lab_settle");
    lab_settle->setWordWrap(true);
    QPalette lp = lab_settle->palette();
    lp.setColor(QPalette::WindowText, qv::pal::NoteRed);
    lab_settle->setPalette(lp);
    v->addWidget(lab_settle);
    auto* h = new QHBoxLayout;
    h->setSpacing(10);
    for (int i = 0; i < 2; ++i) {
        btn_settle[i] = TMyspButton::MakeNormal(QString(), pnl_settle);
        btn_settle[i]->setObjectName(i == 0 ? "btn_settle_goods" : "btn_settle_refund");
        btn_settle[i]->setFixedHeight(32);
        btn_settle[i]->setCursor(Qt::PointingHandCursor);
        h->addWidget(btn_settle[i]);
        connect(btn_settle[i], &QAbstractButton::clicked, this, [this, i] {
            // Setting the edit text emits editTextChanged, which runs UpdateSettleNote again for
            // the new category.
            cmb_category->setEditText(btn_settle[i]->property("category").toString());
            cmb_category->setFocus();
        });
    }
    h->addStretch(1);
    v->addLayout(h);
    pnl_settle->hide();
    return pnl_settle;
}

namespace {

// What a payment of the bill type is to the company: goods paid or received, or a refund.
const char* SettleWhat(const qv::BillTypeInfo& t)
{
    // Four cases, decided by purchase and receipt: two are goods paid or received, two are
    // refunds.
    if (t.purchase)
        return t.receipt ? "供应商退款" : "付供应商货款";
    return t.receipt ? "收客户货款" : "退客户货款";
}

} // namespace

void Tf_jz_edit::UpdateSettleNote()
{
    // 1 for income and 2 for expense, the same scale as journalIo.
    const int io = cmb_io->currentIndex() + 1;
    const QString category = cmb_category->currentText().trimmed();
    // The note shows only when both the company and the category are filled in and SettledBillType
    // returns false for this direction and category.
    const bool show = !edt_company->text().trimmed().isEmpty() && !category.isEmpty()
        && !qv::SettledBillType(io, category.toStdString());
    if (show) {
        // The categories that count for this direction, goods before refunds.
        std::vector<const qv::BillTypeInfo*> settling;
        for (const qv::BillTypeInfo& t : qv::BillTypes())
            if (t.journalIo == io)
                settling.insert(t.purchase != t.receipt ? settling.begin() : settling.end(), &t);
        QStringList how;
        // At most two entries are used, one for each of the two btn_settle buttons; each button is
        // sized to its text plus 28 px.
        for (size_t i = 0; i < settling.size() && i < 2; ++i) {
            const QString c = U(settling[i]->journalCategory);
            how << U(SettleWhat(*settling[i])) + U("记“") + c + U("”");
            btn_settle[i]->setText(U("改为") + c);
            btn_settle[i]->setProperty("category", c);
            btn_settle[i]->setFixedWidth(btn_settle[i]->fontMetrics().horizontalAdvance(btn_settle[i]->text()) + 28);
        }
        // Long category text is elided to 160 px so it cannot widen the note.
        const QString shown = fontMetrics().elidedText(category, Qt::ElideRight, 160);
        lab_settle->setText(U("类别“") + shown + U("”不计入往来单位的欠款（") + how.join(U("，")) + U("）。"));
    }
    // The text above is refreshed on every call, but the resize happens only when the note's
    // visibility changes. isVisibleTo works even before the dialog itself is shown.
    if (show == pnl_settle->isVisibleTo(this))
        return;
    pnl_settle->setVisible(show);
    // The dialog grows by the note and gives the room back when it goes.
    int height = kClientHeight;
    if (show) {
        QLayout* l = FTitle->clientArea()->layout();
        // Invalidated so the measurement includes the note that was just shown. The
        // height-for-width path is taken because the word-wrapped label's height depends on the
        // fixed width.
        l->invalidate();
        height = std::max(
            height, l->hasHeightForWidth() ? l->totalHeightForWidth(kClientWidth) : l->totalMinimumSize().height());
    }
    FTitle->setFixedClientSize(kClientWidth, height);
}

// ---- tables ----

QString Tf_jz_edit::PayMethodCode(int index)
{
    // An index outside the table, such as -1 when cmb_pay has no current item, gives the code at
    // index 0, "cash".
    return U(kPayMethods[index >= 0 && index < PayMethodCount ? index : 0].code);
}

int Tf_jz_edit::PayMethodIndex(const QString& code)
{
    for (int i = 0; i < PayMethodCount; ++i)
        if (code == U(kPayMethods[i].code))
            return i;
    return 0;
}

QString Tf_jz_edit::PayMethodName(const QString& code)
{
    for (const PayMethod& m : kPayMethods)
        if (code == U(m.code))
            return U(m.name);
    return U("其他");
}

QStringList Tf_jz_edit::IncomeCategories()
{
    return { U("销售收入"), U("采购退货"), U("其他收入"), U("利息收入"), U("补贴收入") };
}

QStringList Tf_jz_edit::ExpenseCategories()
{
    return { U("采购支出"), U("工资"), U("房租"), U("水电"), U("运费"), U("办公费"), U("差旅费"), U("其他支出") };
}

QDate Tf_jz_edit::ParseYmdDate(const QString& text, const QDate& def)
{
    // Needs at least the 10 characters of "yyyy-mm-dd". The separators are not checked; a part
    // that is not a number reads as 0, and a 0 fails the range tests that follow.
    if (text.size() < 10)
        return def;
    auto part = [&text](int at, int len) {
        bool ok = false;
        const int n = text.mid(at, len).toInt(&ok);
        return ok ? n : 0;
    };
    const int y = part(0, 4), m = part(5, 2), d = part(8, 2);
    // The year and month are tested before QDate(y, m, 1) is built, so daysInMonth always gets a
    // valid month. A day 30 in a month of 29 days returns `def`.
    if (y <= 1900 || m < 1 || m > 12 || d < 1 || d > QDate(y, m, 1).daysInMonth())
        return def;
    return QDate(y, m, d);
}

double Tf_jz_edit::ReadAmount(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Text that parses to infinity or NaN also reads as 0.
    return ok && std::isfinite(v) ? v : 0;
}

// ---- set-up ----

void Tf_jz_edit::EditRecord(const qv::Json& record)
{
    bool ok = false;
    // The id arrives as text. If it is not a number it becomes 0, and the entry is then saved as a
    // new one, which needs the "add" permission.
    const qint64 id = QString::fromStdString(qv::JsonStr(record, "id", "0")).trimmed().toLongLong(&ok);
    FEntryId = ok ? id : 0;
    {
        // Blocked so that setting the direction does not run cmb_ioChange before the other fields
        // are filled; FillJzCategories is called explicitly below.
        const QSignalBlocker block(cmb_io);
        // Only "2" means expense; any other value, or a missing "io", means income.
        cmb_io->setCurrentIndex(qv::JsonStr(record, "io", "1") == "2" ? 1 : 0);
    }
    // The amount goes through ReadAmount, so text that is not a number shows as 0 in money format.
    edt_amount->setText(qv::FormatMoneyQ(ReadAmount(QString::fromStdString(qv::JsonStr(record, "amount", "0")))));
    dtp_date->setDate(ParseYmdDate(QString::fromStdString(qv::JsonStr(record, "biz_date")), QDate::currentDate()));
    FillJzCategories();
    // Overrides the text that FillJzCategories kept from before.
    cmb_category->setEditText(QString::fromStdString(qv::JsonStr(record, "category")));
    edt_company->setText(QString::fromStdString(qv::JsonStr(record, "company_name")));
    edt_remark->setText(QString::fromStdString(qv::JsonStr(record, "remark")));
    // A pay method not in the table selects index 0.
    cmb_pay->setCurrentIndex(PayMethodIndex(QString::fromStdString(qv::JsonStr(record, "pay_method", "cash"))));
    setWindowTitle(U("修改收支记录"));
}

void Tf_jz_edit::NewEntry(int io, double amount, const QString& company, const QString& category, const QString& remark)
{
    FEntryId = 0;
    // Cleared so the new entry gets a fresh save key on its first save. EditRecord leaves the key
    // as it is.
    FSaveKey.clear();
    {
        const QSignalBlocker block(cmb_io);
        cmb_io->setCurrentIndex(io == 2 ? 1 : 0);
    }
    dtp_date->setDate(QDate::currentDate());
    cmb_pay->setCurrentIndex(0);
    // An amount of 0 or less leaves the box empty, so the placeholder shows.
    edt_amount->setText(amount > 0 ? qv::FormatMoneyQ(amount) : QString());
    FillJzCategories();
    cmb_category->setEditText(category);
    edt_company->setText(company);
    edt_remark->setText(remark);
    setWindowTitle(U("记一笔"));
}

bool Tf_jz_edit::ShowJzEditor(QWidget* owner, const qv::Json* record, int io, double amount, const QString& company,
    const QString& category, const QString& remark, double* result)
{
    // Owned by the owner's window: a page inside the main window sits under a style sheet, which would give
    // the dialog's controls the application's font instead of the form's. Held through a guard: that window
    // may go away while the dialog runs, taking the dialog with it.
    QPointer<Tf_jz_edit> dlg = new Tf_jz_edit(owner ? owner->window() : nullptr);
    if (record)
        dlg->EditRecord(*record);
    else
        dlg->NewEntry(io, amount, company, category, remark);
    qv::CentreOnMainForm(dlg, owner);
    // The guard is tested after exec: if the window took the dialog with it, the result is false
    // and SavedAmount is not read.
    const bool saved = dlg->exec() == QDialog::Accepted && dlg;
    if (saved && result)
        *result = dlg->SavedAmount();
    // If the guard is already null, this deletes nothing.
    delete dlg.data();
    return saved;
}

// ---- handlers ----

void Tf_jz_edit::FillJzCategories()
{
    // Keeps the typed category across the rebuild. The clearing is done under a blocker, so
    // editTextChanged does not fire for the empty text.
    const QString keep = cmb_category->currentText().trimmed();
    {
        const QSignalBlocker block(cmb_category);
        cmb_category->clear();
        cmb_category->addItems(cmb_io->currentIndex() == 1 ? ExpenseCategories() : IncomeCategories());
        // No preset is selected; only the text kept above is put back.
        cmb_category->setCurrentIndex(-1);
    }
    // Done outside the blocker, so editTextChanged fires and the settle note is refreshed.
    cmb_category->setEditText(keep);
}

void Tf_jz_edit::cmb_ioChange()
{
    // The categories are rebuilt before the note, so the note sees the new direction together with
    // the kept category.
    FillJzCategories();
    UpdateSettleNote();
}

bool Tf_jz_edit::AmountKeyPress(const QString& text)
{
    // The return value is whether the key may reach the box.
    if (text.isEmpty())
        return true; // keys without a character: arrows, Delete...
    const QChar c = text.at(0);
    // Control characters pass, such as Backspace and the one Ctrl+V produces, so pasted text
    // reaches the box without this check; btn_saveClick's amount check still applies to it.
    if (c.unicode() < 32 || (c >= '0' && c <= '9'))
        return true;
    // The only other character allowed is a single '.'; a minus sign is refused, so a negative
    // amount cannot be typed.
    return c == '.' && !edt_amount->text().contains('.');
}

void Tf_jz_edit::edt_amountExit()
{
    const QString t = edt_amount->text().trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Only a valid positive number is reformatted; any other text is left as typed, so that saving
    // reports it.
    if (!t.isEmpty() && ok && std::isfinite(v) && v > 0)
        edt_amount->setText(qv::FormatMoneyQ(v));
}

std::unique_ptr<qv::Json> Tf_jz_edit::PickCompany()
{
    // The picker lives on the stack and goes away when this returns.
    Tf_companypick picker(this);
    return picker.Execute(this);
}

void Tf_jz_edit::btn_pickClick()
{
    std::unique_ptr<qv::Json> company = PickCompany();
    if (company)
        edt_company->setText(QString::fromStdString(qv::JsonStr(*company, "name")));
}

void Tf_jz_edit::btn_cancelClick()
{
    reject();
}

// Esc reaches this too, through FormKeyDown and btn_cancelClick.
void Tf_jz_edit::reject()
{
    // A save under way is answered before the dialog may go: closing now would report as cancelled an entry
    // the server may already hold, and the caller would not learn its amount.
    if (FSaving)
        return;
    QDialog::reject();
}

// The window's close button is refused in the same way while a save is out.
void Tf_jz_edit::closeEvent(QCloseEvent* ev)
{
    if (FSaving) {
        ev->ignore();
        return;
    }
    QDialog::closeEvent(ev);
}

void Tf_jz_edit::SetSaving(bool saving)
{
    FSaving = saving;
    // Disabling the button also stops btn_saveClick, which tests isEnabled.
    btn_save->setEnabled(!saving);
    btn_save->setText(saving ? U("保存中…") : U("保 存"));
}

void Tf_jz_edit::btn_saveClick()
{
    // Stops a second click or a second Enter while a save is already out.
    if (FSaving || !btn_save->isEnabled())
        return;
    // An entry with id 0 counts as new and needs "add"; any other id needs "edit".
    if (!qv::CheckPermission("cw", FEntryId == 0 ? "add" : "edit", this))
        return;
    const double amount = ReadAmount(edt_amount->text());
    if (!(amount > 0)) {
        qv::ShowInfo(this, U("金额必须大于 0"));
        edt_amount->setFocus();
        return;
    }
    const QString category = cmb_category->currentText().trimmed();
    if (category.isEmpty()) {
        qv::ShowInfo(this, U("请填写类别"));
        cmb_category->setFocus();
        return;
    }
    // The text sent, with two decimals; FSentAmount below is read back from this text, not from
    // the box.
    const QString amountText = qv::FormatMoneyQ(amount);
    // The save key is made at the first save and reused on every later try after a failed reply,
    // so a resent entry carries the same key.
    const QStringList params { "s=Xjz.save", "id=" + QString::number(FEntryId),
        "biz_date=" + dtp_date->date().toString("yyyy-MM-dd"), "io=" + QString::number(cmb_io->currentIndex() + 1),
        "category=" + category, "amount=" + amountText, "pay_method=" + PayMethodCode(cmb_pay->currentIndex()),
        "company_name=" + edt_company->text().trimmed(), "remark=" + edt_remark->text().trimmed(),
        "save_key=" + (FSaveKey.isEmpty() ? (FSaveKey = qv::NewSaveKey()) : FSaveKey), ApiTokenParam(), ApiTimeParam(),
        ApiTickParam() };
    // The journal holds the amount as sent, rounded to the fen; the caller is given that, not the box's text.
    FSentAmount = amountText.toDouble();
    SetSaving(true);
    // The reply may arrive after the dialog has been deleted; the guard then drops it.
    QPointer<Tf_jz_edit> self(this);
    const bool sent = qv::PostTracked(this, params, [self](const QString& reply) {
        if (self)
            self->OnJzSaveReply(reply);
    });
    if (!sent)
        SetSaving(false); // dropped as a repeat: no reply will come
}

void Tf_jz_edit::OnJzSaveReply(const QString& reply)
{
    // Cleared first, so that after a failure the user can try again or close the dialog.
    SetSaving(false);
    qv::Json root;
    // A reply that cannot be parsed becomes an empty object, and so falls through to the failure
    // message.
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    QString msg = QString::fromStdString(qv::JsonStr(root, "msg"));
    // On success the message is the top-level "msg", else the "msg" inside "data", else a default
    // text. FSavedAmount is set before accept, so ShowJzEditor can read it.
    if (qv::JsonStr(root, "ret") == "200") {
        auto data = root.find("data");
        if (msg.isEmpty() && data != root.end() && data->is_object())
            msg = QString::fromStdString(qv::JsonStr(*data, "msg"));
        if (msg.isEmpty())
            msg = U("保存成功");
        FSavedAmount = FSentAmount;
        qv::ShowInfo(this, msg);
        accept();
        return;
    }
    // On failure the dialog stays open with the entered values and the same save key.
    qv::ShowInfo(this, msg.isEmpty() ? U("保存失败") : msg);
}

// ---- keys ----

bool Tf_jz_edit::FormKeyDown(int key)
{
    // Any other key is left to the control or the dialog.
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    // An editable combo box has the focus in its line edit.
    QWidget* fw = focusWidget();
    // The focus may be the combo box itself, or the line edit inside an editable one such as
    // cmb_category.
    QComboBox* combo = qobject_cast<QComboBox*>(fw);
    if (!combo && fw)
        combo = qobject_cast<QComboBox*>(fw->parentWidget());
    // While a drop-down list is open, Enter and Esc are left to it, to pick an item or close the
    // list.
    if (combo && combo->view()->isVisible())
        return false;
    if (key == Qt::Key_Escape)
        btn_cancelClick();
    else
        btn_saveClick();
    return true;
}

bool Tf_jz_edit::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(ev);
        // Tested first, so Enter and Esc in the amount box never reach AmountKeyPress.
        if (FormKeyDown(ke->key()))
            return true;
        if (obj == edt_amount && !AmountKeyPress(ke->text()))
            return true;
    } else if (ev->type() == QEvent::FocusOut && obj == edt_amount) {
        // The FocusOut event is not consumed; it still goes on to the base class.
        edt_amountExit();
    }
    return QDialog::eventFilter(obj, ev);
}

void Tf_jz_edit::keyPressEvent(QKeyEvent* ev)
{
    // For keys that reach the dialog itself rather than a filtered field; this runs ahead of
    // QDialog's own Enter and Esc handling.
    if (!FormKeyDown(ev->key()))
        QDialog::keyPressEvent(ev);
}
