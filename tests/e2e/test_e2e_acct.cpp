// The account dialogs against the real server: signing up from the login dialog and then in, recovering a
// password through the operator's one-time password, changing the password and the recovery address from
// the main window, and managing the members of a ledger with their rights.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <mutex>

#include "client/test_shell_fixture.h"
#include "controls/myspbutton.h"
#include "controls/xpbar.h"
#include "server/actions/accounts.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "shell/u_sub_user.h"
#include "shell/u_sys_lost.h"
#include "shell/u_sys_pwd.h"
#include "shell/u_sys_reg.h"
#include "support/testserver.h"

namespace {

// The hooks as the program installs them, taken before the shell fixture empties them.
const qv::shell::DialogHooks kBuiltInHooks = qv::shell::Dialogs();

// Turns a UTF-8 literal into a QString for comparing with dialog text and messages.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Holds one test's world: a fresh server, a shell session pointed at its URL, and an API client
// for checking results outside the dialogs. The request layer's duplicate guard is reset so each
// test starts from it cleared.
struct Signed
{
    qvt::TestServer server;
    shelltest::Session ss;
    qvt::ApiClient api { server.url() };
    Signed()
    {
        ss.sys().ApiUrl = QString::fromStdString(server.url());
        xhttp::ResetDuplicateGuard();
    }
    // Signed in through the request layer's state, as the login dialog leaves it.
    void SignInAs(const std::string& user, const std::string& pwd)
    {
        qvt::ApiClient::Result r;
        const std::string token = api.login(user, pwd, &r);
        ASSERT_FALSE(token.empty()) << r.text;
        ss.sys().Token = QString::fromStdString(token);
        // A server role of "1" becomes the program's "99" role; anything else becomes a plain "0"
        // member.
        ss.sys().Roles = { qv::JsonStr(r.data(), "role") == "1" ? "99" : "0" };
        ss.sys().Email = QString::fromStdString(qv::JsonStr(r.data()["user"], "email"));
    }
    bool AwaitMessage(const QString& text)
    {
        // Also waiting for the workers means the request behind the message has finished before
        // the test reads anything else.
        return qvt::WaitFor([&] { return ss.messages.contains(text) && xhttp::ActiveWorkers() == 0; });
    }
};

void SignIn(Tf_login& dlg, const QString& user, const QString& pwd)
{
    dlg.s_user->setText(user);
    dlg.s_pwd->setText(pwd);
    QTest::mouseClick(dlg.btn_save, Qt::LeftButton);
}

// Runs `drive` on the modal dialog of type T the next call opens.
template <class T> void DriveNextModal(std::function<void(T&)> drive)
{
    // The zero timer fires once an event loop runs, which is the modal dialog's own loop after the
    // triggering call opens it. The wait polls for up to 5000 ms. A failing ASSERT here only
    // leaves this lambda.
    QTimer::singleShot(0, [drive] {
        T* d = nullptr;
        qvt::WaitFor([&] { return (d = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; }, 5000);
        ASSERT_NE(d, nullptr);
        drive(*d);
    });
}

} // namespace

TEST(E2EAcct, SignUpFromTheLoginDialogThenSignIn)
{
    Signed t;
    t.server.createAdmin("boss01", "secret123");
    // Puts back the sign-up hook so the login dialog opens the real registration dialog.
    qv::shell::Dialogs().openSignUp = kBuiltInHooks.openSignUp;
    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // A name that is taken: the server's message, the dialog stays for another try.
    DriveNextModal<TF_sys_reg>([&](TF_sys_reg& reg) {
        // "Boss01" clashes with the existing "boss01", so names are compared without regard to
        // case.
        QTest::keyClicks(reg.edt_user, "Boss01");
        reg.edt_pwd->setText("pass1234");
        reg.edt_pwd2->setText("pass1234");
        QTest::mouseClick(reg.btn_save, Qt::LeftButton);
        ASSERT_TRUE(t.AwaitMessage(U("用户名已存在，请换一个")));
        EXPECT_TRUE(reg.isVisible());
        EXPECT_TRUE(reg.btn_save->isEnabled());
        reg.edt_user->clear();
        QTest::keyClicks(reg.edt_user, "NewBoss7");
        reg.edt_email->setText("me@mail.cn");
        QTest::mouseClick(reg.btn_save, Qt::LeftButton);
    });
    // This call opens the sign-up dialog and returns once it closes, so the driver above has
    // already run.
    dlg.fcloseClick();
    // The registered name comes back lowercased into the login field.
    EXPECT_EQ(dlg.s_user->text(), "newboss7");
    EXPECT_EQ(t.ss.messages, (QStringList { U("用户名已存在，请换一个"), U("新用户注册成功，请登录后体验软件") }));
    EXPECT_EQ(
        t.server.queryValue("SELECT role || ' ' || email FROM users WHERE username = 'newboss7'"), "1 me@mail.cn");

    SignIn(dlg, dlg.s_user->text(), "pass1234");
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
    // The new account is stored with role 1, which signing in turns into the "99" role.
    EXPECT_EQ(t.ss.sys().Roles, std::vector<std::string> { "99" });
    EXPECT_EQ(t.ss.sys().Email, "me@mail.cn");
}

TEST(E2EAcct, RecoveryGoesThroughTheOperatorAndTheOneTimePasswordSignsIn)
{
    Signed t;
    t.server.createAdmin("boss01", "secret123");
    t.server.exec("UPDATE users SET email = 'boss@mail.cn' WHERE username = 'boss01'");
    std::mutex mu;
    std::string code;
    // The mutex guards the captured password between the sink and the test body.
    qvs::SetRecoveryNoticeSink([&](const qvs::RecoveryNotice& n) {
        std::lock_guard<std::mutex> lock(mu);
        code = n.password;
    });

    TF_sys_lost lost;
    lost.show();
    lost.edt_user->setText("boss01");
    lost.edt_email->setText("other@mail.cn");
    QTest::mouseClick(lost.btn_ok1, Qt::LeftButton);
    ASSERT_TRUE(t.AwaitMessage(U(qvs::kMsgRecoveryMismatch)));
    // Blanks around the address are ignored, so this attempt matches.
    lost.edt_email->setText(" boss@mail.cn ");
    QTest::mouseClick(lost.btn_ok1, Qt::LeftButton);
    ASSERT_TRUE(t.AwaitMessage(U(qvs::kMsgRecoveryByOperator)));
    // The client is told the truth: nothing was mailed, so the dialog does not claim it.
    EXPECT_FALSE(t.ss.messages.contains(U("密码重置成功，新密码已发送到您的密保邮箱，请登录邮箱查收")));
    EXPECT_TRUE(lost.isVisible());
    std::string oneTime;
    {
        std::lock_guard<std::mutex> lock(mu);
        oneTime = code;
    }
    ASSERT_EQ(oneTime.size(), 8u);
    // Removing the sink keeps later notices from writing into mu and code, which are locals of
    // this test.
    qvs::SetRecoveryNoticeSink(nullptr);

    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    SignIn(dlg, "boss01", QString::fromStdString(oneTime));
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
    // The one-time password has replaced the old one.
    EXPECT_TRUE(t.api.login("boss01", "secret123").empty());
}

TEST(E2EAcct, PasswordAndAddressChangeFromTheMainWindow)
{
    Signed t;
    t.server.createAdmin("boss01", "secret123");
    t.server.exec("UPDATE users SET email = 'old@mail.cn' WHERE username = 'boss01'");
    // A second session with the old password, used at the end to show that it ends.
    const std::string elsewhere = t.api.login("boss01", "secret123");
    qv::shell::Dialogs().openPasswordChange = kBuiltInHooks.openPasswordChange;
    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    SignIn(dlg, "boss01", "secret123");
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));

    DriveNextModal<TF_sys_pwd>([&](TF_sys_pwd& d) {
        // The dialog opens as a child of the main window with the stored address filled in.
        EXPECT_EQ(d.parentWidget(), &mainWindow);
        EXPECT_EQ(d.edt_email->text(), "old@mail.cn");
        d.edt_email->setText("new@mail.cn");
        d.edt_sys_pwdold1->setText("secret123");
        QTest::mouseClick(d.btn_email, Qt::LeftButton);
        ASSERT_TRUE(t.AwaitMessage(U("密保邮箱修改成功")));
        // Saving the address clears the password typed to confirm it and leaves the dialog open.
        EXPECT_TRUE(d.edt_sys_pwdold1->text().isEmpty());
        EXPECT_TRUE(d.isVisible());

        d.edt_sys_pwdold->setText("wrong1234");
        d.edt_sys_pwd1->setText("newpass1 ");
        d.edt_sys_pwd2->setText("newpass1 ");
        QTest::mouseClick(d.btn_ok1, Qt::LeftButton);
        ASSERT_TRUE(t.AwaitMessage(U("原密码错误")));
        // A wrong old password keeps the new password fields as typed.
        EXPECT_EQ(d.edt_sys_pwd1->text(), "newpass1 ");
        d.edt_sys_pwdold->setText("secret123");
        QTest::mouseClick(d.btn_ok1, Qt::LeftButton);
    });
    // Item 1 of the left bar opens the password dialog. The click returns after the driver above
    // has finished, so the checks below see its results.
    mainWindow.bar_left->clickItem(1); // 密码修改
    EXPECT_TRUE(t.ss.messages.contains(U("密码修改成功，请重新登录")));
    EXPECT_EQ(t.ss.sys().Email, "new@mail.cn");
    EXPECT_EQ(t.server.queryValue("SELECT email FROM users WHERE username = 'boss01'"), "new@mail.cn");

    // Typed with a trailing blank, kept as the login sends it: trimmed.
    EXPECT_FALSE(t.api.login("boss01", "newpass1").empty());
    EXPECT_TRUE(t.api.login("boss01", "secret123").empty());
    // The program goes on with its session; another one of the old password has ended.
    EXPECT_EQ(t.api.call("Xkuser.listUsers", {}, t.ss.sys().Token.toStdString()).ret(), "200");
    EXPECT_EQ(t.api.call("Xkuser.listUsers", {}, elsewhere).ret(), "401");
}

TEST(E2EAcct, MembersAreAddedEditedAndDeletedWithTheirRights)
{
    Signed t;
    t.server.createAdmin("boss01", "secret123");
    // clerk01 belongs to boss01 with two rights. stranger belongs to other01 and must never show
    // in boss01's list.
    t.server.createMember("boss01", "clerk01", "clerk123", { "xs:view", "xs:add" }, U("小王").toStdString());
    t.server.createAdmin("other01", "secret123");
    t.server.createMember("other01", "stranger", "secret123", {});
    t.SignInAs("boss01", "secret123");
    const std::string clerkSession = t.api.login("clerk01", "clerk123");

    Tf_sub_user d;
    d.show();
    // Only clerk01 is listed, because the list holds boss01's members and not the other admin's.
    ASSERT_TRUE(qvt::WaitFor([&] { return d.ListView1->topLevelItemCount() == 1 && xhttp::ActiveWorkers() == 0; }));
    ASSERT_EQ(d.PermItems().size(), 16);
    // The rights column groups codes by module, so "xs:view" and "xs:add" show as "销售(览增)".
    EXPECT_EQ(d.ListView1->topLevelItem(0)->text(3), U("销售(览增)"));
    // Both helpers look up by code or user name and give nullptr when nothing matches, which the
    // waits below rely on.
    auto box = [&](const char* code) {
        for (const TPermItem& p : d.PermItems())
            if (p.Code == code)
                return p.Box;
        return static_cast<QCheckBox*>(nullptr);
    };
    auto row = [&](const char* user) {
        for (int i = 0; i < d.ListView1->topLevelItemCount(); ++i)
            if (d.ListView1->topLevelItem(i)->text(0) == U(user))
                return d.ListView1->topLevelItem(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };

    // Add.
    d.btn_addClick();
    QTest::keyClicks(d.edt_user, "helper01");
    QTest::keyClicks(d.edt_pwd, "helper123");
    d.edt_name->insert(U("小李"));
    QTest::mouseClick(box("cg:view"), Qt::LeftButton);
    QTest::mouseClick(box("cw:add"), Qt::LeftButton);
    QTest::mouseClick(d.btn_save, Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return row("helper01") != nullptr && xhttp::ActiveWorkers() == 0; }));
    // Modules are separated by a blank, each with its granted actions in brackets.
    EXPECT_EQ(row("helper01")->text(3), U("采购(览) 财务(增)"));
    qvt::ApiClient::Result login;
    std::string helperSession = t.api.login("helper01", "helper123", &login);
    ASSERT_FALSE(helperSession.empty());
    EXPECT_EQ(login.data()["permissions"], (qv::Json { "cg:view", "cw:add" }));
    EXPECT_EQ(login.data()["user"]["nickname"], "小李");

    // Edit: other rights and a new password, which ends the member's session.
    row("helper01")->setSelected(true);
    // The user name cannot be changed once a member exists.
    EXPECT_FALSE(d.edt_user->isEnabled());
    EXPECT_TRUE(box("cg:view")->isChecked());
    EXPECT_TRUE(box("cw:add")->isChecked());
    QTest::mouseClick(box("cg:view"), Qt::LeftButton);
    QTest::mouseClick(box("jc:view"), Qt::LeftButton);
    QTest::keyClicks(d.edt_pwd, "helper456");
    QTest::mouseClick(d.btn_save, Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] {
        return row("helper01") && row("helper01")->text(3) == U("财务(增) 基础资料(览)") && xhttp::ActiveWorkers() == 0;
    }));
    // The password change ends helper01's earlier session, so its token now gets 401.
    EXPECT_EQ(t.api.call("Xbill.page", { "type=in" }, helperSession).ret(), "401");
    EXPECT_FALSE(t.api.login("helper01", "helper456").empty());

    // Delete, after the question; its session ends with it.
    row("clerk01")->setSelected(true);
    QTest::mouseClick(d.btn_del, Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return row("clerk01") == nullptr && xhttp::ActiveWorkers() == 0; }));
    EXPECT_TRUE(t.ss.messages.contains(U("子用户已删除")));
    // The deleted member's session is refused as well.
    EXPECT_EQ(t.api.call("Xbill.page", { "type=out" }, clerkSession).ret(), "401");
    EXPECT_EQ(d.ListView1->topLevelItemCount(), 1);
    // Deleting within boss01's ledger leaves the other admin's member in place.
    EXPECT_EQ(t.server.queryValue("SELECT count(*) FROM users WHERE username = 'stranger'"), "1");
}
