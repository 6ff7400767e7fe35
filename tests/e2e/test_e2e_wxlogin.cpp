// QR sign-in and the QR picture dialogs against the real server: the code on the login dialog is read as a
// phone's camera would, its page confirmed as a phone would post it, and the main window opens; the status
// bar's pictures lead to the public address.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "client/test_shell_fixture.h"
#include "core/sign.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "shell/u_qr.h"
#include "support/qrdecode.h"
#include "support/testserver.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

std::vector<std::string> Read(const QLabel* picture)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    picture->pixmap().toImage().save(&buf, "PNG");
    return qvt::DecodeQr(png.toStdString());
}

} // namespace

TEST(E2EWxLogin, PhoneConfirmsTheCodeAndTheComputerEntersTheSystem)
{
    qvt::TestServer server;
    server.createAdmin("zhangsan", "secret123");
    shelltest::Session ss;
    ss.sys().ApiUrl = QString::fromStdString(server.url());

    Tf_main mainWindow;
    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.Label5, Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return dlg.pnl_wx->isVisible(); }));

    // What the camera reads off the panel.
    const std::vector<std::string> codes = Read(dlg.img_qr);
    ASSERT_EQ(codes.size(), 1u);
    const std::string prefix = server.url() + "/wx/confirm?xid=";
    ASSERT_EQ(codes[0].rfind(prefix, 0), 0u) << codes[0];
    EXPECT_EQ(QString::fromStdString(codes[0].substr(prefix.size())), dlg.WxXid);

    // The phone opens the page and confirms.
    httplib::Client phone(server.url());
    const std::string target = codes[0].substr(server.url().size());
    auto page = phone.Get(target.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("确认登录"), std::string::npos);
    auto done = phone.Post("/wx/confirm",
        qv::BuildFormBody({ "xid=" + dlg.WxXid.toStdString(), "u=zhangsan", "p=secret123" }),
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);

    dlg.timer_wx->setInterval(200); // the next poll soon instead of within 5 s
    ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.pnl_wx->isVisible());
    EXPECT_EQ(mainWindow.lab_user->text(), U("zhangsan（zhangsan）"));
    EXPECT_FALSE(ss.sys().Token.isEmpty());
    EXPECT_EQ(ss.sys().Roles, std::vector<std::string> { "99" });
    EXPECT_TRUE(ss.messages.isEmpty()) << ss.messages.join("|").toStdString();
    EXPECT_EQ(ss.ini().ReadString("login", "u", "none"), "none") << "nothing remembered";
}

TEST(E2EWxLogin, StatusBarPicturesLeadToThePublicAddress)
{
    qvt::TestServerOptions o;
    o.publicUrl = "http://192.0.2.7:8848";
    qvt::TestServer server(o);
    shelltest::Session ss;
    ss.sys().ApiUrl = QString::fromStdString(server.url());
    qv::shell::Dialogs().openQr = &Tf_qr::ShowQrDialog;
    Tf_main mainWindow;
    mainWindow.show();

    std::vector<std::string> codes;
    QTimer::singleShot(0, [&] {
        Tf_qr* d = nullptr;
        qvt::WaitFor([&] { return (d = qobject_cast<Tf_qr*>(QApplication::activeModalWidget())) != nullptr; });
        if (!d)
            return;
        // The watch shows the picture at its first tick, a second after opening.
        if (qvt::WaitFor([&] { return d->img_qr->isVisible(); }))
            codes = Read(d->img_qr);
        QTest::mouseClick(d->img_qr, Qt::LeftButton);
    });
    QTest::mouseClick(mainWindow.lab_sj, Qt::LeftButton);
    EXPECT_EQ(codes, std::vector<std::string> { "http://192.0.2.7:8848/download.html" });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a click on the picture closed the dialog";
}
