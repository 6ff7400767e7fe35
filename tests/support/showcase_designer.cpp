// Shows the template designer on the showcase bill's template and data, for looking at it:
//   showcase_designer [--template FILE.json] [--data FILE.json] [--screenshot FILE.png]
// With --screenshot it writes the designer with the lines table selected (FILE.png), zoomed in
// (FILE-zoom.png), and each item editor over it (FILE-text.png, FILE-table.png, FILE-image.png,
// FILE-barcode.png), then ends.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>

#include "app/appstart.h"
#include "app/screenfit.h"
#include "showcasekit.h"
#include "templates/template_designer.h"
#include "templates/template_designer_geom.h"
#include "templates/template_interface.h"

namespace {

// Runs a nested event loop for `ms` milliseconds, so paints, layout changes and timers are handled
// while `main` waits; the caller stays blocked until it ends.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Handles pending events first, so the latest repaint reaches the screen. It then grabs the whole
// primary screen (window 0), not only the designer, so any editor on top is included. Success
// prints to stdout and failure to stderr.
void SaveScreen(const QString& file)
{
    QApplication::processEvents();
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    if (pm.save(file))
        std::printf("saved %s\n", qPrintable(file));
    else
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
}

// Returns the index of the first item of the given type, or -1 if there is none; `ShootEditor`
// skips -1.
int FirstOf(const TTemplate& t, int type)
{
    for (size_t i = 0; i < t.Items.size(); ++i)
        if (t.Items[i]->ItemType() == type)
            return static_cast<int>(i);
    return -1;
}

// Returns the first text item whose text contains "{main.", meaning it uses a data field, or -1 if
// there is none.
int FirstBoundText(const TTemplate& t)
{
    for (size_t i = 0; i < t.Items.size(); ++i)
        if (t.Items[i]->ItemType() == itText
            && static_cast<const TTextItem&>(*t.Items[i]).Text.contains(QStringLiteral("{main.")))
            return static_cast<int>(i);
    return -1;
}

// Double-clicks item `index` so its editor opens, and photographs the screen once it shows.
void ShootEditor(TFormTemplateDesigner& d, int index, const QString& file)
{
    if (index < 0)
        return;
    // The item's box is measured at the designer's current scale, so the click below lands on the
    // item whatever the zoom is.
    const qv::design::PxBox r = qv::design::ItemRectPx(*d.Template(), *d.Template()->Items[index], d.PixelsPerMM());
    // The timer is set before the double-click. If the editor opens modally and blocks inside
    // `PaintBox1DblClick`, the timer still fires from the editor's own loop. There it shoots the
    // screen and closes the active modal widget, which lets the double-click return.
    QTimer::singleShot(700, [file] {
        SaveScreen(file);
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // A press at the centre of the box selects the item, the release ends the press, and the
    // double-click opens its editor. For example, a box with left 100, right 300, top 40 and
    // bottom 80 is pressed at (200, 60).
    d.PaintBox1MouseDown(Qt::LeftButton, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    d.PaintBox1MouseUp();
    d.PaintBox1DblClick();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    qv::InstallScreenFit(&app); // as the program fits its windows to the screen
    qv::LoadQtTranslation(app);
    // The default files are found relative to this source file's compiled-in path, so they resolve
    // only where the source tree is present.
    const QString here = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    QString tplFile = here + "/../data/templates/showcase.json";
    QString dataFile = here + "/../data/templates/showcase_data.json";
    QString shot;
    const QStringList args = app.arguments();
    // The loop stops one short of the end, so each option has a value; a final option with no
    // value is ignored, and a repeated option keeps the last value.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--template")
            tplFile = args[i + 1];
        else if (args[i] == "--data")
            dataFile = args[i + 1];
        else if (args[i] == "--screenshot")
            shot = args[i + 1];
    }
    // The template is read together with its data, then written back to text and loaded into the
    // designer, with the data attached separately.
    const TTemplate tpl = TTemplateManager::ReadTemplate(showcase::ReadText(tplFile), showcase::ReadText(dataFile));

    TFormTemplateDesigner d;
    d.LoadTemplateJSON(QString::fromStdString(tpl.ToText()));
    d.SetDesignData(tpl.DataPtr());
    d.SetSelected(FirstOf(*d.Template(), itTable));
    // Without a screenshot name, the designer runs modally and its result becomes the exit code.
    if (shot.isEmpty())
        return d.exec();

    d.show();
    Pause(800);
    SaveScreen(shot);
    QString name = shot;
    d.BtnZoomIn->click();
    d.BtnZoomIn->click();
    // Scrolling a third of the way down shows a zoomed part of the page below its top.
    d.ScrollBox1->verticalScrollBar()->setValue(d.ScrollBox1->verticalScrollBar()->maximum() / 3);
    Pause(300);
    SaveScreen(QString(shot).replace(".png", "-zoom.png"));
    // Two zoom-outs undo the two zoom-ins, so the editor shots are taken at the starting scale.
    d.BtnZoomOut->click();
    d.BtnZoomOut->click();
    Pause(200);
    ShootEditor(d, FirstBoundText(*d.Template()), QString(shot).replace(".png", "-text.png"));
    ShootEditor(d, FirstOf(*d.Template(), itTable), QString(shot).replace(".png", "-table.png"));
    ShootEditor(d, FirstOf(*d.Template(), itImage), QString(shot).replace(".png", "-image.png"));
    ShootEditor(d, FirstOf(*d.Template(), itBarcode), QString(shot).replace(".png", "-barcode.png"));
    // Ends with 0 whether or not the saves succeeded.
    return 0;
}
