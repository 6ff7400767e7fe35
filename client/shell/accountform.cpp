/*
 * Builds the shared pieces of the account dialogs. The helpers in qv::acct trim and measure input,
 * read a reply's "ret" and "msg", and create fixed-place controls in the form font. TAccountDialog
 * is the base that ties them together. A dialog calls SetupForm once to get its title bar and
 * client area, then fills that area with controls made by FormGroup, FormEdit, FormLabel and
 * FormButton. On a button press it calls ReadyToSend with a FormCheck and then Send. Send counts
 * the request in m_busy until its reply comes or the send is dropped, and reject refuses to close
 * while that count is above zero.
 */
#include "shell/accountform.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "core/text.h"
#include "net/posttracked.h"

namespace qv::acct {

namespace {

// Height of a group box's caption band above the place its controls are laid out from; a box without a
// caption keeps only its frame line.
constexpr int kCaptionBand = 22;
constexpr int kFrameBand = 2;

} // namespace

QString Trimmed(const QString& text)
{
    return QString::fromStdString(qv::TrimCtl(text.toStdString()));
}

int TrimmedBytes(const QString& text)
{
    return static_cast<int>(qv::Utf8ByteLength(qv::TrimCtl(text.toStdString())));
}

bool IsValidEmail(const QString& text)
{
    return qv::IsValidEmail(text.toStdString());
}

QString EmailFormatMessage()
{
    return QString::fromUtf8("邮箱格式不正确（例：zhangsan@163.com 或 12345678@qq.com）");
}

ReplyHead ReadReply(const QString& text)
{
    ReplyHead h;
    // A text that fails to parse, or parses to something other than an object, leaves `parsed`
    // false and `root` an empty object, so callers reading members of `root` find none instead of
    // meeting a null or an array; `ret` stays empty, so ok() is false.
    if (!qv::ParseJson(text.toStdString(), h.root) || !h.root.is_object()) {
        h.root = qv::Json::object();
        return h;
    }
    h.parsed = true;
    h.ret = QString::fromStdString(qv::JsonStr(h.root, "ret"));
    h.msg = QString::fromStdString(qv::JsonStr(h.root, "msg"));
    return h;
}

bool Post(QObject* context, const QStringList& params, TReplyEvent onReply)
{
    // Send relies on the result: false means the reply callback will never run, so the caller must
    // undo its own busy state.
    return qv::PostTracked(context, params, std::move(onReply));
}

QFont FormFont(int px, bool bold)
{
    QFont f(QString::fromUtf8("微软雅黑"));
    // Pixel size rather than point size, so the text fits the fixed pixel geometries the forms are
    // laid out with.
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* FormLabel(QWidget* parent, const char* name, const QString& text, const QRect& geo, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geo);
    l->setAlignment(align);
    // Set on each control: a group box with a style sheet does not hand its font down.
    l->setFont(FormFont(20));
    return l;
}

QLineEdit* FormEdit(
    QWidget* parent, const char* name, const QRect& geo, int maxLength, const QString& hint, bool password)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geo);
    // The limit counts characters, not the UTF-8 bytes that the input checks count.
    e->setMaxLength(maxLength);
    e->setFont(FormFont(18));
    e->setPlaceholderText(hint);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    // 42: passwords show as "*".
    e->setStyleSheet(QString("QLineEdit { background: #FFFFFF; border: 1px solid #C8CDD7; border-radius: 3px;"
                             " padding: 0 6px; color: %1; lineedit-password-character: 42; }"
                             "QLineEdit:focus { border: 1px solid %2; }")
                         .arg(qv::pal::FormText.name(), qv::pal::TitleBand.name()));
    // Under a parent that has a style sheet the edit's own sheet is taken without a style change, and the
    // edit reads its password character only on one, from the rules it has once polished.
    e->ensurePolished();
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(e, &styleChange);
    return e;
}

TMyspButton* FormButton(QWidget* parent, const char* name, const QString& text, const QRect& geo)
{
    TMyspButton* b = TMyspButton::MakeNormal(text, parent);
    b->setObjectName(name);
    b->setGeometry(geo);
    b->setFont(FormFont(20));
    return b;
}

QWidget* FormGroup(QWidget* parent, const char* name, const QString& caption, const QRect& geo, QGroupBox** box)
{
    auto* gb = new QGroupBox(caption, parent);
    gb->setObjectName(name);
    gb->setFont(FormFont(20));
    gb->setGeometry(geo);
    // The selector names the box by object name, so the sheet styles this box only and not group
    // boxes nested inside it. The title is drawn in the margin and straddles the border line,
    // which is why a captioned box has a margin-top of 11, half the caption band; a box without a
    // caption has 0.
    gb->setStyleSheet(QString("QGroupBox#%1 { border: 1px solid #C8CDD7; border-radius: 4px; margin-top: %2px; }"
                              "QGroupBox#%1::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }")
                          .arg(QString::fromLatin1(name))
                          .arg(caption.isEmpty() ? 0 : kCaptionBand / 2));
    const int top = caption.isEmpty() ? kFrameBand : kCaptionBand;
    auto* inner = new QWidget(gb);
    inner->setObjectName(QString::fromLatin1(name) + "_client");
    // For example, a captioned box of 300 x 200 gets an inner widget at (2, 22) sized 296 x 176;
    // without a caption it sits at (2, 2) sized 296 x 196.
    inner->setGeometry(2, top, geo.width() - 4, geo.height() - top - 2);
    if (box)
        *box = gb;
    return inner;
}

void CentreOnScreen(QWidget* w)
{
    qv::CentreForm(w);
}

void CentreOver(QWidget* w, const QWidget* over)
{
    // A missing or hidden owner gives no geometry worth centring on, so the dialog falls back to
    // the screen.
    if (!over || !over->isVisible()) {
        CentreOnScreen(w);
        return;
    }
    qv::CentreForm(w, qv::OuterGeometry(over));
}

} // namespace qv::acct

TAccountDialog::TAccountDialog(QWidget* parent)
    : QDialog(parent)
{
    // This font is the dialog's own. Controls made by the Form* helpers set theirs themselves,
    // because group boxes with style sheets do not pass a font down.
    setFont(qv::acct::FormFont(20));
}

void TAccountDialog::setVisible(bool visible)
{
    // Acts only on the step from hidden to shown: showing a dialog that is already visible does
    // not move it, and hiding does nothing here. The dialog is fitted before it is centred, so the
    // centring uses the final size.
    if (visible && !isVisible()) {
        qv::FitToScreen(this);
        // window() centres the dialog over the owner's top-level window rather than over whatever
        // widget is its direct parent.
        qv::acct::CentreOver(this, parentWidget() ? parentWidget()->window() : nullptr);
    }
    QDialog::setVisible(visible);
}

QWidget* TAccountDialog::clientArea() const
{
    // Stays null until SetupForm has run.
    return m_title ? m_title->clientArea() : nullptr;
}

void TAccountDialog::SetupForm(const QString& caption, int w, int h)
{
    setWindowTitle(caption);
    qv::AddDropShadow(this);
    m_title = SetupStandardTitle(this);
    m_title->setFixedClientSize(w, h);
    QWidget* client = m_title->clientArea();
    // Without auto-fill, the Window colour set in the palette below would not be painted behind
    // the controls.
    client->setAutoFillBackground(true);
    QPalette p = client->palette();
    p.setColor(QPalette::Window, qv::pal::DialogBack);
    p.setColor(QPalette::WindowText, qv::pal::FormText);
    client->setPalette(p);
}

bool TAccountDialog::ReadyToSend(const QWidget* button, const qv::acct::FormCheck& check)
{
    // A disabled button, which is how Send leaves its `hold` control while a reply is awaited,
    // ignores the press silently.
    if (!button->isEnabled())
        return false;
    if (!check.ok()) {
        qv::ShowInfo(this, check.message);
        // A failed check must carry a non-null `focus`, since it is dereferenced here without a
        // test.
        check.focus->setFocus();
        return false;
    }
    return true;
}

bool TAccountDialog::Send(const QStringList& params, QWidget* hold, std::function<void(const QString&)> onReply)
{
    // The count goes up before posting, so reject() already refuses while the request is being
    // handed over. `done` brings it down once, either from the reply or below when nothing was
    // sent.
    ++m_busy;
    if (hold)
        hold->setEnabled(false);
    QPointer<TAccountDialog> self(this);
    QPointer<QWidget> held(hold);
    // `done` tests both guarded pointers, so a dialog or held widget destroyed before the reply is
    // left untouched.
    auto done = [self, held] {
        if (!self)
            return;
        --self->m_busy;
        if (held)
            held->setEnabled(true);
    };
    const bool sent = qv::acct::Post(this, params, [done, onReply = std::move(onReply)](const QString& reply) {
        // `done` runs before onReply so the count is down and the control enabled first; otherwise
        // an onReply that closes the dialog would be refused by reject().
        done();
        onReply(reply);
    });
    // A dropped repeat brings no reply, so the count and the held control are restored here;
    // without this the dialog could never close again.
    if (!sent)
        done();
    return sent;
}

void TAccountDialog::reject()
{
    // A request in flight keeps the dialog open: its answer (an account made, a password changed) is shown.
    if (m_busy > 0)
        return;
    QDialog::reject();
}

void TAccountDialog::keyPressEvent(QKeyEvent* e)
{
    // Neither Esc nor Enter closes an account dialog or presses a button.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Accepting the event keeps it from QDialog's handler, which would reject the dialog on
        // Esc and press the default button on Enter.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
