/*
 * Lets the signed-in administrator change either the account password or the recovery e-mail
 * address, each checked locally and sent as its own request. Each button runs its Check method,
 * and only when that passes does it send the matching Lines list through Send. Send's reply
 * callback decides what the dialog shows. A changed password closes the dialog with accept. A
 * changed address updates the shared session record's Email, clears the confirming password and
 * leaves the dialog open.
 */
#include "shell/u_sys_pwd.h"

#include <QLabel>
#include <QLineEdit>

#include "app/msgbox.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "core/timeutil.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

using namespace qv::acct;

} // namespace

TF_sys_pwd::TF_sys_pwd(QWidget* parent)
    : TAccountDialog(parent)
{
    setObjectName("F_sys_pwd");
    BuildForm();
    qv::CentreOnMainForm(this);
    // Without a session record the address box stays empty, and CheckEmail will then ask for an
    // address.
    if (const Tsysmain* s = sysmain())
        edt_email->setText(s->Email);
}

void TF_sys_pwd::BuildForm()
{
    SetupForm(U("管理员密码和密保邮箱修改"), 530, 594);
    QWidget* client = clientArea();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    QWidget* g1 = FormGroup(client, "GroupBox1", U("密码修改"), QRect(16, 16, 496, 296));
    FormLabel(g1, "Label3", U("原密码确认："), QRect(24, 16, 124, 34), right);
    edt_sys_pwdold = FormEdit(g1, "edt_sys_pwdold", QRect(152, 16, 312, 34), 30, QString(), true);
    FormLabel(g1, "Label1", U("设置新密码："), QRect(24, 73, 124, 35), right);
    edt_sys_pwd1 = FormEdit(g1, "edt_sys_pwd1", QRect(152, 73, 312, 35), 30, QString(), true);
    FormLabel(g1, "Label2", U("新密码确认："), QRect(24, 136, 124, 35), right);
    edt_sys_pwd2 = FormEdit(g1, "edt_sys_pwd2", QRect(152, 134, 312, 35), 30, QString(), true);
    btn_ok1 = FormButton(g1, "btn_ok1", U("保存密码"), QRect(24, 200, 440, 38));
    connect(btn_ok1, &TMyspButton::clicked, this, &TF_sys_pwd::btn_ok1Click);

    QWidget* g2 = FormGroup(client, "GroupBox2", U("密保邮箱修改"), QRect(16, 336, 496, 219));
    FormLabel(g2, "Label5", U("密码确认："), QRect(32, 16, 116, 34), right);
    edt_sys_pwdold1 = FormEdit(g2, "edt_sys_pwdold1", QRect(152, 16, 312, 34), 30, QString(), true);
    FormLabel(g2, "Label4", U("密保邮箱："), QRect(32, 62, 116, 35), right);
    edt_email = FormEdit(g2, "edt_email", QRect(152, 62, 312, 35), 60, U("忘记密码时可用该邮箱接收验证码"));
    btn_email = FormButton(g2, "btn_email", U("保存邮箱"), QRect(24, 128, 440, 35));
    connect(btn_email, &TMyspButton::clicked, this, &TF_sys_pwd::btn_emailClick);
    edt_sys_pwdold->setFocus();
}

void TF_sys_pwd::Execute(QWidget* parent)
{
    TF_sys_pwd dlg(parent);
    dlg.exec();
}

// Returns the first failing check with its message and the box to focus, or an empty FormCheck
// when all pass. Lengths are measured on trimmed text, but the confirmation compares the raw
// texts, so "abcdef " and "abcdef" count as different.
FormCheck TF_sys_pwd::CheckPassword() const
{
    if (TrimmedBytes(edt_sys_pwdold->text()) < kMinBytes)
        return { U("原密码太短啦，至少要有6位！"), edt_sys_pwdold };
    // Checked before the length, so a blank new password gets its own message rather than the
    // too-short one.
    if (Trimmed(edt_sys_pwd1->text()).isEmpty())
        return { U("新密码不能为空！"), edt_sys_pwd1 };
    if (TrimmedBytes(edt_sys_pwd1->text()) < kMinBytes)
        return { U("新密码，太短啦，至少要有6位！"), edt_sys_pwd1 };
    if (edt_sys_pwd2->text() != edt_sys_pwd1->text())
        return { U("两次密码输入不一致，请重新输入！"), edt_sys_pwd2 };
    return {};
}

FormCheck TF_sys_pwd::CheckEmail() const
{
    const QString email = Trimmed(edt_email->text());
    if (email.isEmpty())
        return { U("请填写密保邮箱！"), edt_email };
    if (!IsValidEmail(email))
        return { EmailFormatMessage(), edt_email };
    // The password is checked after the address, so a bad address is reported first even when the
    // password is also missing.
    if (TrimmedBytes(edt_sys_pwdold1->text()) < kMinBytes)
        return { U("请输入登录密码(至少6位)！"), edt_sys_pwdold1 };
    return {};
}

QStringList TF_sys_pwd::PasswordLines() const
{
    // Both passwords go as typed, untrimmed, which matches what the confirmation compared.
    return { "s=Xkuser.changePwd", "old_pwd=" + edt_sys_pwdold->text(), "new_pwd=" + edt_sys_pwd1->text(),
        ApiTokenParam(), ApiTimeParam() };
}

QStringList TF_sys_pwd::EmailLines() const
{
    // The address is sent trimmed, as CheckEmail validated it; the confirming password is not
    // trimmed.
    return { "s=Xkuser.setEmail", "e=" + Trimmed(edt_email->text()), "old_pwd=" + edt_sys_pwdold1->text(),
        ApiTokenParam(), ApiTimeParam() };
}

void TF_sys_pwd::btn_ok1Click()
{
    if (!ReadyToSend(btn_ok1, CheckPassword()))
        return;
    // Held until the reply: a second click would send the old password again after it was changed.
    Send(PasswordLines(), btn_ok1, [this](const QString& reply) { OnChangePwdReply(reply); });
}

void TF_sys_pwd::OnChangePwdReply(const QString& reply)
{
    const ReplyHead h = ReadReply(reply);
    if (h.ok()) {
        // The program goes on with its session; the server ends only the other sessions of the account.
        qv::ShowInfo(this, U("密码修改成功，请重新登录"));
        accept();
        return;
    }
    // A failed change keeps the dialog open with the typed passwords, so the user can correct them
    // and retry. The server's message is preferred over the generic one.
    qv::ShowInfo(this, h.msg.isEmpty() ? U("修改失败") : h.msg);
}

void TF_sys_pwd::btn_emailClick()
{
    if (!ReadyToSend(btn_email, CheckEmail()))
        return;
    Send(EmailLines(), btn_email, [this](const QString& reply) { OnSetEmailReply(reply); });
}

void TF_sys_pwd::OnSetEmailReply(const QString& reply)
{
    const ReplyHead h = ReadReply(reply);
    // An unreadable reply gets its own message, separate from a refusal by the server.
    if (!h.parsed) {
        qv::ShowInfo(this, U("修改邮箱异常，有问题请联系客服") + "\r" + U("服务器返回的内容无法识别"));
        return;
    }
    if (!h.ok()) {
        qv::ShowInfo(this, h.msg.isEmpty() ? U("修改邮箱失败") : h.msg);
        return;
    }
    const QString typed = Trimmed(edt_email->text());
    QString email = typed;
    // The server's data.email is stored when the reply carries a data object; otherwise the
    // trimmed typed address is kept.
    auto data = h.root.find("data");
    if (data != h.root.end() && data->is_object())
        email = QString::fromStdString(qv::JsonStr(*data, "email", typed.toStdString()));
    // Updating the shared session record makes a later opening of this dialog prefill the new
    // address.
    if (Tsysmain* s = sysmain())
        s->Email = email;
    qv::ShowInfo(this, U("密保邮箱修改成功"));
    // Cleared so the next address change needs the password typed again; the dialog stays open for
    // a password change.
    edt_sys_pwdold1->clear();
}
