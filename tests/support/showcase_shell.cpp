// Shows the login dialog and, after signing in on a running server, the main window with its welcome page,
// and saves screenshots of the screen. Not part of the product.
//
//   showcase_shell --api http://127.0.0.1:8848 --user demo --pwd demo123456
//                  [--login-shot login.png] [--contact-shot contact.png] [--main-shot main.png]
//                  [--open-group bar_lefttop2]
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/appstart.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/xpbar.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

namespace {

void Shot(const QString& file)
{
    if (file.isEmpty())
        return;
    QApplication::processEvents();
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!pm.save(file))
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
    else
        std::printf("saved %s\n", qPrintable(file));
}

// Runs the event loop for `ms` milliseconds.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);

    QString api = "http://127.0.0.1:8848", user, pwd, loginShot, contactShot, mainShot, openGroup;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--api")
            api = v;
        else if (k == "--user")
            user = v;
        else if (k == "--pwd")
            pwd = v;
        else if (k == "--login-shot")
            loginShot = v;
        else if (k == "--contact-shot")
            contactShot = v;
        else if (k == "--main-shot")
            mainShot = v;
        else if (k == "--open-group")
            openGroup = v;
    }

    QTemporaryDir dir;
    new Tf_data(dir.path(), &app);
    sysmain()->ApiUrl = api;

    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(1200);
    Shot(loginShot);

    if (!contactShot.isEmpty()) {
        login.Label7Click();
        Pause(300);
        Shot(contactShot);
        login.img_wxClick();
    }

    if (user.isEmpty())
        return 0;
    login.s_user->setText(user);
    login.s_pwd->setText(pwd);
    login.btn_save->click();
    for (int i = 0; i < 200 && !mainWindow.isVisible(); ++i)
        Pause(50);
    if (!mainWindow.isVisible()) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    if (!openGroup.isEmpty())
        if (auto* bar = mainWindow.findChild<TMyXPBar*>(openGroup))
            bar->setCollapsed(false);
    Pause(1500);
    Shot(mainShot);
    return 0;
}
