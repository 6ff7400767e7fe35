/*
 * Tests the login logic in two layers: pure functions that check the input, build the request
 * lines, parse and judge the server reply and encode remembered text, then the Tf_login dialog
 * driven through its edits, buttons and reply handler. Each dialog test makes a
 * shelltest::Session, so messages are recorded instead of shown and settings go to a fresh folder.
 * The session's API address refuses connections, so any real send ends in the transport-failure
 * message. Tests that send through the HTTP layer replace its tick source, which drives the
 * duplicate-request guard, and set it back to nullptr at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/appstart.h"
#include "app/tsysmain.h"
#include "controls/myspbutton.h"
#include "net/xhttp.h"
#include "shell/loginreply.h"
#include "shell/u_login.h"
#include "support/fakeapi.h"
#include "test_shell_fixture.h"

using namespace qv::login;

namespace {

// The cases hold Chinese literals written as UTF-8 in the source; this turns them into QString so
// they compare equal with what the login code returns.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Feeds ParseLoginReply a bare data object, without the ret and msg envelope that HandleLoginReply
// takes.
qv::Json J(const char* text)
{
    return qv::Json::parse(text);
}

// A complete successful reply: ret 200, a non-empty token, role "1", one permission and a user
// object. The dialog tests hand it to OnLoginReply to sign in without the network, and its
// nickname is the one later expected in Nickname.
const char* kGoodReply = R"({"ret":200,"data":{"token":"tk1","role":"1","permissions":["cg:view"],
    "user":{"username":"zhangsan","nickname":"张三","email":"a@b.cn"}},"msg":"登录成功"})";

} // namespace

TEST(LoginChecks, OrderMessagesAndFocus)
{
    // Each row gives the raw edit texts and the single message and focus field expected; together
    // the rows fix the order of the checks: empty name, then empty password, then short name, then
    // short password.
    struct Case
    {
        const char* user;
        const char* pwd;
        const char* message; // nullptr: passes
        Field focus;
    };
    // The length rule counts UTF-8 bytes of the trimmed text, not characters. Two Chinese
    // characters are 6 bytes and pass, five ASCII letters fail, and a whitespace-only text counts
    // as empty.
    const Case cases[] = {
        { "", "", kMsgNoUser, Field::User },
        { " \t ", "123456", kMsgNoUser, Field::User },
        { "abcdef", "  ", kMsgNoPwd, Field::Password },
        { "abcde", "", kMsgNoPwd, Field::Password }, // the empty password is reported before the short name
        { "abcde", "123456", kMsgShortUser, Field::User },
        { "  abcde  ", "123456", kMsgShortUser, Field::User }, // blanks do not count
        { "abcdef", " 12345 ", kMsgShortPwd, Field::Password },
        { "张三", "123456", nullptr, Field::None }, // two Chinese characters are 6 bytes
        { "abcdef", "密码", nullptr, Field::None },
        { "  abcdef  ", "123456", nullptr, Field::None },
    };
    for (const Case& c : cases) {
        const InputCheck r = CheckLoginInput(U(c.user), U(c.pwd));
        SCOPED_TRACE(std::string(c.user) + "|" + c.pwd);
        // A row with nullptr expects an empty message, which is how a passing check is told apart
        // from a failing one.
        EXPECT_EQ(r.message, c.message ? U(c.message) : QString());
        EXPECT_EQ(r.focus, c.focus);
    }
}

TEST(LoginChecks, RequestSendsTheNameAsTypedAndThePasswordTrimmed)
{
    // The name goes out with its blanks while the password is trimmed. A name with outer blanks
    // can therefore pass the trimmed length check yet reach the server exactly as typed.
    const QStringList lines = LoginRequestLines("  zhangsan ", " secret1 ", "1700000000");
    // The lines are compared as an ordered list, so the service line, the version line and the
    // place of the t timestamp are all fixed by this expectation.
    EXPECT_EQ(lines, (QStringList { "s=Xkuser.login", "ver=7", "u=  zhangsan ", "p=secret1", "t=1700000000" }));
}

TEST(ParseLoginReply, MembersAndDefaults)
{
    // Each row feeds only the data object and the installed version. The expected columns are the
    // single role, the permissions joined by commas, the user name, the update prompt, the update
    // address and the update version.
    struct Case
    {
        const char* name;
        const char* data;
        int installedVer;
        // expectations
        const char* roles;
        const char* perms; // joined by ","
        const char* username;
        const char* svermsg;
        const char* upurl;
        int upver;
    };
    // Traces: role "1", as text or as a number, becomes "99", and any other role "0". Permissions
    // that are not an array give an empty list; objects and null entries are skipped, but the
    // number 5 becomes "5". A blank upurl falls back to upinfo.url. An upinfo.ver at or below the
    // installed version resets the prompt to "0". A ver such as "7a" gives UpVer 0 and keeps the
    // prompt. A missing svermsg gives "0".
    const Case cases[] = {
        { "administrator", R"({"token":"t","role":"1","permissions":["a:b","*"]})", 0, "99", "a:b,*", "old", "0", "",
            0 },
        { "role as a number", R"({"token":"t","role":1})", 0, "99", "", "old", "0", "", 0 },
        { "member", R"({"token":"t","role":"2"})", 0, "0", "", "old", "0", "", 0 },
        { "permissions not an array", R"({"token":"t","permissions":"cg:view"})", 0, "0", "", "old", "0", "", 0 },
        { "nested permission skipped", R"({"token":"t","permissions":["x:y",{"a":1},null,5]})", 0, "0", "x:y,5", "old",
            "0", "", 0 },
        { "user not an object keeps names", R"({"token":"t","user":"bob"})", 0, "0", "", "old", "0", "", 0 },
        { "user object", R"({"token":"t","user":{"username":"bob"}})", 0, "0", "", "bob", "0", "", 0 },
        { "upurl empty takes upinfo.url",
            R"({"token":"t","svermsg":"新版本","upurl":"  ","upinfo":{"ver":"8","url":"http://u/p.zip"}})", 7, "0", "",
            "old", "新版本", "http://u/p.zip", 8 },
        { "upurl set is kept", R"({"token":"t","upurl":"http://a","upinfo":{"ver":8,"url":"http://b"}})", 0, "0", "",
            "old", "0", "http://a", 8 },
        { "installed version clears the prompt", R"({"token":"t","svermsg":"有更新","upinfo":{"ver":"7","url":"x"}})",
            7, "0", "", "old", "0", "x", 7 },
        { "installed newer clears too", R"({"token":"t","svermsg":"有更新","upinfo":{"ver":"7"}})", 9, "0", "", "old",
            "0", "", 7 },
        { "ver not a number", R"({"token":"t","svermsg":"有更新","upinfo":{"ver":"7a"}})", 7, "0", "", "old", "有更新",
            "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale name and permission show which members a parse replaces. The permission list
        // is always rebuilt, while Username keeps "old" unless the reply has a user object with a
        // username.
        Tsysmain s;
        s.Username = "old";
        s.Permissions = { "stale:right" };
        ASSERT_TRUE(ParseLoginReply(J(c.data), s, c.installedVer, "2024-05-06"));
        EXPECT_EQ(s.Token, "t");
        // After a successful parse Roles holds exactly one entry, whatever the role member held.
        ASSERT_EQ(s.Roles.size(), 1u);
        EXPECT_EQ(s.Roles[0], c.roles);
        std::string perms;
        // Joins with commas and no leading separator, so an empty permission list gives an empty
        // string.
        for (const auto& p : s.Permissions)
            perms += (perms.empty() ? "" : ",") + p;
        EXPECT_EQ(perms, c.perms);
        EXPECT_EQ(s.Username, U(c.username));
        EXPECT_EQ(s.SverMsg, U(c.svermsg));
        // UpUrl is compared trimmed, so these rows leave open whether outer blanks are kept in the
        // stored address.
        EXPECT_EQ(s.UpUrl.trimmed(), U(c.upurl));
        EXPECT_EQ(s.UpVer, c.upver);
        EXPECT_EQ(s.LoginDate, "2024-05-06");
    }
}

TEST(ParseLoginReply, EmptyTokenClearsOnlyTheToken)
{
    // With an empty token the parse returns false and, of the members checked, clears only Token.
    // Name, roles and prompt keep their earlier values and LoginDate stays empty, although the
    // reply carries new values for them.
    Tsysmain s;
    s.Token = "previous";
    s.Username = "keep";
    s.Roles = { "99" };
    s.SverMsg = "x";
    EXPECT_FALSE(
        ParseLoginReply(J(R"({"token":"","role":"0","user":{"username":"new"},"svermsg":"y"})"), s, 0, "2024-01-01"));
    EXPECT_TRUE(s.Token.isEmpty());
    EXPECT_EQ(s.Username, "keep");
    EXPECT_EQ(s.Roles, std::vector<std::string> { "99" });
    EXPECT_EQ(s.SverMsg, "x");
    EXPECT_TRUE(s.LoginDate.isEmpty());
}

TEST(LoginReply, OutcomeOfEveryReplyShape)
{
    // Errors that do not come from the reply's own msg start with the generic login-error text and
    // a carriage return, with the error's own text after it; those rows check only the prefix and
    // that more follows.
    const QString error = U(kMsgLoginError) + "\r";
    struct Case
    {
        const char* name;
        std::string reply;
        bool signedIn;
        QString message; // prefix for error messages
        bool prefixOnly;
    };
    // Outcomes: ret 200, as number or text, with a token signs in. A refusal with msg shows msg. A
    // 500 without msg, text that is not JSON, or a reply without ret gives the error prefix. The
    // transport envelope gives the network message ending in 1009. Data that is not an object, or
    // an empty token without msg, gives kMsgLoginFailed, while an empty token with msg shows that
    // msg.
    const Case cases[] = {
        { "success", kGoodReply, true, QString(), false },
        { "ret as text", R"({"ret":"200","data":{"token":"x"}})", true, QString(), false },
        { "refused with msg", R"({"ret":401,"data":{},"msg":"用户名或密码错误"})", false, U("用户名或密码错误"),
            false },
        { "500 without msg", R"({"ret":"500","data":{}})", false, error, true },
        { "not JSON", "<html>oops</html>", false, error, true },
        { "no ret", R"({"data":{},"msg":"x"})", false, error, true },
        { "transport failure", kEnvelopeFailed, false, U("你的网络可能开小差了，请检查一下网络1009"), false },
        { "data not an object", R"({"ret":200,"data":[],"msg":""})", false, U(kMsgLoginFailed), false },
        { "empty token with msg", R"({"ret":200,"data":{"token":""},"msg":"账号已停用"})", false, U("账号已停用"),
            false },
        { "empty token without msg", R"({"ret":200,"data":{"token":""}})", false, U(kMsgLoginFailed), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tsysmain s;
        const ReplyOutcome out = HandleLoginReply(QString::fromStdString(c.reply), s, 0, "2024-01-01");
        EXPECT_EQ(out.signedIn, c.signedIn);
        if (c.prefixOnly) {
            EXPECT_TRUE(out.message.startsWith(c.message)) << out.message.toStdString();
            EXPECT_GT(out.message.size(), c.message.size()) << "the error's own text follows";
        } else {
            EXPECT_EQ(out.message, c.message);
        }
    }
}

TEST(LoginReply, RememberedTextIsStandardBase64OfUtf8)
{
    // Standard Base64 of the UTF-8 bytes, with padding. The round trip keeps inner and outer
    // blanks, and text that is not Base64 decodes to an empty string.
    EXPECT_EQ(EncodeRemembered(U("张三")), "5byg5LiJ");
    EXPECT_EQ(EncodeRemembered("ab"), "YWI=");
    EXPECT_EQ(DecodeRemembered("YWI="), "ab");
    EXPECT_EQ(DecodeRemembered(EncodeRemembered(U(" 密码 pw "))), U(" 密码 pw "));
    EXPECT_EQ(DecodeRemembered("%%%"), QString());
}

// ---- the dialog ----

TEST(LoginDialog, FailedCheckShowsItsMessageAndFocusesTheEdit)
{
    shelltest::Session ss;
    Tf_login dlg;
    dlg.show();
    dlg.s_user->setText("abcdef");
    dlg.s_pwd->setText("12");
    // A failed check shows one message, moves focus to the field the check names and leaves the
    // button enabled, because nothing was sent.
    dlg.btn_saveClick();
    ASSERT_EQ(ss.messages, QStringList { U(kMsgShortPwd) });
    EXPECT_EQ(dlg.focusWidget(), dlg.s_pwd);
    EXPECT_TRUE(dlg.btn_save->isEnabled()) << "nothing was sent";

    // A whitespace-only name then fails the first check and sends focus back to the user edit;
    // messages accumulate, so only the last one is read.
    dlg.s_user->setText(" ");
    dlg.btn_saveClick();
    EXPECT_EQ(ss.messages.last(), U(kMsgNoUser));
    EXPECT_EQ(dlg.focusWidget(), dlg.s_user);
}

TEST(LoginDialog, SendsAndShowsATransportFailure)
{
    shelltest::Session ss;
    Tf_login dlg;
    dlg.show();
    dlg.s_user->setText("abcdef");
    dlg.s_pwd->setText("123456");
    // Valid input disables the button before the request goes out; the reply handler enables it
    // again.
    dlg.btn_saveClick();
    EXPECT_FALSE(dlg.btn_save->isEnabled()) << "disabled until the reply arrives";
    // The session's address refuses connections, so the wait ends on the network message, and no
    // token is stored.
    ASSERT_TRUE(qvt::WaitFor([&] { return !ss.messages.isEmpty(); }));
    EXPECT_EQ(ss.messages, QStringList { U("你的网络可能开小差了，请检查一下网络1009") });
    EXPECT_TRUE(dlg.btn_save->isEnabled());
    EXPECT_TRUE(ss.sys().Token.isEmpty());
}

TEST(LoginDialog, RememberedPasswordRoundTripThroughTheSettingsFile)
{
    shelltest::Session ss;
    {
        Tf_login dlg;
        dlg.show();
        dlg.s_user->setText(U(" 张三abc"));
        dlg.s_pwd->setText(U(" pw 123 "));
        dlg.ck_ispwd->setChecked(true);
        // OnLoginReply is called directly with the good reply instead of sending. With the box
        // ticked, both texts are saved Base64-encoded with their blanks, and the dialog is
        // accepted with no message.
        dlg.OnLoginReply(kGoodReply);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(ss.messages.isEmpty());
    }
    EXPECT_TRUE(ss.ini().ReadBool("login", "ispwd", false));
    EXPECT_EQ(ss.ini().ReadString("login", "u", ""), EncodeRemembered(U(" 张三abc")));
    EXPECT_EQ(ss.ini().ReadString("login", "p", ""), EncodeRemembered(U(" pw 123 ")));
    EXPECT_EQ(ss.sys().Token, "tk1");
    EXPECT_EQ(ss.sys().Nickname, U("张三"));

    // The next start fills both edits and ticks the box; unticked, p is emptied and u stays.
    {
        // A new dialog reads the remembered values when it is built, so by show() both edits hold
        // the decoded texts and the box is ticked.
        Tf_login dlg;
        dlg.show();
        EXPECT_EQ(dlg.s_user->text(), U(" 张三abc"));
        EXPECT_EQ(dlg.s_pwd->text(), U(" pw 123 "));
        EXPECT_TRUE(dlg.ck_ispwd->isChecked());
        dlg.ck_ispwd->setChecked(false);
        // Unticking before a successful reply stores ispwd false and an empty p, while u keeps the
        // encoded name.
        dlg.OnLoginReply(kGoodReply);
    }
    EXPECT_FALSE(ss.ini().ReadBool("login", "ispwd", true));
    EXPECT_EQ(ss.ini().ReadString("login", "p", "x"), "");
    EXPECT_EQ(ss.ini().ReadString("login", "u", ""), EncodeRemembered(U(" 张三abc")));
    {
        // With ispwd false, a third dialog fills neither edit, even though u still holds an
        // encoded name.
        Tf_login dlg;
        dlg.show();
        EXPECT_TRUE(dlg.s_user->text().isEmpty());
        EXPECT_TRUE(dlg.s_pwd->text().isEmpty());
        EXPECT_FALSE(dlg.ck_ispwd->isChecked());
    }
}

TEST(LoginDialog, BrokenRememberedTextIsIgnored)
{
    // u is not Base64 and decodes to empty, while p still decodes to abcdef; each remembered field
    // is decoded on its own, and a broken one empties only its own edit.
    shelltest::Session ss("[login]\nispwd=1\nu=%%%\np=YWJjZGVm\n");
    Tf_login dlg;
    dlg.show();
    EXPECT_TRUE(dlg.s_user->text().isEmpty());
    EXPECT_EQ(dlg.s_pwd->text(), "abcdef");
}

TEST(LoginDialog, RefusedLoginKeepsTextsAndSettings)
{
    // The settings bytes taken before the dialog must match after each refused reply: a refusal
    // writes nothing, not even the unticked box.
    shelltest::Session ss("[login]\nispwd=1\nu=YWJjZGVm\np=MTIzNDU2\n[upd]\nver=3\n");
    const QByteArray before = ss.iniBytes();
    Tf_login dlg;
    dlg.show();
    dlg.s_user->setText("someone");
    dlg.s_pwd->setText("wrongpw");
    dlg.ck_ispwd->setChecked(false);
    // OnLoginReply is called without a send, so the button is disabled by hand to stand for the
    // waiting state.
    dlg.btn_save->setEnabled(false); // as while waiting
    dlg.OnLoginReply(R"({"ret":401,"data":{},"msg":"用户名或密码错误"})");
    EXPECT_EQ(ss.messages, QStringList { U("用户名或密码错误") });
    EXPECT_TRUE(dlg.btn_save->isEnabled());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.s_user->text(), "someone");
    EXPECT_EQ(ss.iniBytes(), before);

    // A 500 without msg shows the generic error prefix and its carriage return, and the settings
    // still match.
    dlg.OnLoginReply(R"({"ret":"500","data":{}})");
    ASSERT_EQ(ss.messages.size(), 2);
    EXPECT_TRUE(ss.messages[1].startsWith(U("用户登录异常，有问题请联系客服\r")));
    EXPECT_EQ(ss.iniBytes(), before);
}

TEST(LoginDialog, EnterRightAfterARefusalGivesTheButtonBack)
{
    shelltest::Session ss;
    Tf_login dlg;
    dlg.show();
    // Key clicks reach the focused edit only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.s_user->setText("someone");
    dlg.s_pwd->setText("wrongpw");
    // The second Enter repeats the first request within a second; the clock of the duplicate guard stands
    // still, and a try whose timestamp crossed a second (not a repeat then) is made again.
    xhttp::SetTickSource([]() -> std::uint64_t { return 5000; });
    bool dropped = false;
    // The request carries a timestamp in seconds. If the two presses fall in different seconds,
    // the second is no repeat and yields a second message, so the pair is tried again, up to three
    // times.
    for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
        // Each attempt starts with an empty guard and no messages, so a request from an earlier
        // attempt cannot count as the repeat.
        xhttp::ResetDuplicateGuard();
        ss.messages.clear();
        dlg.s_pwd->setFocus();
        QTest::keyClick(dlg.s_pwd, Qt::Key_Return);
        // Waiting also for no active workers makes sure the reply handler has run and given the
        // button back before the second Enter.
        ASSERT_TRUE(qvt::WaitFor([&] { return ss.messages.size() == 1 && xhttp::ActiveWorkers() == 0; }));
        ASSERT_TRUE(dlg.btn_save->isEnabled());
        QTest::keyClick(dlg.s_pwd, Qt::Key_Return);
        ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
        // Delivers queued events, so a second message, if one was made, is in ss.messages before
        // they are counted.
        QCoreApplication::processEvents();
        // A single message means the guard dropped the second request.
        dropped = ss.messages.size() == 1;
    }
    xhttp::SetTickSource(nullptr);
    ASSERT_TRUE(dropped);
    // A dropped duplicate also re-enables the button, so the dialog is not left waiting for a
    // reply that never comes.
    EXPECT_TRUE(dlg.btn_save->isEnabled()) << "the dropped retry gives the button back";
    EXPECT_TRUE(dlg.isVisible());
}

TEST(LoginDialog, ContactPicturesToggle)
{
    shelltest::Session ss;
    Tf_login dlg;
    dlg.show();
    struct Step
    {
        void (Tf_login::*click)();
        bool wx, qq;
    };
    // Each step runs one click handler and gives the expected visibility of both pictures. A label
    // click shows its own picture and hides the other; clicking the label of the shown picture
    // hides it, and clicking the shown picture hides it too.
    const Step steps[] = {
        { &Tf_login::Label7Click, true, false },
        { &Tf_login::Label7Click, false, false },
        { &Tf_login::Label10Click, false, true },
        { &Tf_login::Label7Click, true, false },
        { &Tf_login::Label10Click, false, true },
        { &Tf_login::img_wxClick, false, false },
    };
    int i = 0;
    for (const Step& s : steps) {
        (dlg.*s.click)();
        EXPECT_EQ(dlg.img_wx->isVisible(), s.wx) << "step " << i;
        EXPECT_EQ(dlg.img_qq->isVisible(), s.qq) << "step " << i;
        ++i;
    }
}

TEST(LoginDialog, SignUpFillsTheRegisteredName)
{
    shelltest::Session ss;
    Tf_login dlg;
    // Session resets the dialog hooks, so openSignUp is unset here and the click changes nothing.
    dlg.fcloseClick(); // no sign-up dialog yet: nothing happens
    EXPECT_TRUE(dlg.s_user->text().isEmpty());
    // The hook must get the login dialog as parent; the name it returns fills the user edit, and a
    // later empty return leaves the edit as it was.
    qv::shell::Dialogs().openSignUp = [&](QWidget* parent) {
        EXPECT_EQ(parent, &dlg);
        return QString("newuser1");
    };
    dlg.fcloseClick();
    EXPECT_EQ(dlg.s_user->text(), "newuser1");
    qv::shell::Dialogs().openSignUp = [](QWidget*) { return QString(); };
    dlg.fcloseClick();
    EXPECT_EQ(dlg.s_user->text(), "newuser1");
}

TEST(LoginDialog, EscapeAndEnterDoNotCloseIt)
{
    shelltest::Session ss;
    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.s_user->setFocus();
    // Enter in the name edit moves focus to the password instead of closing the dialog or
    // submitting.
    QTest::keyClick(dlg.s_user, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.s_pwd) << "Enter in the user name moves to the password";
}

TEST(LoginDialog, ClosedWithoutLoginGivesFalse)
{
    shelltest::Session ss;
    // A zero-delay timer runs once ShowLoginDialog's modal loop has started and closes the modal
    // dialog; closing without a sign-in makes it return false.
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    EXPECT_FALSE(ShowLoginDialog());
}

TEST(LoginDialog, BusyIsSentAgainByItselfBeforeAnyMessage)
{
    // Each row is the number of busy 503 replies the fake server gives before success. The dialog
    // sends again by itself at most twice, so with three busy replies the third busy message is
    // shown and no fourth request goes out.
    struct Case
    {
        int busyReplies;
        bool signedIn;
        QStringList messages;
    } cases[] = {
        { 1, true, {} }, { 2, true, {} },
        { 3, false, { U("服务器繁忙，请稍后再试") } }, // two tries again, then the message
    };
    // Each request's timestamp its own second: a try sent again is not a repeat to drop.
    xhttp::SetTickSource([]() -> std::uint64_t {
        // The static counter steps 1500 on every call, so each request gets a later timestamp than
        // the one before.
        static std::uint64_t t = 0;
        return t += 1500;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyReplies);
        qvt::FakeApi api;
        qvt::FakeSession session(api.url());
        session.messages.clear();
        int asked = 0;
        // Counts the requests; the first busyReplies ones get the busy failure with code 503, and
        // the later ones a success with token tk9.
        api.on("Xkuser.login", [&](const qvt::ApiRequest&) {
            return ++asked <= c.busyReplies
                ? qvt::Fail("服务器繁忙，请稍后再试", 503)
                : qvt::Ok(
                    { { "token", "tk9" }, { "role", "2" }, { "user", { { "username", "clerk01" } } } }, "登录成功");
        });
        Tf_login dlg;
        // Small retry bounds keep the automatic retries within the wait.
        dlg.BusyRetryMinMs = 5;
        dlg.BusyRetryMaxMs = 20;
        dlg.show();
        dlg.s_user->setText("clerk01");
        dlg.s_pwd->setText("secret1");
        QTest::mouseClick(dlg.btn_save, Qt::LeftButton);
        // Waits for either the sign-in or a message, and for no running HTTP worker, so the
        // request count is final.
        ASSERT_TRUE(qvt::WaitFor([&] {
            return (dlg.result() == QDialog::Accepted || !session.messages.isEmpty()) && xhttp::ActiveWorkers() == 0;
        }));
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.signedIn);
        EXPECT_EQ(session.messages, c.messages);
        const auto sent = api.requests("Xkuser.login");
        // Requests sent are the busy replies plus one, capped at 3: one busy reply gives 2
        // requests, two give 3, and three give 3.
        ASSERT_EQ(sent.size(), static_cast<size_t>(std::min(c.busyReplies + 1, 3)));
        // Every retry repeats the same name and password.
        for (const auto& r : sent) {
            EXPECT_EQ(r.value("u"), "clerk01");
            EXPECT_EQ(r.value("p"), "secret1");
        }
        if (!c.signedIn) {
            EXPECT_TRUE(dlg.btn_save->isEnabled());
        }
    }
    xhttp::SetTickSource(nullptr);
}
