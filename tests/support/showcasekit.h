#pragma once
// What the showcase programs share: their command line, start-up as the program does it, signing in through
// the login dialog, waiting with the event loop running, and screenshots of the screen. Not part of the
// product.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "shell/shellart.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

namespace showcase {

// Fonts and the Qt translation, as the program sets them up.
inline void Prepare(QApplication& app)
{
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);
    qv::InstallScreenFit(&app);
    QApplication::setWindowIcon(qv::art::ProgramIcon());
}

// The "--name value" pairs of the command line.
inline QMap<QString, QString> Options(const QStringList& args)
{
    QMap<QString, QString> o;
    for (int i = 1; i + 1 < args.size(); i += 2)
        o[args[i]] = args[i + 1];
    return o;
}

// The data module in `dir` (owned by the application), talking to `api`.
inline void StartData(QApplication& app, const QString& dir, const QString& api)
{
    new Tf_data(dir, &app);
    sysmain()->ApiUrl = api;
}

// A file's text (UTF-8); empty, with a line on stderr, when it cannot be read.
inline QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

// Message boxes print their text instead of waiting for a click, so a picture run never stops on one.
inline void PrintMessages()
{
    qv::SetMessageHook([](qv::MsgKind, const QString& text) {
        std::printf("message: %s\n", qPrintable(text));
        return true;
    });
}

// Runs the event loop for `ms` milliseconds.
inline void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves the whole screen into `file`; nothing to do for an empty name.
inline bool SaveScreen(const QString& file)
{
    if (file.isEmpty())
        return true;
    QApplication::processEvents();
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!pm.save(file)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return false;
    }
    std::printf("saved %s\n", qPrintable(file));
    return true;
}

// Signs in through the shown login dialog and waits up to 10 s for the main window.
inline bool SignIn(Tf_login& login, const Tf_main& mainWindow, const QString& user, const QString& pwd)
{
    login.s_user->setText(user);
    login.s_pwd->setText(pwd);
    login.btn_save->click();
    for (int i = 0; i < 200 && !mainWindow.isVisible(); ++i)
        Pause(50);
    if (!mainWindow.isVisible())
        std::fprintf(stderr, "the main window did not open\n");
    return mainWindow.isVisible();
}

} // namespace showcase
