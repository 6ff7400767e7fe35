#include "app/appstart.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <atomic>

namespace qv {

static std::atomic<bool> g_terminating{false};

bool IsApplyUpdateMode(int argc, char** argv)
{
    return argc > 1 && QString::fromLocal8Bit(argv[1]).compare("--apply-update", Qt::CaseInsensitive) == 0;
}

void InstallFontSubstitutions()
{
    const QStringList cjk{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
    for (const char* name : {"微软雅黑", "Microsoft YaHei", "宋体", "SimSun", "Segoe UI"})
        QFont::insertSubstitutions(QString::fromUtf8(name), cjk);
}

void LoadQtTranslation(QApplication& app)
{
    auto* tr = new QTranslator(&app);
    if (tr->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(tr);
    else
        delete tr;
}

void ApplyDateFormats()
{
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

void RequestTerminate()
{
    g_terminating = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

bool IsTerminating() { return g_terminating; }

QString ExeDir() { return QCoreApplication::applicationDirPath(); }

} // namespace qv
