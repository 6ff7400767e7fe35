/*
 * Registers a new administrator account. The form checks the user name, password and confirmation
 * locally, then posts the register request without a token, since no one is signed in. On a
 * successful reply the typed user name is kept in RegisteredUser and the dialog is accepted, which
 * is the only way Execute returns a non-empty name. Any other reply leaves the dialog open with a
 * message and the save button enabled again.
 */
#include "shell/u_sys_reg.h"

#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include "app/msgbox.h"
#include "app/palette.h"
#include "controls/myspbutton.h"
#include "core/timeutil.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

using namespace qv::acct;

} // namespace

TF_sys_reg::TF_sys_reg(QWidget* parent)
    : TAccountDialog(parent)
{
    setObjectName("F_sys_reg");
    BuildForm();
}

void TF_sys_reg::BuildForm()
{
    SetupForm(U("账本管理员用户注册"), 617, 600);
    QWidget* client = clientArea();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    QWidget* g2 = FormGroup(client, "GroupBox2", QString(), QRect(8, 8, 600, 360));
    FormLabel(g2, "Label3", U("管理员用户名："), QRect(12, 2, 140, 34), right);
    edt_user = FormEdit(g2, "edt_user", QRect(159, 2, 425, 34), 30, U("仅限英文和数字，不能用汉字"));
    FormLabel(g2, "Label1", U("管理员密码："), QRect(12, 50, 140, 34), right);
    edt_pwd = FormEdit(g2, "edt_pwd", QRect(159, 50, 425, 34), 30, QString(), true);
    FormLabel(g2, "Label2", U("密码确认："), QRect(12, 99, 140, 34), right);
    edt_pwd2 = FormEdit(g2, "edt_pwd2", QRect(159, 99, 425, 34), 30, QString(), true);
    FormLabel(g2, "Label4", U("密保邮箱："), QRect(12, 150, 140, 34), right);
    edt_email = FormEdit(g2, "edt_email", QRect(159, 150, 425, 34), 60, U("忘记密码时可用该邮箱接收验证码"));
    btn_save = FormButton(g2, "btn_save", U("确定"), QRect(159, 208, 425, 44));
    connect(btn_save, &TMyspButton::clicked, this, &TF_sys_reg::btn_saveClick);

    // The box types letters in lower case, as user names are kept.
    connect(edt_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower != text) {
            // textEdited fires only for user edits, not for setText, so this handler does not
            // re-enter itself. The cursor is restored because setText moves it to the end. Typing
            // "B" into "a|c" gives "aBc", which is rewritten to "abc" with the cursor still after
            // the b.
            const int pos = edt_user->cursorPosition();
            edt_user->setText(lower);
            edt_user->setCursorPosition(pos);
        }
    });

    QWidget* g1 = FormGroup(client, "GroupBox1", U("注册说明"), QRect(8, 376, 600, 216));
    const char* notes[] = {
        "1、从这里注册的用户为账本的管理员超级账户。",
        "2、管理员登陆后可创建其它记账成员，为每个成员设置权限。",
        "3、账号在电脑端和手机端都可以登陆，数据自动同步。",
        "4、本软件是绿色软件，可以装在电脑、U盘，不限电脑登陆。",
        "5、填写管理员用户名不能是汉字。",
    };
    // Fixed tops for the five notes; only the third note (index 2) is drawn in the note red.
    const int tops[] = { 5, 38, 72, 104, 136 };
    for (int i = 0; i < 5; ++i) {
        QLabel* l = FormLabel(g1, "lab_note", U(notes[i]), QRect(12, tops[i], 576, 30));
        if (i == 2) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, qv::pal::NoteRed);
            l->setPalette(p);
        }
    }
    edt_user->setFocus();
}

QString TF_sys_reg::Execute(QWidget* parent)
{
    TF_sys_reg dlg(parent);
    // A dialog closed any other way returns empty, even if the user name box was filled.
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.RegisteredUser;
}

void TF_sys_reg::showEvent(QShowEvent* e)
{
    TAccountDialog::showEvent(e);
    // Only an application-initiated show centres the dialog; a spontaneous show coming from the
    // window system keeps the current position.
    if (!e->spontaneous())
        CentreOnScreen(this);
}

bool TF_sys_reg::HasNonAlnum(const QString& text)
{
    // Works on UTF-8 bytes, so any non-ASCII character yields bytes above 127 and is flagged;
    // "ab_12" fails on the underscore.
    for (unsigned char c : text.toUtf8()) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            return true;
    }
    return false;
}

FormCheck TF_sys_reg::CheckInput() const
{
    // Runs on the untrimmed name, so a leading or trailing blank is reported as a bad character
    // before the empty check. An empty name passes this check and is caught by the next one.
    if (HasNonAlnum(edt_user->text()))
        return { U("用户名仅限英文和字母,不能用汉字和特殊符号！！"), edt_user };
    if (Trimmed(edt_user->text()).isEmpty())
        return { U("请输入要注册的管理员用户名！！"), edt_user };
    if (Trimmed(edt_pwd->text()).isEmpty())
        return { U("请输入管理员密码！！"), edt_pwd };
    // Compares the raw texts, while the length checks below use trimmed ones.
    if (edt_pwd2->text() != edt_pwd->text())
        return { U("两次密码输入不一致，请重新输入！"), edt_pwd2 };
    if (TrimmedBytes(edt_user->text()) < kMinBytes)
        return { U("用户名太短啦，至少要有6位！"), edt_user };
    if (TrimmedBytes(edt_pwd->text()) < kMinBytes)
        return { U("密码，太短啦，至少要有6位！"), edt_pwd };
    return {};
}

QStringList TF_sys_reg::RequestLines() const
{
    // Only the password is trimmed; the user name and address go as typed. The address may be
    // empty, since CheckInput has no rule for it.
    return { "u=" + edt_user->text(), "p=" + Trimmed(edt_pwd->text()), "e=" + edt_email->text(), "ch=pc",
        "s=Xkuser.register", "t=" + QString::fromStdString(qv::ApiTimestamp()) };
}

void TF_sys_reg::btn_saveClick()
{
    if (!ReadyToSend(btn_save, CheckInput()))
        return;
    Send(RequestLines(), btn_save, [this](const QString& reply) { OnRegisterReply(reply); });
}

void TF_sys_reg::OnRegisterReply(const QString& reply)
{
    // Enabled again first, so every outcome, an unreadable reply included, leaves the button
    // usable.
    btn_save->setEnabled(true);
    const ReplyHead h = ReadReply(reply);
    if (!h.parsed) {
        qv::ShowInfo(this, U("注册请求失败：") + U("服务器返回的内容无法识别"));
        return;
    }
    if (h.ok()) {
        // Set before accept, so Execute can read it after exec returns.
        RegisteredUser = edt_user->text();
        qv::ShowInfo(this, U("新用户注册成功，请登录后体验软件"));
        accept();
        return;
    }
    qv::ShowInfo(this, h.msg.isEmpty() ? U("注册失败") : h.msg);
}
