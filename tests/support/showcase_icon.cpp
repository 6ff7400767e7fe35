// Writes the program's icon as a PNG (client/resources/quorvane.png is made with it), or shows it on a
// window for a screenshot of its title and task bar. Not part of the product.
//
//   showcase_icon --out FILE.png [--size 256]      showcase_icon --shot FILE.png
#include <QApplication>
#include <QLabel>

#include "shell/shellart.h"
#include "showcasekit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    if (o.contains("--out"))
        return qv::art::ProgramIconImage(o.value("--size", "256").toInt()).save(o.value("--out")) ? 0 : 1;
    QLabel w;
    w.setWindowTitle(QString::fromUtf8(qv::kAppTitle));
    w.setPixmap(QPixmap::fromImage(qv::art::ProgramIconImage(128)));
    w.resize(400, 200);
    w.show();
    showcase::Pause(800);
    return showcase::SaveScreen(o.value("--shot")) ? 0 : 1;
}
