#pragma once
// What the account dialogs (sign-up, password recovery, password and e-mail change, sub-accounts) share: the
// form look, labelled edits inside group boxes, the input-check result, reading a reply's head, and a
// dialog base that keeps Esc and Enter from closing it and stays open while a request it sent is unanswered.
#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>

#include "core/json.h"
#include "net/xhttp.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class TMyspButton;
class TMyxTitle;

namespace qv::acct {

// Minimum length of user names and passwords, in bytes of the trimmed UTF-8 text.
inline constexpr int kMinBytes = 6;

// The text with blanks and control characters removed from both ends (as the checks and requests trim).
QString Trimmed(const QString& text);
// Bytes of the trimmed UTF-8 text: two Chinese characters count 6.
int TrimmedBytes(const QString& text);
bool IsValidEmail(const QString& text);
// "邮箱格式不正确" with two example addresses.
QString EmailFormatMessage();

// The first failing input check: its message and the control to focus.
struct FormCheck
{
    QString message; // empty: every check passed
    QWidget* focus = nullptr;
    bool ok() const { return message.isEmpty(); }
};

// "ret" and "msg" of a reply text; `parsed` false when it is not a JSON object.
struct ReplyHead
{
    bool parsed = false;
    QString ret;
    QString msg;
    qv::Json root;
    bool ok() const { return ret == "200"; }
};
ReplyHead ReadReply(const QString& text);

// Posts with the loading indicator; false when the request layer dropped it as a repeat of the request just
// sent (no reply will come).
bool Post(QObject* context, const QStringList& params, TReplyEvent onReply);

// Builders of the forms' controls: fixed places as the forms are laid out, "微软雅黑" 20 px.
QFont FormFont(int px = 20, bool bold = false);
QLabel* FormLabel(QWidget* parent, const char* name, const QString& text, const QRect& geo,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
QLineEdit* FormEdit(QWidget* parent, const char* name, const QRect& geo, int maxLength, const QString& hint = QString(),
    bool password = false);
TMyspButton* FormButton(QWidget* parent, const char* name, const QString& text, const QRect& geo);
// A group box at `geo`; its controls go into the returned inner widget, whose (0, 0) is the top left below
// the caption.
QWidget* FormGroup(
    QWidget* parent, const char* name, const QString& caption, const QRect& geo, QGroupBox** box = nullptr);

// Centres `w` on the screen it is on, or on `over` when given.
void CentreOnScreen(QWidget* w);
void CentreOver(QWidget* w, const QWidget* over);

} // namespace qv::acct

// The base of the account dialogs.
class TAccountDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TAccountDialog(QWidget* parent = nullptr);

    TMyxTitle* title() const { return m_title; }
    QWidget* clientArea() const;
    // Requests whose replies are awaited; the dialog does not close while there are any.
    int busy() const { return m_busy; }

public slots:
    void reject() override;

public:
    // Fitted to the screen and centred over its owner's window before it is first shown: a window manager
    // may place a dialog with an owner itself when the program moves it only once it exists.
    void setVisible(bool visible) override;

protected:
    // Title bar of the standard set-up with drop shadow, the client area `w` x `h` in the dialog colour.
    void SetupForm(const QString& caption, int w, int h);
    // Posts `params`; `onReply` runs only while the dialog lives. While it is awaited the dialog counts as
    // busy and `hold` (when given) stays disabled. False when nothing was sent (a repeat just dropped).
    bool Send(const QStringList& params, QWidget* hold, std::function<void(const QString&)> onReply);
    // Whether a press of `button` may send: not while a request holds it, and only once `check` passed (a
    // failed check shows its message and focuses its control).
    bool ReadyToSend(const QWidget* button, const qv::acct::FormCheck& check);
    void keyPressEvent(QKeyEvent* e) override;

private:
    TMyxTitle* m_title = nullptr;
    int m_busy = 0;
};
