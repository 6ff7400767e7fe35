// Opens the print preview on a bill and presses its print button; the print dialog that opens chooses the
// given printer and confirms. For a look at the preview and for printing through a real print queue (see
// scripts/smoke-print). Not part of the product.
//
//   showcase_print --printer QUEUE [--template FILE.json] [--data FILE.json] [--shot FILE.png]
//
// Ends with 0 when the job was handed to the printer and the printer chosen in the dialog became the current
// printer, as the next print needs it.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/msgbox.h"
#include "showcasekit.h"
#include "templates/template_interface.h"
#include "templates/template_preview_form.h"
#include "templates/template_printing.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    const QString here = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    const QString printerName = o.value("--printer");
    if (printerName.isEmpty()) {
        std::fprintf(stderr, "usage: showcase_print --printer QUEUE [--template F] [--data F] [--shot F.png]\n");
        return 2;
    }
    TTemplate tpl = TTemplateManager::ReadTemplate(
        showcase::ReadText(o.value("--template", here + "/../data/templates/showcase.json")),
        showcase::ReadText(o.value("--data", here + "/../data/templates/showcase_data.json")));

    // A failed print says so here instead of in a message box nobody answers.
    QString failure;
    qv::SetMessageHook([&failure](qv::MsgKind, const QString& text) {
        failure = text;
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return true;
    });

    TFormPreview preview(nullptr, tpl);
    preview.show();
    showcase::Pause(600);
    showcase::SaveScreen(o.value("--shot"));

    // The dialog chooses the queue; the current printer is left as the system's default until then.
    bool chosen = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dlg || chosen)
            return;
        chosen = true;
        if (auto* list = dlg->findChild<QComboBox*>("printers")) {
            const int at = list->findText(printerName);
            if (at < 0)
                std::fprintf(stderr, "the print dialog does not list %s\n", qPrintable(printerName));
            list->setCurrentIndex(at);
        }
        // The options part shown, where the page choices would be.
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text().contains(">>"))
                b->click();
        showcase::Pause(300);
        showcase::SaveScreen(
            o.value("--shot").isEmpty() ? QString() : QString(o.value("--shot")).replace(".png", "-dialog.png"));
        dlg->accept();
    });
    watch.start();
    preview.BtnPrint->click();
    if (!chosen || !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", chosen ? "the print failed" : "no print dialog");
        return 1;
    }
    const QString current = TPrinterPlatform::CurrentPrinter();
    std::printf("printed on %s; current printer now %s\n", qPrintable(printerName), qPrintable(current));
    return current == printerName ? 0 : 1;
}
