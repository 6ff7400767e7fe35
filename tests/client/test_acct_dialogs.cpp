// Sign-up, password recovery and the password and e-mail change against a scripted server: the input
// checks in their order with the control each focuses, the request lines, the send held until its reply
// (no second request, no closing meanwhile), the reply handling, and how the shell's hooks open them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "shell/shellwiring.h"
#include "shell/u_sys_lost.h"
#include "shell/u_sys_pwd.h"
#include "shell/u_sys_reg.h"
#include "support/fakeapi.h"

namespace {

using qv::Json;
using qvt::ApiRequest;
using qvt::Fail;
using qvt::Ok;

// The hooks as the program installs them, taken before any test replaces them.
const qv::shell::DialogHooks kBuiltInHooks = qv::shell::Dialogs();

// Builds the QString from UTF-8 bytes, so that Chinese literals compare as text against the
// dialogs' messages.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The expected request field names, in the order the request line must carry them;
// ApiRequest::names() is compared with this list as a whole.
std::vector<std::string> Names(std::initializer_list<const char*> n)
{
    return std::vector<std::string>(n.begin(), n.end());
}

// A fake server and a session pointed at it. The session is declared after the fake server because
// its initializer reads api.url(), and members are built in declaration order.
struct Api
{
    qvt::FakeApi api;
    qvt::FakeSession session { api.url() };
    // Waits until at least n requests for the action have arrived and no HTTP worker is still
    // running, so that the reply has been handled as well.
    bool Await(const std::string& action, size_t n = 1)
    {
        return qvt::WaitFor([&] { return api.count(action) >= n && xhttp::ActiveWorkers() == 0; });
    }
    // Waits for n messages shown through the session, with the workers idle. The tests use this as
    // the sign that a reply handler has finished.
    bool AwaitMessages(int n = 1)
    {
        return qvt::WaitFor([&] { return session.messages.size() >= n && xhttp::ActiveWorkers() == 0; });
    }
};

// Runs `inspect` on the modal dialog the next call opens, then closes that dialog.
void OnNextModal(std::function<void(QWidget*)> inspect)
{
    // Queued with a zero delay so that it runs inside the modal loop of the call that follows.
    // That call blocks until the dialog closes, so the inspection must be scheduled before it.
    QTimer::singleShot(0, [inspect] {
        QWidget* w = nullptr;
        // Polls for up to 5000 ms. If no modal appears, w stays null and inspect receives nullptr,
        // which the caller's lambda handles.
        qvt::WaitFor([&] { return (w = QApplication::activeModalWidget()) != nullptr; }, 5000);
        inspect(w);
        // Only a QDialog is rejected here; rejecting it ends the blocked call.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
}

} // namespace

// Empty text is not flagged, and plain ASCII letters and digits are not flagged. Any other
// character is flagged, whether a blank, a tab, an underscore, a dot or a Chinese character.
TEST(AcctSignUp, HasNonAlnum)
{
    const struct
    {
        const char* text;
        bool expected;
    } cases[] = { { "", false }, { "abcXYZ019", false }, { "ab c", true }, { "张三", true }, { "ab_c", true },
        { "ab.c", true }, { " ", true }, { "abc\t", true } };
    for (const auto& c : cases)
        EXPECT_EQ(TF_sys_reg::HasNonAlnum(U(c.text)), c.expected) << c.text;
}

TEST(AcctSignUp, ChecksInTheirOrder)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    TF_sys_reg d;
    // The order is: the character rule, an empty name, an empty password (blanks only count as
    // empty), the mismatch (compared untrimmed, so "secret1 " differs from "secret1"), the name
    // length, then the password length after trimming. For example, " 12345 " trims to 5. The last
    // case passes because the length counts UTF-8 bytes: two Chinese characters are 2 × 3 = 6.
    struct Case
    {
        const char* user;
        const char* pwd;
        const char* pwd2;
        const char* message; // nullptr: passes
        // A pointer to a member, resolved with d.*c.focus against the same dialog that is checked.
        QLineEdit* TF_sys_reg::*focus;
    } cases[] = {
        // The character rule comes before the empty and length checks.
        { "ab c", "", "", "用户名仅限英文和字母,不能用汉字和特殊符号！！", &TF_sys_reg::edt_user },
        { "张三丰", "", "", "用户名仅限英文和字母,不能用汉字和特殊符号！！", &TF_sys_reg::edt_user },
        { "", "secret1", "secret1", "请输入要注册的管理员用户名！！", &TF_sys_reg::edt_user },
        { "abcde", "  ", "  ", "请输入管理员密码！！", &TF_sys_reg::edt_pwd },
        { "abcde", "secret1 ", "secret1", "两次密码输入不一致，请重新输入！", &TF_sys_reg::edt_pwd2 },
        { "abcde", "secret1", "secret1", "用户名太短啦，至少要有6位！", &TF_sys_reg::edt_user },
        { "abcdef", " 12345 ", " 12345 ", "密码，太短啦，至少要有6位！", &TF_sys_reg::edt_pwd },
        { "abcdef", "123456", "123456", nullptr, nullptr }, { "abcdef", "密码", "密码", nullptr, nullptr }, // 6 bytes
    };
    // One dialog serves every case. Each case sets all three boxes, so no earlier entry leaks into
    // the next check.
    for (const Case& c : cases) {
        d.edt_user->setText(U(c.user));
        d.edt_pwd->setText(U(c.pwd));
        d.edt_pwd2->setText(U(c.pwd2));
        const qv::acct::FormCheck r = d.CheckInput();
        // A passing case checks only ok(); its message and focus are not compared.
        if (!c.message) {
            EXPECT_TRUE(r.ok()) << c.user << " " << r.message.toStdString();
            continue;
        }
        EXPECT_EQ(r.message, U(c.message)) << c.user;
        EXPECT_EQ(r.focus, d.*c.focus) << c.user;
    }
}

TEST(AcctSignUp, TypedLettersBecomeLowerCase)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    TF_sys_reg d;
    d.show();
    // keyClicks sends real key events, so the box's own lower-casing applies; digits pass
    // unchanged.
    QTest::keyClicks(d.edt_user, "NewBoss7");
    EXPECT_EQ(d.edt_user->text(), "newboss7");
    // Inserting in the middle must leave the cursor just after the new letter (3 → 4) rather than
    // at the end, even though the text is rewritten in lower case.
    d.edt_user->setCursorPosition(3);
    QTest::keyClicks(d.edt_user, "X");
    EXPECT_EQ(d.edt_user->text(), "newxboss7");
    EXPECT_EQ(d.edt_user->cursorPosition(), 4);
}

TEST(AcctSignUp, SendsHoldsAndTakesTheName)
{
    Api t;
    // hold makes the fake server keep the request until release, while the scripted reply waits to
    // be delivered.
    t.api.hold("Xkuser.register");
    t.api.reply("Xkuser.register", Ok(Json::object(), "注册成功"));
    TF_sys_reg d;
    d.show();
    d.edt_user->setText("newboss7");
    d.edt_pwd->setText(" secret123 ");
    d.edt_pwd2->setText(" secret123 ");
    d.edt_email->setText(" me@mail.cn ");
    d.btn_saveClick();
    // Waiting for the held request proves the send has reached the server before the held state is
    // checked.
    ASSERT_TRUE(qvt::WaitFor([&] { return t.api.heldCount() == 1; }));
    EXPECT_FALSE(d.btn_save->isEnabled());
    // While the reply is pending, both this click and the reject below must be ignored: only one
    // request is sent and the dialog stays open.
    d.btn_saveClick();
    d.reject(); // the title bar's close while the sign-up is unanswered
    EXPECT_TRUE(d.isVisible());
    // Releases the held request with index 0, which lets its scripted reply through.
    t.api.release(0);
    ASSERT_TRUE(t.AwaitMessages());
    const std::vector<ApiRequest> sent = t.api.requests("Xkuser.register");
    ASSERT_EQ(sent.size(), 1u);
    // The password is trimmed, but the e-mail is sent with its blanks. The shown message is the
    // dialog's own, not the server's "msg".
    EXPECT_EQ(sent[0].names(), Names({ "u", "p", "e", "ch", "s", "t", "sign" }));
    EXPECT_EQ(sent[0].value("p"), "secret123");
    EXPECT_EQ(sent[0].value("e"), " me@mail.cn ");
    EXPECT_EQ(sent[0].value("ch"), "pc");
    EXPECT_EQ(t.session.messages, QStringList { U("新用户注册成功，请登录后体验软件") });
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.RegisteredUser, "newboss7");
}

TEST(AcctSignUp, RefusalsKeepTheDialogOpen)
{
    Api t;
    TF_sys_reg d;
    d.show();
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { Fail("用户名已存在，请换一个"), "用户名已存在，请换一个" },
        { R"({"ret":500,"data":{}})", "注册失败" },
        { "not json", "注册请求失败：服务器返回的内容无法识别" },
    };
    for (const auto& c : cases) {
        t.session.messages.clear();
        // The handler is fed directly, without a request. A refusal shows the server's msg, a
        // reply without one shows the fixed fallback, and unparseable text shows a prefix plus a
        // description. Every case leaves the dialog open, the button on and no user recorded.
        d.OnRegisterReply(QString::fromStdString(c.reply));
        EXPECT_EQ(t.session.messages, QStringList { U(c.message) });
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.btn_save->isEnabled());
        EXPECT_TRUE(d.RegisteredUser.isEmpty());
    }
}

TEST(AcctRecovery, ChecksInTheirOrder)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    TF_sys_lost d;
    struct Case
    {
        const char* user;
        const char* email;
        const char* message;
        QLineEdit* TF_sys_lost::*focus;
    } cases[] = {
        { "  ", "a@b.cn", "请填写登陆用户名", &TF_sys_lost::edt_user },
        { " abcde ", "a@b.cn", "用户名太短啦，至少要有6位！", &TF_sys_lost::edt_user },
        { "abcdef", "  ", "请填写密保邮箱！", &TF_sys_lost::edt_email },
        { "abcdef", "a@b", nullptr, &TF_sys_lost::edt_email },
        { "abcdef", "a b@c.cn", nullptr, &TF_sys_lost::edt_email },
        { "张三", " a@b.cn ", "", nullptr }, // two Chinese characters pass
    };
    for (const Case& c : cases) {
        d.edt_user->setText(U(c.user));
        d.edt_email->setText(U(c.email));
        const qv::acct::FormCheck r = d.CheckInput();
        // A null message stands for the format message; "" means a pass with an empty message.
        const QString expected = c.message ? U(c.message) : qv::acct::EmailFormatMessage();
        EXPECT_EQ(r.message, expected) << c.user << " " << c.email;
        if (c.focus) {
            EXPECT_EQ(r.focus, d.*c.focus);
        }
    }
    // Only the prefix is pinned, so the example address inside the message is free to change.
    EXPECT_TRUE(qv::acct::EmailFormatMessage().startsWith(U("邮箱格式不正确（例")));
}

TEST(AcctRecovery, SendsAsTypedAndShowsTheServersAnswer)
{
    Api t;
    // ret 202 is not 200, so it counts as a failure even though it is not an error code; the
    // server's text is shown.
    t.api.reply("Xkuser.resetPwd", Fail("新密码已交给服务器管理员", 202));
    TF_sys_lost d;
    d.show();
    d.edt_user->setText(" boss01 ");
    d.edt_email->setText(" Boss@Example.com ");
    d.btn_ok1Click();
    // The button goes off at once, inside the click, before any reply arrives.
    EXPECT_FALSE(d.btn_ok1->isEnabled());
    ASSERT_TRUE(t.AwaitMessages());
    const ApiRequest sent = t.api.requests("Xkuser.resetPwd").at(0);
    EXPECT_EQ(sent.names(), Names({ "s", "u", "e", "t", "sign" }));
    // Unlike sign-up, recovery sends both values exactly as typed, blanks included.
    EXPECT_EQ(sent.value("u"), " boss01 ");
    EXPECT_EQ(sent.value("e"), " Boss@Example.com ");
    // Anything but 200 shows the server's words and keeps the entries.
    EXPECT_EQ(t.session.messages, QStringList { U("新密码已交给服务器管理员") });
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.btn_ok1->isEnabled());
    EXPECT_EQ(d.edt_user->text(), " boss01 ");

    t.session.messages.clear();
    // An empty msg falls back to the fixed failure text; a success shows a fixed text and accepts
    // the dialog.
    d.OnResetPwdReply(R"({"ret":500,"data":{},"msg":""})");
    EXPECT_EQ(t.session.messages, QStringList { U("重置失败") });
    t.session.messages.clear();
    d.OnResetPwdReply(QString::fromStdString(Ok(Json::object())));
    EXPECT_EQ(t.session.messages, QStringList { U("密码重置成功，新密码已发送到您的密保邮箱，请登录邮箱查收") });
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(AcctPassword, OpensWithTheAddressAndChecksBothGroups)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    // sysmain() is shared global state. It is set before construction because the constructor
    // copies Email into the box.
    sysmain()->Email = "old@mail.cn";
    TF_sys_pwd d;
    EXPECT_EQ(d.edt_email->text(), "old@mail.cn");

    // The old password's length is trimmed (" 12345 " is 5), and two Chinese characters count as 6
    // bytes. A blank-only new password is empty, the new length is trimmed ("abcde " is 5), and a
    // pass yields an empty message.
    struct PwdCase
    {
        const char* old;
        const char* p1;
        const char* p2;
        const char* message;
        QLineEdit* TF_sys_pwd::*focus;
    } pwdCases[] = {
        { " 12345 ", "", "", "原密码太短啦，至少要有6位！", &TF_sys_pwd::edt_sys_pwdold },
        { "123456", "   ", "", "新密码不能为空！", &TF_sys_pwd::edt_sys_pwd1 },
        { "旧密", "abcde ", "abcde ", "新密码，太短啦，至少要有6位！", &TF_sys_pwd::edt_sys_pwd1 },
        // The length ignores a trailing blank, the confirmation does not.
        { "123456", "abcdef ", "abcdef", "两次密码输入不一致，请重新输入！", &TF_sys_pwd::edt_sys_pwd2 },
        { "123456", "abcdef ", "abcdef ", nullptr, nullptr },
    };
    for (const PwdCase& c : pwdCases) {
        d.edt_sys_pwdold->setText(U(c.old));
        d.edt_sys_pwd1->setText(U(c.p1));
        d.edt_sys_pwd2->setText(U(c.p2));
        const qv::acct::FormCheck r = d.CheckPassword();
        EXPECT_EQ(r.message, c.message ? U(c.message) : QString()) << c.old << "/" << c.p1;
        if (c.focus) {
            EXPECT_EQ(r.focus, d.*c.focus);
        }
    }

    // The e-mail is checked before the login password, so "x@y" reports the format even with no
    // password. The login password is checked only for length, 5 failing and 6 passing.
    struct EmailCase
    {
        const char* email;
        const char* pwd;
        const char* message; // nullptr with a focus: the format message
        QLineEdit* TF_sys_pwd::*focus;
    } emailCases[] = {
        { "  ", "123456", "请填写密保邮箱！", &TF_sys_pwd::edt_email },
        { "x@y", "", nullptr, &TF_sys_pwd::edt_email },
        { " x@y.cn ", "12345", "请输入登录密码(至少6位)！", &TF_sys_pwd::edt_sys_pwdold1 },
        { " x@y.cn ", "123456", "", nullptr },
    };
    // The password group's boxes may stay empty for an e-mail change.
    d.edt_sys_pwdold->clear();
    d.edt_sys_pwd1->clear();
    d.edt_sys_pwd2->clear();
    for (const EmailCase& c : emailCases) {
        d.edt_email->setText(U(c.email));
        d.edt_sys_pwdold1->setText(U(c.pwd));
        const qv::acct::FormCheck r = d.CheckEmail();
        const QString expected = c.message ? U(c.message) : qv::acct::EmailFormatMessage();
        EXPECT_EQ(r.message, expected) << c.email;
        if (c.focus) {
            EXPECT_EQ(r.focus, d.*c.focus);
        }
    }
}

TEST(AcctPassword, ChangeIsHeldUntilItsReplyAndClosesOnSuccess)
{
    Api t;
    // The reply is held so that the pending state can be seen.
    t.api.hold("Xkuser.changePwd");
    t.api.reply("Xkuser.changePwd", Ok(Json::object(), "密码修改成功"));
    TF_sys_pwd d;
    d.show();
    d.edt_sys_pwdold->setText("secret123 ");
    d.edt_sys_pwd1->setText("newpass1 ");
    d.edt_sys_pwd2->setText("newpass1 ");
    d.btn_ok1Click();
    ASSERT_TRUE(qvt::WaitFor([&] { return t.api.heldCount() == 1; }));
    // A second click cannot send the old password again after it was changed, nor can the dialog close.
    EXPECT_FALSE(d.btn_ok1->isEnabled());
    d.btn_ok1Click();
    d.reject();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.btn_email->isEnabled()) << "the e-mail change is independent";
    t.api.release(0);
    ASSERT_TRUE(t.AwaitMessages());
    const std::vector<ApiRequest> sent = t.api.requests("Xkuser.changePwd");
    ASSERT_EQ(sent.size(), 1u);
    // Both passwords go out untrimmed, trailing blank included. The token comes from the session.
    EXPECT_EQ(sent[0].names(), Names({ "s", "old_pwd", "new_pwd", "token", "t", "sign" }));
    EXPECT_EQ(sent[0].value("old_pwd"), "secret123 ");
    EXPECT_EQ(sent[0].value("new_pwd"), "newpass1 ");
    EXPECT_EQ(sent[0].value("token"), "tok");
    // The text shown is the dialog's own, not the server's msg.
    EXPECT_EQ(t.session.messages, QStringList { U("密码修改成功，请重新登录") });
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The stored token is left as it was, even though the message asks the user to log in again.
    EXPECT_EQ(sysmain()->Token, "tok");
}

TEST(AcctPassword, FailedChangeKeepsTheEntries)
{
    Api t;
    TF_sys_pwd d;
    d.show();
    d.edt_sys_pwdold->setText("secret123");
    const struct
    {
        const char* reply;
        const char* message;
    } cases[] = { { R"({"ret":500,"data":{},"msg":"原密码错误"})", "原密码错误" },
        { R"({"ret":500,"data":{}})", "修改失败" } };
    for (const auto& c : cases) {
        t.session.messages.clear();
        // Replies are fed directly. The server's msg is shown, or the fixed fallback when msg is
        // absent; the dialog stays open and keeps the typed old password.
        d.OnChangePwdReply(c.reply);
        EXPECT_EQ(t.session.messages, QStringList { U(c.message) });
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.edt_sys_pwdold->text(), "secret123");
}

TEST(AcctPassword, EmailChangeStoresTheAddressAndStaysOpen)
{
    Api t;
    // The server answers with an address that differs from the typed one, so the test can show
    // which of the two is stored.
    t.api.reply("Xkuser.setEmail", Ok(Json { { "email", "server@mail.cn" } }, "密保邮箱修改成功"));
    sysmain()->Email = "old@mail.cn";
    TF_sys_pwd d;
    d.show();
    d.edt_email->setText(" new@mail.cn ");
    d.edt_sys_pwdold1->setText(" secret123");
    d.btn_emailClick();
    ASSERT_TRUE(t.AwaitMessages());
    const ApiRequest sent = t.api.requests("Xkuser.setEmail").at(0);
    EXPECT_EQ(sent.names(), Names({ "s", "e", "old_pwd", "token", "t", "sign" }));
    // The address is trimmed, but the login password keeps its leading blank.
    EXPECT_EQ(sent.value("e"), "new@mail.cn");
    EXPECT_EQ(sent.value("old_pwd"), " secret123");
    EXPECT_EQ(t.session.messages, QStringList { U("密保邮箱修改成功") });
    // A success stores the server's address, clears the login password box, and neither closes nor
    // accepts the dialog.
    EXPECT_EQ(sysmain()->Email, "server@mail.cn");
    EXPECT_TRUE(d.edt_sys_pwdold1->text().isEmpty());
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);

    const struct
    {
        const char* reply;
        const char* message;
        const char* email; // Email afterwards
    } cases[] = {
        { R"({"ret":200,"data":[],"msg":""})", "密保邮箱修改成功", "new@mail.cn" }, // no object: as typed
        { R"({"ret":200,"data":{"other":1}})", "密保邮箱修改成功", "new@mail.cn" },
        { R"({"ret":500,"data":{}})", "修改邮箱失败", "keep@mail.cn" },
        { "<html>", "修改邮箱异常，有问题请联系客服\r服务器返回的内容无法识别", "keep@mail.cn" },
    };
    for (const auto& c : cases) {
        // Reset before each case, so that any change to Email shows; a failure or an unreadable
        // reply leaves it untouched.
        sysmain()->Email = "keep@mail.cn";
        t.session.messages.clear();
        d.OnSetEmailReply(c.reply);
        EXPECT_EQ(t.session.messages, QStringList { U(c.message) }) << c.reply;
        EXPECT_EQ(sysmain()->Email, c.email) << c.reply;
    }
}

TEST(AcctWiring, TheShellHooksOpenTheDialogs)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    // kBuiltInHooks was copied during static initialization, before any test could replace the
    // hooks.
    ASSERT_TRUE(kBuiltInHooks.openSignUp && kBuiltInHooks.openRecovery && kBuiltInHooks.openPasswordChange
        && kBuiltInHooks.openSubUsers);
    QWidget owner;
    owner.show();
    const struct
    {
        std::function<void()> open;
        const char* name;
    } cases[] = {
        { [&] { EXPECT_TRUE(kBuiltInHooks.openSignUp(&owner).isEmpty()); }, "F_sys_reg" },
        { [&] { kBuiltInHooks.openRecovery(&owner); }, "F_sys_lost" },
        { [&] { kBuiltInHooks.openPasswordChange(&owner); }, "F_sys_pwd" },
        { [&] { kBuiltInHooks.openSubUsers(&owner); }, "f_sub_user" },
    };
    for (const auto& c : cases) {
        QString seen;
        QWidget* parent = nullptr;
        // Scheduled before each open, because every hook blocks until its modal closes.
        OnNextModal([&](QWidget* w) {
            seen = w ? w->objectName() : QString();
            parent = w ? w->parentWidget() : nullptr;
        });
        c.open();
        EXPECT_EQ(seen, c.name);
        EXPECT_EQ(parent, &owner);
    }
    // The opened dialogs may have started requests; waiting lets the workers end before the fake
    // server and session are destroyed.
    qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; });
}

TEST(AcctLook, PasswordsShowAsStars)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    TF_sys_reg reg;
    TF_sys_pwd pwd;
    const QLineEdit* boxes[]
        = { reg.edt_pwd, reg.edt_pwd2, pwd.edt_sys_pwdold, pwd.edt_sys_pwd1, pwd.edt_sys_pwd2, pwd.edt_sys_pwdold1 };
    for (const QLineEdit* b : boxes) {
        // The array holds const pointers, so setText needs the cast.
        const_cast<QLineEdit*>(b)->setText(U("a密"));
        // Stars are one per character, not per byte: "a密" is two characters and shows "**".
        EXPECT_EQ(b->displayText(), "**") << b->objectName().toStdString();
    }
    EXPECT_EQ(reg.edt_email->echoMode(), QLineEdit::Normal);
}
