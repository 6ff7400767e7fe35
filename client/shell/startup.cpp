#include "shell/startup.h"

#include <QApplication>
#include <memory>

#include "app/appstart.h"
#include "shell/shellart.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

int RunShell()
{
    QApplication::setWindowIcon(qv::art::ProgramIcon());
    auto mainWindow = std::make_unique<Tf_main>();
    if (!ShowLoginDialog() || qv::IsTerminating())
        return 0;
    // The login dialog has shown the main window; closing it quits the loop at once.
    return QApplication::exec();
}
