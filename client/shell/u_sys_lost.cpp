/*
 * Lets a ledger administrator request a password reset: username and recovery-email fields with
 * one button, above a group of fixed notes. The button runs CheckInput through ReadyToSend and
 * then sends the reset request with btn_ok1 passed to Send. The reply re-enables the button. It
 * then either closes the dialog after a success notice or shows the server's message.
 */
#include "shell/u_sys_lost.h"

#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include "app/msgbox.h"
#include "controls/myspbutton.h"
#include "core/timeutil.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

using namespace qv::acct;

} // namespace

TF_sys_lost::TF_sys_lost(QWidget* parent)
    : TAccountDialog(parent)
{
    setObjectName("F_sys_lost");
    BuildForm();
}

void TF_sys_lost::BuildForm()
{
    SetupForm(U("找回管理员密码"), 592, 529);
    QWidget* client = clientArea();

    QWidget* g2 = FormGroup(client, "GroupBox2", QString(), QRect(16, 4, 560, 260));
    FormLabel(g2, "Label3", U("登陆用户名："), QRect(16, 16, 128, 36), Qt::AlignCenter);
    edt_user = FormEdit(g2, "edt_user", QRect(144, 16, 400, 36), 50, U("请输入用户名"));
    FormLabel(g2, "Label4", U("密保邮箱："), QRect(16, 72, 128, 36), Qt::AlignCenter);
    edt_email = FormEdit(g2, "edt_email", QRect(144, 72, 400, 36), 60, U("请输入密保邮箱"));
    btn_ok1 = FormButton(g2, "btn_ok1", U("确定"), QRect(144, 126, 400, 40));
    connect(btn_ok1, &TMyspButton::clicked, this, &TF_sys_lost::btn_ok1Click);

    QWidget* g1 = FormGroup(client, "GroupBox1", U("温馨提示"), QRect(16, 280, 560, 232));
    struct Note
    {
        const char* text;
        int top;
        int height;
    } notes[] = {
        { "1、此功能仅供账本管理员找回密码。", 5, 30 },
        { "2、记账成员的密码，可以通过账本管理员进行修改。", 42, 30 },
        { "3、找回密码成功后，会自动发送到注册时你填的密保邮箱。", 77, 30 },
        { "4、新密码为8位数字，收到后请尽快登录并修改为自己的密码。", 114, 60 },
    };
    for (const Note& n : notes) {
        QLabel* l = FormLabel(g1, "lab_note", U(n.text), QRect(8, n.top, 544, n.height), Qt::AlignLeft | Qt::AlignTop);
        // Only the 60 px note wraps; each of the others fits one 30 px line.
        l->setWordWrap(n.height > 30);
    }
    // Focus is set before the dialog is shown, so typing starts in the username field.
    edt_user->setFocus();
}

void TF_sys_lost::Execute(QWidget* parent)
{
    TF_sys_lost dlg(parent);
    dlg.exec();
}

void TF_sys_lost::showEvent(QShowEvent* e)
{
    TAccountDialog::showEvent(e);
    // Centred on the screen at each non-spontaneous show, rather than over the main form.
    if (!e->spontaneous())
        CentreOnScreen(this);
}

FormCheck TF_sys_lost::CheckInput() const
{
    // The first failing check wins and names its field: empty username, then too short, then empty
    // email, then bad email format.
    if (Trimmed(edt_user->text()).isEmpty())
        return { U("请填写登陆用户名"), edt_user };
    if (TrimmedBytes(edt_user->text()) < kMinBytes)
        return { U("用户名太短啦，至少要有6位！"), edt_user };
    if (Trimmed(edt_email->text()).isEmpty())
        return { U("请填写密保邮箱！"), edt_email };
    if (!IsValidEmail(Trimmed(edt_email->text())))
        return { EmailFormatMessage(), edt_email };
    return {};
}

QStringList TF_sys_lost::RequestLines() const
{
    // Unlike the member dialog's requests, this one carries only a timestamp and no token.
    return { "s=Xkuser.resetPwd", "u=" + edt_user->text(), "e=" + edt_email->text(),
        "t=" + QString::fromStdString(qv::ApiTimestamp()) };
}

void TF_sys_lost::btn_ok1Click()
{
    if (!ReadyToSend(btn_ok1, CheckInput()))
        return;
    Send(RequestLines(), btn_ok1, [this](const QString& reply) { OnResetPwdReply(reply); });
}

void TF_sys_lost::OnResetPwdReply(const QString& reply)
{
    // Re-enabled before either branch, so the button works again after a failure.
    btn_ok1->setEnabled(true);
    const ReplyHead h = ReadReply(reply);
    if (h.ok()) {
        qv::ShowInfo(this, U("密码重置成功，新密码已发送到您的密保邮箱，请登录邮箱查收"));
        // The dialog closes once the success notice has been dismissed.
        accept();
        return;
    }
    qv::ShowInfo(this, h.msg.isEmpty() ? U("重置失败") : h.msg);
}
