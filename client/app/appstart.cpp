/*
 * Process start-up helpers. They check the arguments for update and version modes, map Windows
 * font names to installed CJK fonts, load Qt's Chinese texts, and set the C locale as default with
 * Chinese calendars on top. A terminate flag is also kept, which the rest of the program reads
 * through IsTerminating.
 */
#include "app/appstart.h"

#include "app/calendarlocale.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstring>

#ifndef QV_CLIENT_VERSION
// Used when the build defines no version of its own.
#define QV_CLIENT_VERSION 7
#endif

namespace qv {

const int kClientVersion = QV_CLIENT_VERSION;

// Set only by RequestTerminate and never cleared; atomic, so any thread may read it.
static std::atomic<bool> g_terminating{false};

bool IsApplyUpdateMode(int argc, char** argv)
{
    // The argc check guards argv[1]; fromLocal8Bit decodes the argument in the system's 8-bit
    // encoding before the case-blind compare.
    return argc > 1 && QString::fromLocal8Bit(argv[1]).compare("--apply-update", Qt::CaseInsensitive) == 0;
}

bool IsVersionQuery(int argc, char** argv)
{
    return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

int PrintVersion()
{
    std::printf("quorvane %d\n", kClientVersion);
    // Exit code 1 when stdout cannot be flushed, so a caller sees the version was not delivered.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void InstallFontSubstitutions()
{
    const QStringList cjk{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
    // Each listed name gets the same fallback list, tried in that order.
    for (const char* name : {"微软雅黑", "Microsoft YaHei", "宋体", "SimSun", "Segoe UI"})
        QFont::insertSubstitutions(QString::fromUtf8(name), cjk);
}

void LoadQtTranslation(QApplication& app)
{
    auto* tr = new QTranslator(&app);
    // Parented to the app, so an installed translator lives as long as it; a failed one is freed
    // at once.
    if (tr->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(tr);
    else
        delete tr;
}

void ApplyDateFormats()
{
    QLocale c(QLocale::C);
    // No thousands separator: 1234.5 prints as "1234.5", not "1,234.5".
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
    // The calendars of the date pickers still show Chinese month and weekday names.
    if (QCoreApplication::instance())
        InstallChineseCalendars(QCoreApplication::instance());
}

void RequestTerminate()
{
    g_terminating = true;
    // exit(), not quit(): quit() first asks every window to close, and a busy dialog could refuse it.
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

bool IsTerminating() { return g_terminating; }

QString ExeDir() { return QCoreApplication::applicationDirPath(); }

} // namespace qv
