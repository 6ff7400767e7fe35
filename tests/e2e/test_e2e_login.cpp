// Signing in against the real server: the login dialog driven with mouse and keys, the main window shown
// with its user caption, and the welcome page filled from "s=site.getloginhtml".
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "client/test_shell_fixture.h"
#include "controls/myspbutton.h"
#include "controls/xpbar.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "support/testserver.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Owns a test server and a shell session and points the session's ApiUrl at that server; the
// server is declared first, so it is built before the constructor reads its url and destroyed
// after the session.
struct Signed
{
    qvt::TestServer server;
    shelltest::Session ss;
    Signed() { ss.sys().ApiUrl = QString::fromStdString(server.url()); }
};

// Returns the texts of every QLabel named "help_link" under the page; a null page gives an empty
// list, so a wait on it simply keeps polling.
QStringList LinkTitles(QWidget* page)
{
    QStringList t;
    if (!page)
        return t;
    for (QLabel* l : page->findChildren<QLabel*>("help_link"))
        t << l->text();
    return t;
}

// Types the user name and presses Return in that box before typing the password, then signs in
// with a mouse click on the save button.
void SignIn(Tf_login& dlg, const QString& user, const QString& pwd)
{
    QTest::keyClicks(dlg.s_user, user);
    QTest::keyClick(dlg.s_user, Qt::Key_Return);
    QTest::keyClicks(dlg.s_pwd, pwd);
    QTest::mouseClick(dlg.btn_save, Qt::LeftButton);
}

} // namespace

TEST(E2ELogin, AdministratorSignsInAndSeesTheMainWindow)
{
    Signed t;
    t.server.createAdmin("zhangsan", "secret123");
    t.server.exec("UPDATE users SET nickname = '张三' WHERE username = 'zhangsan'");

    Tf_main mainWindow;
    QWidget* welcome = mainWindow.PageByKey("welcome");
    // The welcome page asked before anyone signed in.
    ASSERT_TRUE(qvt::WaitFor([&] { return !LinkTitles(welcome).isEmpty(); }));
    EXPECT_EQ(LinkTitles(welcome).first(), U("新手入门：三步开始使用"));

    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.ck_ispwd->setChecked(true);
    // The spaces around both values are typed on purpose: sign-in still succeeds with them.
    SignIn(dlg, " zhangsan ", "secret123 ");
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // After acceptance the button keeps the in-progress caption it took when the sign-in began.
    EXPECT_EQ(dlg.btn_save->text(), U("正在进入系统，请稍候..."));
    EXPECT_TRUE(t.ss.messages.isEmpty()) << t.ss.messages.join("\n").toStdString();

    const Tsysmain& s = t.ss.sys();
    EXPECT_FALSE(s.Token.isEmpty());
    EXPECT_EQ(s.Roles, std::vector<std::string> { "99" });
    EXPECT_EQ(s.LoginDate, QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(mainWindow.lab_user->text(), U("张三（zhangsan）"));
    EXPECT_EQ(mainWindow.CurrentPage(), welcome);
    // With the remember box checked, the user name is stored as the Base64 of the raw typed text,
    // spaces included.
    EXPECT_EQ(t.ss.ini().ReadString("login", "u", ""), QString(" zhangsan ").toUtf8().toBase64());
}

TEST(E2ELogin, WrongPasswordIsRefusedAndChangesNothing)
{
    Signed t;
    t.server.createAdmin("zhangsan", "secret123");
    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // A byte snapshot of the ini before the failed attempt; the check at the end shows the refusal
    // wrote nothing to it.
    const QByteArray before = t.ss.iniBytes();
    SignIn(dlg, "zhangsan", "wrong-one");
    // The button is disabled at once while the request runs and enabled again once the refusal
    // arrives.
    EXPECT_FALSE(dlg.btn_save->isEnabled());
    ASSERT_TRUE(qvt::WaitFor([&] { return !t.ss.messages.isEmpty(); }));
    EXPECT_EQ(t.ss.messages, QStringList { U("用户名或密码错误") });
    EXPECT_TRUE(dlg.btn_save->isEnabled());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(t.ss.sys().Token.isEmpty());
    EXPECT_EQ(t.ss.iniBytes(), before);
}

TEST(E2ELogin, MemberGetsTheGroupsOfItsRightsOnly)
{
    Signed t;
    t.server.createAdmin("admin01", "secret123");
    t.server.createMember("admin01", "clerk01", "secret456", { "jc:view" }, U("小王").toStdString());
    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    SignIn(dlg, "clerk01", "secret456");
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
    EXPECT_EQ(t.ss.sys().Roles, std::vector<std::string> { "0" });
    EXPECT_EQ(mainWindow.lab_user->text(), U("小王（clerk01）"));

    // Each refused click adds exactly one message, so the expected list is in click order.
    mainWindow.bar_lefttop1->clickItem(0); // 采购入库: no right in "cg"
    mainWindow.bar_left->clickItem(0); // 子用户管理: administrators only
    EXPECT_EQ(t.ss.messages,
        (QStringList { U("无权限操作，请联系账本管理员"), U("【该功能仅限管理员操作】，请联系您的账本管理员。") }));
}

TEST(E2ESite, HelpLinksComeInOrderAndTheOperatorEditsThem)
{
    qvt::TestServer server;
    qvt::ApiClient api(server.url());
    // Posts the help-link request for one channel, checks that the reply text begins with a 200
    // ret, checks each item's field types, and returns the titles in reply order.
    auto titles = [&](const char* channel) {
        const auto r = api.post({ "s=site.getloginhtml", std::string("qd=") + channel, "t=1700000000" });
        EXPECT_EQ(r.text.rfind("{\"ret\":200,", 0), 0u) << r.text;
        std::vector<std::string> out;
        for (const auto& item : r.data().at("help")) {
            EXPECT_TRUE(item.at("ishang").is_boolean());
            EXPECT_TRUE(item.at("fontjia").is_number_integer());
            out.push_back(item.at("atitle").get<std::string>());
        }
        return out;
    };
    const auto seeded = titles("newpc");
    ASSERT_GE(seeded.size(), 3u);
    EXPECT_EQ(seeded.front(), "新手入门：三步开始使用");

    server.exec("DELETE FROM help_links");
    server.exec("INSERT INTO help_links (sort_no, title, url, channel, visible) VALUES "
                "(2, 'b', 'https://b.cn/', '', 1), (1, 'a', '#', 'newpc', 1), (3, 'hidden', '#', '', 0), "
                "(0, 'other client', '#', 'mobile', 1)");
    // Rows come in sort_no order; a row with an empty channel shows for every channel, and a row
    // with visible 0 shows for none. So newpc gets "a" (1) then "b" (2), and mobile gets "other
    // client" (0) then "b".
    EXPECT_EQ(titles("newpc"), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(titles("mobile"), (std::vector<std::string> { "other client", "b" }));
}
