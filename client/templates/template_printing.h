#pragma once
// Printing a template, and the few things printing, the preview and page settings need of the system's
// printers. On Linux the print dialog also prints into a PDF file when no printer is installed: that counts
// as something to print to, so printing is refused only when there is nothing at all.
#include <QSize>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "templates/template_types.h"

class QPrinter;
class QWidget;

// The system's printers. Tests install their own to stand for printers that are not there.
class TPrinterPlatform
{
public:
    virtual ~TPrinterPlatform() = default;

    virtual QStringList PrinterNames() const;
    virtual QString DefaultPrinterName() const;
    // The printer's paper in its own pixels and its resolution; false when the printer is unknown.
    virtual bool PaperPixels(const QString& name, QSize& pixels, int& dpiX, int& dpiY) const;
    // The print dialog on `printer`; true when the user confirmed.
    virtual bool ExecPrintDialog(QPrinter& printer, QWidget* parent);

    // The one in use; SetInstance(nullptr) gives back the system's. The caller keeps ownership.
    static TPrinterPlatform& Instance();
    static void SetInstance(TPrinterPlatform* platform);

    // The application's current printer: the one chosen in page settings, else the system's default.
    static QString CurrentPrinter();
    static void SetCurrentPrinter(const QString& name);
};

namespace qv {

// Every page of a template prints: a page range or an odd/even page set on the printer (the print dialog may
// leave them, also as job options of the print system) is taken off.
void PrintEveryPage(QPrinter& printer);
// The controls of Qt's print dialog that choose pages (a range, odd or even pages), by object name; the
// print dialog hides them.
bool IsPageSelectionControl(const QString& objectName);

// Pixels per millimetre of a printer reporting `dpi`; 300 dpi when it reports none.
double PrinterScale(int dpi);

// Prepares a printer for the template: the current printer, and the template's paper size where the printer
// takes it (the print dialog may still change both).
void SetupPrinterFor(QPrinter& printer, const TTemplate& tpl);

// The printer's page margins become its own minimum margins (zero where it declares none): the canvas's
// origin is then the corner of what the printer can print, as on paper it always was, instead of Qt's
// default 10 pt inside it. The template's print offset stays the way to calibrate a printer.
void UsePrintableArea(QPrinter& printer);

// Prints every page of the template with its data on `printer` as one job, at the printer's resolution,
// from the corner of its printable area (UsePrintableArea; the margins and print offset of the template are
// the only shift, the page footer stays inside the printable area, the background is never printed).
// Returns "" or the message to show: "打印启动失败: " + the cause + a line break +
// "请确保系统已安装打印机并设置为默认。". A job once started is always ended.
QString PrintTemplate(const TTemplate& tpl, QPrinter& printer);

// The print buttons of the preview and the designer: a printer prepared for the template, the print dialog
// (every page prints: it offers no page range nor odd or even pages), the printer chosen there made the
// current printer, then
// PrintTemplate. Returns "" (also when the dialog was cancelled) or the message that was shown.
QString PrintWithDialog(const TTemplate& tpl, QWidget* parent);

// Runs `f` and shows whatever it throws in a message box, so that no exception leaves a slot or a reply
// handler. Returns false when `f` threw.
bool RunGuarded(QWidget* parent, const std::function<void()>& f);

} // namespace qv
