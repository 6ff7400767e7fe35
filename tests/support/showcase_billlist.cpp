// Signs in on a running server and opens one bill list in the main window, for looking at it (and for a
// screenshot of the screen). Not part of the product.
//
//   showcase_billlist --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--type out] [--shot FILE.png]
//                     [--page-shot FILE.png]  (the top left of the page alone, at full size)
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "modules/u_billlist.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

namespace {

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

    QString api = "http://127.0.0.1:8848", user, pwd, type = "out", shot, pageShot;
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
        else if (k == "--type")
            type = v;
        else if (k == "--shot")
            shot = v;
        else if (k == "--page-shot")
            pageShot = v;
    }
    qv::SetMessageHook([](qv::MsgKind, const QString& text) {
        std::printf("message: %s\n", qPrintable(text));
        return true;
    });

    QTemporaryDir dir;
    new Tf_data(dir.path(), &app);
    sysmain()->ApiUrl = api;
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(300);
    login.s_user->setText(user);
    login.s_pwd->setText(pwd);
    login.btn_save->click();
    for (int i = 0; i < 200 && !mainWindow.isVisible(); ++i)
        Pause(50);
    if (!mainWindow.isVisible()) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    const int module = type == "in" ? 1 : type == "pr" ? 2 : type == "sr" ? 5 : 4;
    QWidget* page = mainWindow.ShowModule(module);
    Pause(1500);
    if (page && !pageShot.isEmpty())
        page->grab().copy(0, 0, 700, 300).save(pageShot);
    if (shot.isEmpty())
        return pageShot.isEmpty() ? app.exec() : 0;
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!pm.save(shot)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(shot));
        return 1;
    }
    std::printf("saved %s\n", qPrintable(shot));
    return 0;
}
