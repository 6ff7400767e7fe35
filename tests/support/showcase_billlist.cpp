// Signs in on a running server and opens one bill list in the main window, for looking at it (and for a
// screenshot of the screen). Not part of the product.
//
//   showcase_billlist --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--type out] [--shot FILE.png]
//                     [--page-shot FILE.png]  (the top left of the page alone, at full size)
#include <QTemporaryDir>

#include "app/msgbox.h"
#include "modules/lists/u_billlist.h"
#include "showcasekit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    const QString type = o.value("--type", "out");
    const QString shot = o.value("--shot");
    const QString pageShot = o.value("--page-shot");
    showcase::PrintMessages();

    QTemporaryDir dir;
    showcase::StartData(app, dir.path(), o.value("--api", "http://127.0.0.1:8848"));
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    showcase::Pause(300);
    if (!showcase::SignIn(login, mainWindow, o.value("--user"), o.value("--pwd")))
        return 1;
    const int module = type == "in" ? 1 : type == "pr" ? 2 : type == "sr" ? 5 : 4;
    QWidget* page = mainWindow.ShowModule(module);
    showcase::Pause(1500);
    if (page && !pageShot.isEmpty())
        page->grab().copy(0, 0, 700, 300).save(pageShot);
    if (shot.isEmpty())
        return pageShot.isEmpty() ? app.exec() : 0;
    return showcase::SaveScreen(shot) ? 0 : 1;
}
