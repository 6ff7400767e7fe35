// Sign-in with a QR code on the login dialog against a scripted server: the link, the panel with the code,
// the poll every 5 s, the time-out after 61 polls, and the messages of replies that show no panel.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "controls/myspbutton.h"
#include "shell/u_login.h"
#include "shell/wxloginreply.h"
#include "support/fakeapi.h"
#include "test_shell_fixture.h"

namespace {

// Turns a UTF-8 literal into a QString; every expected Chinese text below goes through it.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

std::string PngBase64()
{
    // Real PNG bytes from the fixture in Base64, as the server sends the picture.
    return shelltest::PngBytes().toBase64().toStdString();
}

// Polls with the same id within a second would be dropped as repeats; this clock moves 1.5 s a call.
std::uint64_t SteppingTicks()
{
    // Static, so each call moves it on: 1500, 3000, 4500, and so on.
    static std::uint64_t t = 0;
    return t += 1500;
}

qv::Json Confirmed(const char* token)
{
    // Every value is a string, including "true" for islogin.
    return qv::Json { { "islogin", "true" }, { "token", token }, { "role", "1" },
        { "permissions", qv::Json::array({ "cg:view" }) }, { "user", { { "username", "zhangsan" } } } };
}

// Members are built in declaration order, so `api` exists before `session` takes its URL. The
// constructor installs the stepping clock, and the destructor removes it again.
struct Wx
{
    qvt::FakeApi api;
    qvt::FakeSession session { api.url() };
    Tf_login dlg;
    Wx()
    {
        xhttp::SetTickSource(&SteppingTicks);
        // Messages from setting up the session are dropped, so only those of the test count.
        session.messages.clear();
        dlg.show();
    }
    ~Wx() { xhttp::SetTickSource(nullptr); }
    bool Settled()
    {
        // Settled means no xhttp worker is still running.
        return qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; });
    }
    void ClickLink() { QTest::mouseClick(dlg.Label5, Qt::LeftButton); }
    // Shows the panel with the code of `xid`.
    bool ShowCode(const std::string& xid)
    {
        // The reply must be set before the click that asks for it.
        api.reply("Wxlogin.pcqr", qvt::Ok({ { "xid", xid }, { "qrpic", PngBase64() } }));
        ClickLink();
        return qvt::WaitFor([&] { return dlg.pnl_wx->isVisible(); }) && Settled();
    }
    // One tick of the poll timer; waits for its reply unless another request is held.
    bool Poll(size_t expectedPolls, bool settle = true)
    {
        // Calls the timer's slot directly rather than waiting 5 s.
        dlg.timer_wxTimer();
        // Pass settle=false while a request is held, because the workers would never reach zero.
        return qvt::WaitFor([&] { return api.count("Wxlogin.loginok") >= expectedPolls; }) && (!settle || Settled());
    }
};

} // namespace

TEST(WxLoginDialog, ConfirmedOnTheThirdPollSignsInWithoutTouchingRememberedCredentials)
{
    Wx t;
    IniFile* ini = SettingsIni();
    ini->WriteBool("login", "ispwd", true);
    ini->WriteString("login", "u", "dXNlcg==");
    ini->WriteString("login", "p", "cHdk");
    // The raw bytes of the settings file are compared after sign-in to show the remembered user
    // and password were not rewritten.
    const QByteArray iniBefore = [&] {
        QFile f(t.session.dir() + "/zorvexset.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    int polls = 0;
    t.api.on("Wxlogin.loginok", [&](const qvt::ApiRequest&) {
        // The first two polls answer "not yet"; the third confirms.
        return ++polls == 3 ? qvt::Ok(Confirmed("wx-token"), "登录成功") : qvt::Ok({ { "islogin", "false" } });
    });

    ASSERT_TRUE(t.ShowCode("x1"));
    EXPECT_FALSE(t.dlg.img_qr->pixmap().isNull());
    EXPECT_TRUE(t.dlg.timer_wx->isActive());
    EXPECT_EQ(t.dlg.timer_wx->interval(), 5000);
    EXPECT_EQ(t.dlg.WxXid, "x1");
    const auto qr = t.api.requests("Wxlogin.pcqr");
    ASSERT_EQ(qr.size(), 1u);
    // The QR request sends exactly these parameters in this order.
    EXPECT_EQ(qr[0].names(), (std::vector<std::string> { "s", "t", "sign" }));

    ASSERT_TRUE(t.Poll(1));
    ASSERT_TRUE(t.Poll(2));
    EXPECT_TRUE(t.dlg.pnl_wx->isVisible());
    // Not confirmed yet: the panel stays and the dialog has no result.
    EXPECT_EQ(t.dlg.result(), 0);
    ASSERT_TRUE(t.Poll(3));
    ASSERT_TRUE(qvt::WaitFor([&] { return t.dlg.result() == QDialog::Accepted; }));
    EXPECT_FALSE(t.dlg.pnl_wx->isVisible());
    EXPECT_FALSE(t.dlg.timer_wx->isActive());
    EXPECT_EQ(t.dlg.btn_save->text(), U("正在进入系统，请稍候..."));
    EXPECT_EQ(sysmain()->Token, "wx-token");
    EXPECT_EQ(sysmain()->Roles, std::vector<std::string> { "99" });
    EXPECT_TRUE(t.session.messages.isEmpty()) << t.session.messages.join("|").toStdString();

    const auto poll = t.api.requests("Wxlogin.loginok").front();
    // A poll adds ver and xid between s and t, and sends the id from the QR reply.
    EXPECT_EQ(poll.names(), (std::vector<std::string> { "s", "ver", "xid", "t", "sign" }));
    EXPECT_EQ(poll.value("ver"), "7");
    EXPECT_EQ(poll.value("xid"), "x1");
    QFile f(t.session.dir() + "/zorvexset.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), iniBefore);
}

TEST(WxLoginDialog, AConfirmationArrivingAfterThePanelClosedStillSignsIn)
{
    Wx t;
    ASSERT_TRUE(t.ShowCode("x1"));
    t.api.reply("Wxlogin.loginok", qvt::Ok(Confirmed("late-token")));
    // Holding the poll keeps its reply back until the panel is closed.
    t.api.hold("Wxlogin.loginok");
    t.dlg.timer_wxTimer();
    ASSERT_TRUE(qvt::WaitFor([&] { return t.api.heldCount() == 1; }));
    QTest::mouseClick(t.dlg.SpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(t.dlg.pnl_wx->isVisible());
    EXPECT_FALSE(t.dlg.timer_wx->isActive());
    // The held reply arrives after the panel closed and is still taken.
    t.api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return t.dlg.result() == QDialog::Accepted; }));
    EXPECT_EQ(sysmain()->Token, "late-token");
}

TEST(WxLoginDialog, ClickingTheLinkWhilePollingRestartsTheCountAndPollsAnEmptyIdMeanwhile)
{
    Wx t;
    t.api.reply("Wxlogin.loginok", qvt::Ok({ { "islogin", "false" } }));
    ASSERT_TRUE(t.ShowCode("x1"));
    ASSERT_TRUE(t.Poll(1));
    ASSERT_TRUE(t.Poll(2));
    // Clicking the link resets the count to 0. Polls 3 and 4 then bring it back to 2.
    EXPECT_EQ(t.dlg.WxPollCount, 2);

    t.api.hold("Wxlogin.pcqr");
    t.api.reply("Wxlogin.pcqr", qvt::Ok({ { "xid", "x2" }, { "qrpic", PngBase64() } }));
    t.ClickLink();
    ASSERT_TRUE(qvt::WaitFor([&] { return t.api.heldCount() == 1; }));
    EXPECT_EQ(t.dlg.WxPollCount, 0);
    EXPECT_TRUE(t.dlg.pnl_wx->isVisible()) << "the panel stays";
    EXPECT_TRUE(t.dlg.timer_wx->isActive()) << "the timer keeps running";
    // While the new code is held, the running timer polls with an empty xid.
    ASSERT_TRUE(t.Poll(3, false));
    EXPECT_EQ(t.api.requests("Wxlogin.loginok").back().value("xid"), "");

    t.api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return t.dlg.WxXid == "x2"; }) && t.Settled());
    ASSERT_TRUE(t.Poll(4));
    EXPECT_EQ(t.api.requests("Wxlogin.loginok").back().value("xid"), "x2");
    EXPECT_EQ(t.dlg.WxPollCount, 2);
    EXPECT_TRUE(t.session.messages.isEmpty());
}

TEST(WxLoginDialog, QrRepliesThatShowNoPanel)
{
    const std::string notAPicture = QByteArray("this is text, not a picture").toBase64().toStdString();
    struct Case
    {
        const char* name;
        std::string reply;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        { "refused with a message", qvt::Fail("服务器维护中"), "服务器维护中" },
        { "refused without a message", R"({"ret":500,"data":{}})", qv::login::kMsgWxQrFailed },
        { "data not an object", R"({"ret":200,"data":[],"msg":""})", nullptr },
        { "no picture", qvt::Ok({ { "xid", "x" }, { "qrpic", "" } }), qv::login::kMsgWxQrFailed },
        { "no id", qvt::Ok({ { "xid", "" }, { "qrpic", PngBase64() } }), qv::login::kMsgWxQrFailed },
        { "picture decodes to nothing", qvt::Ok({ { "xid", "x" }, { "qrpic", "!!!!" } }), qv::login::kMsgWxQrFailed },
        { "bytes that are no picture", qvt::Ok({ { "xid", "x" }, { "qrpic", notAPicture } }),
            qv::login::kMsgWxQrUnreadable },
        { "not JSON", R"({"ret":200,"data":{"xid":}})", qv::login::kMsgWxQrUnreadable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wx t;
        t.api.reply("Wxlogin.pcqr", c.reply);
        t.ClickLink();
        ASSERT_TRUE(qvt::WaitFor([&] { return t.api.count("Wxlogin.pcqr") == 1; }) && t.Settled());
        // Lets anything queued by the reply run before the messages are checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(t.session.messages, c.message ? QStringList { U(c.message) } : QStringList {});
        EXPECT_FALSE(t.dlg.pnl_wx->isVisible());
        EXPECT_FALSE(t.dlg.timer_wx->isActive());
    }

    // Characters outside the Base64 alphabet are skipped.
    Wx t;
    std::string broken = PngBase64();
    // Inserts a line break and a '*' into the Base64 text; the picture must still decode.
    broken.insert(10, "\r\n*");
    t.api.reply("Wxlogin.pcqr", qvt::Ok({ { "xid", "x" }, { "qrpic", broken } }));
    t.ClickLink();
    EXPECT_TRUE(qvt::WaitFor([&] { return t.dlg.pnl_wx->isVisible(); }));
}

TEST(WxLoginDialog, SixtyOnePollsWithoutConfirmationTimeOut)
{
    Wx t;
    t.api.reply("Wxlogin.loginok", qvt::Ok({ { "islogin", "false" } }));
    ASSERT_TRUE(t.ShowCode("x1"));
    // A 1 ms interval runs the polls quickly. Exactly 61 requests are sent, the time-out message
    // follows, and the dialog has no result.
    t.dlg.timer_wx->setInterval(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return !t.session.messages.isEmpty(); }, 30000));
    ASSERT_TRUE(t.Settled());
    EXPECT_EQ(t.session.messages, QStringList { U("微信扫码登录超时!\n\r请重新打开微信登录") });
    EXPECT_EQ(t.api.count("Wxlogin.loginok"), 61u);
    EXPECT_FALSE(t.dlg.pnl_wx->isVisible());
    EXPECT_FALSE(t.dlg.timer_wx->isActive());
    EXPECT_EQ(t.dlg.result(), 0);
}

TEST(WxLoginDialog, ACodeTheServerNoLongerHasBringsANewOneAtOnce)
{
    Wx t;
    const std::string gone = qvt::Ok({ { "islogin", "false" }, { "qrstate", "gone" } });
    ASSERT_TRUE(t.ShowCode("x1"));
    ASSERT_TRUE(t.Poll(1));
    ASSERT_TRUE(t.Poll(2));
    t.api.reply("Wxlogin.pcqr", qvt::Ok({ { "xid", "x2" }, { "qrpic", PngBase64() } }));
    // Still waiting, expired or spent: the code stays.
    for (const char* state : { "wait", "expired", "used" }) {
        t.api.reply("Wxlogin.loginok", qvt::Ok({ { "islogin", "false" }, { "qrstate", state } }));
        // Waits for one more poll than have been sent so far.
        ASSERT_TRUE(t.Poll(t.api.count("Wxlogin.loginok") + 1));
        EXPECT_EQ(t.api.count("Wxlogin.pcqr"), 1u) << state;
    }

    t.api.reply("Wxlogin.loginok", gone);
    ASSERT_TRUE(t.Poll(t.api.count("Wxlogin.loginok") + 1));
    // "gone" asks for a new code at once, and the count restarts for it.
    ASSERT_TRUE(qvt::WaitFor([&] { return t.dlg.WxXid == "x2"; }) && t.Settled());
    EXPECT_EQ(t.api.count("Wxlogin.pcqr"), 2u);
    EXPECT_EQ(t.dlg.WxPollCount, 0) << "the new code has its own five minutes";
    EXPECT_TRUE(t.dlg.pnl_wx->isVisible());
    EXPECT_TRUE(t.dlg.timer_wx->isActive());
    EXPECT_TRUE(t.session.messages.isEmpty()) << t.session.messages.join("|").toStdString();

    // A late answer about the code shown before asks for nothing.
    t.dlg.OnWxLoginReply(QString::fromStdString(gone), "x1");
    // Nor one after the panel was closed.
    QTest::mouseClick(t.dlg.SpeedButton1, Qt::LeftButton);
    t.dlg.OnWxLoginReply(QString::fromStdString(gone), "x2");
    ASSERT_TRUE(t.Settled());
    EXPECT_EQ(t.api.count("Wxlogin.pcqr"), 2u);
}
