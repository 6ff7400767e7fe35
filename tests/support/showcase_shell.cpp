// Shows the login dialog and, after signing in on a running server, the main window with its welcome page,
// and saves screenshots of the screen. Not part of the product.
//
//   showcase_shell --api http://127.0.0.1:8848 --user demo --pwd demo123456
//                  [--login-shot login.png] [--contact-shot contact.png] [--main-shot main.png]
//                  [--open-group bar_lefttop2] [--wx-shot wx.png] [--qr-shot qr.png] [--qr-failed-shot failed.png]
#include <QTemporaryDir>
#include <QTimer>

#include "shell/u_qr.h"

#include "controls/xpbar.h"
#include "showcasekit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    const QString user = o.value("--user");
    const QString contactShot = o.value("--contact-shot");
    const QString openGroup = o.value("--open-group");

    QTemporaryDir dir;
    showcase::StartData(app, dir.path(), o.value("--api", "http://127.0.0.1:8848"));

    Tf_main mainWindow;
    Tf_login login;
    login.show();
    showcase::Pause(1200);
    showcase::SaveScreen(o.value("--login-shot"));

    if (!contactShot.isEmpty()) {
        login.Label7Click();
        showcase::Pause(300);
        showcase::SaveScreen(contactShot);
        login.img_wxClick();
    }

    if (!o.value("--wx-shot").isEmpty()) {
        login.Label5Click();
        for (int i = 0; i < 50 && !login.pnl_wx->isVisible(); ++i)
            showcase::Pause(100);
        showcase::Pause(300);
        showcase::SaveScreen(o.value("--wx-shot"));
        login.SpeedButton1Click();
    }

    if (user.isEmpty())
        return 0;
    if (!showcase::SignIn(login, mainWindow, user, o.value("--pwd")))
        return 1;
    if (!openGroup.isEmpty())
        if (auto* bar = mainWindow.findChild<TMyXPBar*>(openGroup))
            bar->setCollapsed(false);
    showcase::Pause(1500);
    showcase::SaveScreen(o.value("--main-shot"));

    // The QR dialog: shot once its view settled, then closed.
    auto shootQr = [](const QString& file, int afterMs) {
        QTimer::singleShot(afterMs, [file] {
            showcase::SaveScreen(file);
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
    };
    if (!o.value("--qr-shot").isEmpty()) {
        shootQr(o.value("--qr-shot"), 2500);
        mainWindow.lab_sjClick();
    }
    if (!o.value("--qr-failed-shot").isEmpty()) {
        shootQr(o.value("--qr-failed-shot"), 800);
        Tf_qr::ShowQrDialog(
            &mainWindow, QString::fromUtf8("联系客服"), QString::fromUtf8("微信扫一扫，添加专属客服"), "");
    }
    return 0;
}
