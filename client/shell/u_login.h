#pragma once
// The login dialog: artwork on the left; on the right the user name and password, "记住密码", the login and
// sign-up buttons and the contact pictures. A successful login fills the signed-in state, shows the main
// window and closes the dialog with OK.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class TMyspButton;
class TMyxTitle;

class Tf_login : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_login(QWidget* parent = nullptr);

    TMyxTitle* title() const { return m_title; }

    QLineEdit* s_user = nullptr;
    QLineEdit* s_pwd = nullptr;
    QCheckBox* ck_ispwd = nullptr;
    QLabel* Label4 = nullptr; // 找回密码>
    TMyspButton* btn_save = nullptr;
    TMyspButton* fclose = nullptr; // 新用户注册
    QLabel* Label7 = nullptr; // 微信客服
    QLabel* Label10 = nullptr; // QQ客服
    QLabel* img_wx = nullptr;
    QLabel* img_qq = nullptr;

    // Sign-in with a QR code: the link, the panel over the login fields with the code, and its poll.
    QLabel* Label5 = nullptr; // 微信扫码登录>
    QWidget* pnl_wx = nullptr;
    QLabel* img_qr = nullptr;
    TMyspButton* SpeedButton1 = nullptr; // closes pnl_wx
    QTimer* timer_wx = nullptr; // the poll; tests shorten its interval
    QString WxXid;
    int WxPollCount = 0;

    void Label5Click();
    void OnWxQrReply(const QString& reply);
    void timer_wxTimer();
    // `polledXid`: the code the poll asked about; a reply saying it is gone brings a new code when it is
    // still the one shown.
    void OnWxLoginReply(const QString& reply, const QString& polledXid = QString());
    void SpeedButton1Click();

    void btn_saveClick();
    void fcloseClick();
    void Label4Click();
    void Label7Click();
    void Label10Click();
    void img_wxClick();
    // The reply of "s=Xkuser.login"; public so tests can feed reply texts.
    void OnLoginReply(const QString& reply);
    // A sign-in answered "busy" (staff signing in together) is sent again by itself this many times, after a
    // random wait between these two (ms; tests shorten them), before its message is shown.
    static constexpr int kBusyRetries = 2;
    int BusyRetryMinMs = 1000;
    int BusyRetryMaxMs = 2000;
    // The common end of both login ways.
    void EnterSystem();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void BuildControls();
    void BuildWxPanel(QWidget* right);
    void FormShow();
    // Sends "s=Xkuser.login" with the texts of the last click.
    void SendLogin();

    TMyxTitle* m_title = nullptr;
    bool m_shownOnce = false;
    QString m_sentUser, m_sentPwd;
    int m_busyRetries = 0;
};

// Runs the login dialog modally; true when the user signed in. False at once when the program is already
// terminating (a second copy).
bool ShowLoginDialog();
