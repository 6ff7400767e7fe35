// The client's entry: start-up in its fixed order, then the main loop or the end.
#include <QApplication>

#include "app/appstart.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "app/uniqueinstance.h"
#include "shell/startup.h"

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
    qv::InstallScreenFit(&app);
    CheckSingleInstance();

    new Tf_data(QString(), &app);

    return RunShell();
}
