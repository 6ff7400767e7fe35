// The client's entry: start-up in its fixed order, then the main loop or the end.
#include <QApplication>

#include "app/appstart.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "app/uniqueinstance.h"
#include "net/u_upd.h"
#include "shell/startup.h"
#include "shell/u_winup.h"

int main(int argc, char** argv)
{
    // Both runs come before any Qt object: neither needs a display or the settings file.
    if (qv::IsApplyUpdateMode(argc, argv))
        return qv::upd::ApplyPendingUpdate(argc, argv);
    if (qv::IsVersionQuery(argc, argv))
        return qv::PrintVersion();

    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // No display name: the platform would append it to every window title, which already names the program.
    QApplication::setApplicationName(QString::fromUtf8(qv::kAppTitle));
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);
    qv::InstallScreenFit(&app);
    CheckSingleInstance();

    new Tf_data(QString(), &app);
    Tf_winup::TakeUpdateResult(nullptr);

    return RunShell();
}
