// The client's entry: start-up in its fixed order, then the main loop or the end.
#include <QApplication>

#include "app/appstart.h"
#include "app/u_data.h"
#include "app/uniqueinstance.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

int main(int argc, char** argv)
{
    if (qv::IsApplyUpdateMode(argc, argv)) {
        // The updater run finishes a pending self-update and ends; it shows no window.
        return 0;
    }

    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qv::kAppTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(qv::kAppTitle));
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);
    CheckSingleInstance();

    new Tf_data(QString(), &app);

    // Created hidden: the welcome page's request goes out while the login dialog is open.
    auto* mainWindow = new Tf_main;

    // A second copy (terminating) gets a login dialog that closes at once as cancelled.
    if (!ShowLoginDialog() || qv::IsTerminating()) {
        delete mainWindow;
        return 0;
    }
    // The login dialog has shown the main window; closing it quits the loop at once.
    const int rc = app.exec();
    delete mainWindow;
    return rc;
}
