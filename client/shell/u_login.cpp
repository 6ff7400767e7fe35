/*
 * Login dialog in a custom title frame, with the drawn artwork on the left and a fixed-position
 * form on the right. Password login validates the input, then posts a request with a guard against
 * repeats. Busy replies are resent after a random delay. Any other reply goes to HandleLoginReply
 * and then the remembered-login settings. WeChat login requests a QR code and shows it on an
 * overlay panel, then polls on a timer until the reply signs in, the code has to be replaced or
 * the poll limit is reached. Both paths end in EnterSystem, which shows the main window and
 * accepts the dialog, so ShowLoginDialog returns true.
 */
#include "shell/u_login.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "core/timeutil.h"
#include "net/posttracked.h"
#include "net/xhttp.h"
#include "net/ximage.h"
#include "shell/loginreply.h"
#include "shell/shellart.h"
#include "shell/shellwiring.h"
#include "shell/u_main.h"
#include "shell/wxloginreply.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

constexpr int kClientW = 1279;
constexpr int kClientH = 750;
constexpr int kArtSize = 750;
// The right panel starts after the 750-wide artwork and a 7-pixel gap: 757 + 522 = 1279, the full
// client width.
constexpr int kRightX = 757;
constexpr int kRightW = 522;
constexpr int kInnerX = 28; // (522 - 466) / 2
constexpr int kInnerW = 466;

const QColor kTitleText("#184884");
const QColor kMuted("#808080");
const QColor kText("#333333");
const QColor kLink("#1E6FD9");

QFont UiFont(int px, bool bold = false)
{
    QFont f(U("微软雅黑"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* TextLabel(QWidget* parent, const QString& text, const QRect& geo, const QFont& font, const QColor& color,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geo);
    l->setFont(font);
    l->setAlignment(align);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QRect& geo)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geo);
    e->setFont(UiFont(18));
    e->setStyleSheet("QLineEdit { background: #FFFFFF; border: 1px solid #D0D0D0; border-radius: 4px;"
                     " padding: 0 12px; color: #333333; }"
                     "QLineEdit:focus { border: 1px solid #184884; }");
    return e;
}

// A label or picture becomes clickable through eventFilter, which reacts only to a left-button
// release inside it.
void MakeClickable(QLabel* l, QObject* filter)
{
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(filter);
}

} // namespace

Tf_login::Tf_login(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("f_login");
    setWindowTitle(U("Quorvane进销存软件 - 登录"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QApplication::font());
    BuildControls();
}

void Tf_login::BuildControls()
{
    TitleSetup setup;
    setup.radius = 4;
    m_title = SetupStandardTitle(this, setup);
    qv::AddDropShadow(this);
    // Fixes the size of the client area below the title bar, not of the whole window, so the 1279
    // x 750 layout constants match what is visible.
    m_title->setFixedClientSize(kClientW, kClientH);
    QWidget* client = m_title->clientArea();
    client->setAutoFillBackground(true);
    QPalette cp = client->palette();
    cp.setColor(QPalette::Window, qv::pal::LoginRight);
    client->setPalette(cp);

    auto* art = new QLabel(client);
    art->setObjectName("img_art");
    art->setGeometry(0, 0, kArtSize, kArtSize);
    art->setPixmap(qv::art::LoginArtwork(QSize(kArtSize, kArtSize)));

    auto* right = new QWidget(client);
    right->setObjectName("pnl_right");
    right->setGeometry(kRightX, 0, kRightW, kClientH);
    right->setAutoFillBackground(true);
    right->setPalette(cp);

    auto* t = TextLabel(
        right, U("Quorvane进销存软件"), QRect(0, 46, kRightW, 50), UiFont(32, true), kTitleText, Qt::AlignCenter);
    t->setObjectName("lab_title");
    TextLabel(right, U("专注简单实用软件开发 · 新手也能快速打单"), QRect(0, 100, kRightW, 28), UiFont(16), kMuted,
        Qt::AlignCenter);

    TextLabel(right, U("用户名"), QRect(kInnerX, 158, kInnerW, 28), UiFont(17), kText);
    s_user = Edit(right, "s_user", QRect(kInnerX, 190, kInnerW, 50));
    s_user->setPlaceholderText(U("请输入用户名"));
    TextLabel(right, U("密  码"), QRect(kInnerX, 254, kInnerW, 28), UiFont(17), kText);
    s_pwd = Edit(right, "s_pwd", QRect(kInnerX, 286, kInnerW, 50));
    s_pwd->setEchoMode(QLineEdit::Password);
    s_pwd->setPlaceholderText(U("请输入密码"));

    ck_ispwd = new QCheckBox(U("记住密码"), right);
    ck_ispwd->setObjectName("ck_ispwd");
    ck_ispwd->setFont(UiFont(16));
    ck_ispwd->setGeometry(kInnerX, 348, 160, 30);

    // The two links share one row with the checkbox. The recovery link is right-aligned in the
    // last 160 pixels, and the WeChat link is centred in the 146 pixels between them.
    Label4 = TextLabel(right, U("找回密码>"), QRect(kInnerX + kInnerW - 160, 348, 160, 30), UiFont(16), kLink,
        Qt::AlignRight | Qt::AlignVCenter);
    Label4->setObjectName("Label4");
    MakeClickable(Label4, this);
    Label5 = TextLabel(
        right, U("微信扫码登录>"), QRect(kInnerX + 160, 348, kInnerW - 320, 30), UiFont(16), kLink, Qt::AlignCenter);
    Label5->setObjectName("Label5");
    MakeClickable(Label5, this);

    btn_save = TMyspButton::MakePrimary(U("登 录"), right);
    btn_save->setObjectName("btn_save");
    btn_save->setFont(UiFont(20, true));
    btn_save->setFontColor(Qt::white);
    btn_save->setGeometry(kInnerX, 402, kInnerW, 60);
    connect(btn_save, &TMyspButton::clicked, this, &Tf_login::btn_saveClick);

    fclose = TMyspButton::MakeNormal(U("新用户注册"), right);
    fclose->setObjectName("fclose");
    fclose->setFont(UiFont(20));
    fclose->setGeometry(kInnerX, 478, kInnerW, 60);
    connect(fclose, &TMyspButton::clicked, this, &Tf_login::fcloseClick);

    TextLabel(
        right, U("我们一直在努力，做简单实用软件！"), QRect(0, 566, kRightW, 30), UiFont(16), kMuted, Qt::AlignCenter);

    // Contact entries at the bottom, each with its picture shown above it on demand.
    Label7
        = TextLabel(right, U("微信客服"), QRect(kRightW / 2 - 130, 690, 120, 30), UiFont(16), kLink, Qt::AlignCenter);
    Label7->setObjectName("Label7");
    MakeClickable(Label7, this);
    Label10 = TextLabel(right, U("QQ客服"), QRect(kRightW / 2 + 10, 690, 120, 30), UiFont(16), kLink, Qt::AlignCenter);
    Label10->setObjectName("Label10");
    MakeClickable(Label10, this);

    img_wx = new QLabel(right);
    img_wx->setObjectName("img_wx");
    img_wx->setPixmap(qv::art::ContactPicture(qv::art::Contact::WeChat));
    // The two cards overlap (86 to 296 and 226 to 436) and end at y = 684, just above the links.
    // Each is centred over its own link, at x = 191 and x = 331, which is why the toggles call
    // raise() on the card they show.
    img_wx->setGeometry(kRightW / 2 - 175, 474, 210, 210);
    img_wx->hide();
    MakeClickable(img_wx, this);
    img_qq = new QLabel(right);
    img_qq->setObjectName("img_qq");
    img_qq->setPixmap(qv::art::ContactPicture(qv::art::Contact::QQ));
    img_qq->setGeometry(kRightW / 2 - 35, 474, 210, 210);
    img_qq->hide();
    MakeClickable(img_qq, this);

    BuildWxPanel(right);

    connect(s_user, &QLineEdit::returnPressed, this, [this] { s_pwd->setFocus(); });
    connect(s_pwd, &QLineEdit::returnPressed, this, &Tf_login::btn_saveClick);
    s_user->setFocus();
}

void Tf_login::BuildWxPanel(QWidget* right)
{
    pnl_wx = new QWidget(right);
    pnl_wx->setObjectName("pnl_wx");
    // Centred with x = (522 - 485) / 2 = 18, from y = 160 to 596. Once raised, it covers the input
    // fields and both buttons.
    pnl_wx->setGeometry((kRightW - 485) / 2, 160, 485, 436);
    pnl_wx->setAttribute(Qt::WA_StyledBackground);
    pnl_wx->setStyleSheet("#pnl_wx { background: #FFFFFF; border: 1px solid #D0D0D0; }");
    auto* caption = TextLabel(pnl_wx, U("微信扫一扫，在小程序内完成登录"), QRect(0, 22, 485, 30), UiFont(20, true),
        kTitleText, Qt::AlignCenter);
    caption->setObjectName("lab_wxcaption");
    img_qr = new QLabel(pnl_wx);
    img_qr->setObjectName("img_qr");
    img_qr->setGeometry((485 - 300) / 2, 64, 300, 300);
    img_qr->setAlignment(Qt::AlignCenter);
    TextLabel(
        pnl_wx, U("请用微信扫一扫，5分钟内完成授权登录"), QRect(0, 376, 485, 30), UiFont(16), kMuted, Qt::AlignCenter);
    SpeedButton1 = TMyspButton::MakeNormal(U("X"), pnl_wx);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setFont(UiFont(16, true));
    SpeedButton1->setGeometry(485 - 44, 8, 36, 36);
    connect(SpeedButton1, &TMyspButton::clicked, this, &Tf_login::SpeedButton1Click);
    pnl_wx->hide();

    timer_wx = new QTimer(this);
    timer_wx->setObjectName("timer_wx");
    timer_wx->setInterval(qv::login::kWxPollMs);
    connect(timer_wx, &QTimer::timeout, this, &Tf_login::timer_wxTimer);
}

void Tf_login::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when the window is
    // restored. The check and the flag make FormShow run only on the first programmatic show.
    if (!e->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void Tf_login::FormShow()
{
    // Remembered values are filled in only when "ispwd" was saved as true. Otherwise the fields
    // stay empty and the checkbox stays unchecked.
    if (IniFile* ini = SettingsIni()) {
        if (ini->ReadBool("login", "ispwd", false)) {
            s_user->setText(qv::login::DecodeRemembered(ini->ReadString("login", "u", QString())));
            s_pwd->setText(qv::login::DecodeRemembered(ini->ReadString("login", "p", QString())));
            ck_ispwd->setChecked(true);
        }
    }
    qv::CentreForm(this);
}

void Tf_login::keyPressEvent(QKeyEvent* e)
{
    // Neither Esc nor Enter closes the dialog.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Tf_login::btn_saveClick()
{
    // Return in the password field also reaches this slot, so the disabled state is what blocks a
    // second login while one is in flight.
    if (!btn_save->isEnabled())
        return;
    const qv::login::InputCheck check = qv::login::CheckLoginInput(s_user->text(), s_pwd->text());
    if (!check.ok()) {
        qv::ShowInfo(this, check.message);
        if (check.focus == qv::login::Field::User)
            s_user->setFocus();
        else
            s_pwd->setFocus();
        return;
    }
    btn_save->setEnabled(false);
    // The sent name and password are kept apart from the fields, so busy retries resend exactly
    // what was validated even if the user edits the fields meanwhile.
    m_sentUser = s_user->text();
    m_sentPwd = s_pwd->text();
    m_busyRetries = 0;
    SendLogin();
}

void Tf_login::SendLogin()
{
    const QStringList lines
        = qv::login::LoginRequestLines(m_sentUser, m_sentPwd, QString::fromStdString(qv::ApiTimestamp()));
    // A repeat within a second (Enter pressed again right after a refusal) is dropped without a reply.
    if (!qv::PostTracked(this, lines, [this](const QString& reply) { OnLoginReply(reply); }))
        btn_save->setEnabled(true);
}

void Tf_login::OnLoginReply(const QString& reply)
{
    // Busy: many signing in at once. Sent again by itself, the button still disabled, at a random moment so
    // that those refused together do not come back together.
    if (qv::login::IsBusyReply(reply) && m_busyRetries < kBusyRetries && !m_sentUser.isEmpty()) {
        ++m_busyRetries;
        // bounded(n) returns 0 to n - 1, so the wait falls between the minimum and the maximum,
        // both included. For example, with 500 and 1500 the call is bounded(1001), which gives 500
        // to 1500. The max(1, ...) keeps the bound positive if the maximum is set below the
        // minimum.
        const int wait = BusyRetryMinMs
            + static_cast<int>(QRandomGenerator::global()->bounded(std::max(1, BusyRetryMaxMs - BusyRetryMinMs + 1)));
        QTimer::singleShot(wait, this, &Tf_login::SendLogin);
        return;
    }
    btn_save->setEnabled(true);
    Tsysmain* s = sysmain();
    // Without the main system object no reply can be applied. The button is already enabled again,
    // so the user can try once more.
    if (!s)
        return;
    IniFile* ini = SettingsIni();
    const int installed = ini ? ini->ReadInteger("upd", "ver", 0) : 0;
    const qv::login::ReplyOutcome out = qv::login::HandleLoginReply(
        reply, *s, installed, QDate::currentDate().toString(QString::fromUtf8(qv::kDateFormat)));
    if (!out.signedIn) {
        qv::ShowInfo(this, out.message);
        return;
    }
    if (ini) {
        ini->BeginUpdate();
        if (ck_ispwd->isChecked()) {
            ini->WriteBool("login", "ispwd", true);
            ini->WriteString("login", "u", qv::login::EncodeRemembered(s_user->text()));
            ini->WriteString("login", "p", qv::login::EncodeRemembered(s_pwd->text()));
        } else {
            ini->WriteBool("login", "ispwd", false);
            ini->WriteString("login", "p", QString());
        }
        ini->EndUpdate();
    }
    EnterSystem();
}

void Tf_login::EnterSystem()
{
    btn_save->setEnabled(false);
    btn_save->setText(U(qv::login::kEntering));
    if (f_main)
        f_main->show();
    // Ends exec() with Accepted, which is what makes ShowLoginDialog return true.
    accept();
}

void Tf_login::fcloseClick()
{
    // An unset hook leaves the button with no effect. A returned name prefills the user field, and
    // an empty one leaves it as it was.
    auto& open = qv::shell::Dialogs().openSignUp;
    if (!open)
        return;
    const QString user = open(this);
    if (!user.isEmpty())
        s_user->setText(user);
}

void Tf_login::Label4Click()
{
    if (auto& open = qv::shell::Dialogs().openRecovery)
        open(this);
}

void Tf_login::Label5Click()
{
    // Resets the poll budget and forgets the old code before asking for a new one. This function
    // is also used to replace a code that has expired.
    WxPollCount = 0;
    WxXid.clear();
    PostApi(this, qv::login::WxQrRequestLines(QString::fromStdString(qv::ApiTimestamp())),
        [this](const QString& reply) { OnWxQrReply(reply); });
}

void Tf_login::OnWxQrReply(const QString& reply)
{
    const qv::login::WxQrOutcome out = qv::login::ReadWxQrReply(reply);
    // The id is stored even when no picture came back, so it always belongs to the latest request.
    WxXid = out.xid;
    if (out.picture.isNull()) {
        if (!out.message.isEmpty())
            qv::ShowInfo(this, out.message);
        return;
    }
    SetLabelPicture(img_qr, out.picture);
    pnl_wx->show();
    pnl_wx->raise();
    // Calling start() on a timer that is already running restarts its interval, so a replaced code
    // gets a full first wait.
    timer_wx->start();
}

void Tf_login::timer_wxTimer()
{
    // The check runs before each poll, so exactly kWxMaxPolls requests go out before the next tick
    // hides the panel and reports the timeout.
    if (WxPollCount >= qv::login::kWxMaxPolls) {
        pnl_wx->hide();
        timer_wx->stop();
        qv::ShowInfo(this, U(qv::login::kMsgWxTimeout));
        return;
    }
    ++WxPollCount;
    // The id is captured by value so the reply can be matched against the code current at the time
    // it was sent.
    const QString xid = WxXid;
    PostApi(this, qv::login::WxPollRequestLines(xid, QString::fromStdString(qv::ApiTimestamp())),
        [this, xid](const QString& reply) { OnWxLoginReply(reply, xid); });
}

void Tf_login::OnWxLoginReply(const QString& reply, const QString& polledXid)
{
    Tsysmain* s = sysmain();
    if (!s)
        return;
    IniFile* ini = SettingsIni();
    const int installed = ini ? ini->ReadInteger("upd", "ver", 0) : 0;
    if (!qv::login::ReadWxPollReply(
            reply, *s, installed, QDate::currentDate().toString(QString::fromUtf8(qv::kDateFormat)))) {
        // The code shown cannot be confirmed any more: show a new one, as the link would.
        if (!polledXid.isEmpty() && polledXid == WxXid && timer_wx->isActive() && qv::login::WxCodeGone(reply))
            Label5Click();
        return;
    }
    timer_wx->stop();
    pnl_wx->hide();
    EnterSystem();
}

void Tf_login::SpeedButton1Click()
{
    pnl_wx->hide();
    timer_wx->stop();
}

void Tf_login::Label7Click()
{
    // The two cards toggle but exclude each other: showing one always hides the other.
    img_wx->setVisible(!img_wx->isVisible());
    img_qq->hide();
    if (img_wx->isVisible())
        img_wx->raise();
}

void Tf_login::Label10Click()
{
    img_qq->setVisible(!img_qq->isVisible());
    img_wx->hide();
    if (img_qq->isVisible())
        img_qq->raise();
}

void Tf_login::img_wxClick()
{
    img_wx->hide();
    img_qq->hide();
}

bool Tf_login::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(ev);
        auto* w = static_cast<QWidget*>(obj);
        // Counting a click only on a release inside the widget, like a button, lets a press that
        // is dragged off the label cancel the click.
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
            if (obj == Label4)
                Label4Click();
            else if (obj == Label5)
                Label5Click();
            else if (obj == Label7)
                Label7Click();
            else if (obj == Label10)
                Label10Click();
            else if (obj == img_wx || obj == img_qq)
                img_wxClick();
        }
    }
    // Always passes the event on, so the filter only observes the labels' mouse events and never
    // consumes them.
    return QDialog::eventFilter(obj, ev);
}

bool ShowLoginDialog()
{
    // Checked before the dialog is built, so a program that is shutting down never shows it.
    if (qv::IsTerminating())
        return false;
    Tf_login dlg;
    return dlg.exec() == QDialog::Accepted;
}
