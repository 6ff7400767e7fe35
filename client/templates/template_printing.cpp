#include "templates/template_printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QShowEvent>

#include <cmath>
#include <stdexcept>

#include "app/msgbox.h"
#include "templates/template_renderer.h"

namespace {

TPrinterPlatform* g_platform = nullptr;
QString g_currentPrinter;

QString Utf8(const char* s)
{
    return QString::fromUtf8(s);
}

// Without an application page range Qt's dialog still offers one (and odd or even pages), which it hands to
// the print system as job options; a PDF file ignores them. The dialog hides those controls once it has
// laid itself out for showing, which it does again at every showing.
class TEveryPagePrintDialog : public QPrintDialog
{
public:
    using QPrintDialog::QPrintDialog;

protected:
    void showEvent(QShowEvent* ev) override
    {
        QPrintDialog::showEvent(ev);
        for (QWidget* w : findChildren<QWidget*>())
            if (qv::IsPageSelectionControl(w->objectName()))
                w->hide();
    }
};

// The print system's job options ("name", "value" pairs) that the print engine sends with a job.
constexpr auto kJobOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

} // namespace

QStringList TPrinterPlatform::PrinterNames() const
{
    return QPrinterInfo::availablePrinterNames();
}

QString TPrinterPlatform::DefaultPrinterName() const
{
    return QPrinterInfo::defaultPrinterName();
}

bool TPrinterPlatform::PaperPixels(const QString& name, QSize& pixels, int& dpiX, int& dpiY) const
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    const int dpi = printer.resolution();
    dpiX = dpiY = dpi;
    pixels = info.defaultPageSize().sizePixels(dpi > 0 ? dpi : 300);
    return true;
}

bool TPrinterPlatform::ExecPrintDialog(QPrinter& printer, QWidget* parent)
{
    TEveryPagePrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(Utf8("打印"));
    // Every page of the bill prints: a page range would be ignored.
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dlg.exec() == QDialog::Accepted;
}

TPrinterPlatform& TPrinterPlatform::Instance()
{
    static TPrinterPlatform system;
    return g_platform ? *g_platform : system;
}

void TPrinterPlatform::SetInstance(TPrinterPlatform* platform)
{
    g_platform = platform;
}

QString TPrinterPlatform::CurrentPrinter()
{
    return g_currentPrinter.isEmpty() ? Instance().DefaultPrinterName() : g_currentPrinter;
}

void TPrinterPlatform::SetCurrentPrinter(const QString& name)
{
    g_currentPrinter = name;
}

namespace qv {

bool IsPageSelectionControl(const QString& objectName)
{
    static const QStringList names { QStringLiteral("gbPrintRange"), QStringLiteral("printRange"),
        QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("pagesRadioButton"),
        QStringLiteral("pagesLineEdit"), QStringLiteral("pageSetCombo"), QStringLiteral("pageSetLabel") };
    return names.contains(objectName);
}

void PrintEveryPage(QPrinter& printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    QPrintEngine* engine = printer.printEngine();
    if (!engine)
        return;
    const QStringList options = engine->property(kJobOptions).toStringList();
    QStringList kept;
    for (int i = 0; i + 1 < options.size(); i += 2)
        if (options[i] != QLatin1String("page-ranges") && options[i] != QLatin1String("page-set"))
            kept << options[i] << options[i + 1];
    if (kept.size() != options.size())
        engine->setProperty(kJobOptions, kept);
}

double PrinterScale(int dpi)
{
    return (dpi > 0 ? dpi : 300) / kMMPerInch;
}

void SetupPrinterFor(QPrinter& printer, const TTemplate& tpl)
{
    const QString name = TPrinterPlatform::CurrentPrinter();
    if (!name.isEmpty() && TPrinterPlatform::Instance().PrinterNames().contains(name))
        printer.setPrinterName(name);
    const int w = tpl.PageWidthMM, h = tpl.PageHeightMM;
    const bool wide = w > h;
    const QPageSize size(wide ? QSizeF(h, w) : QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    // A printer that has no such paper keeps its own; the template still prints from the canvas's origin.
    printer.setPageSize(size);
    printer.setPageOrientation(wide ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void UsePrintableArea(QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    printer.setFullPage(false);
    printer.setPageMargins(layout.minimumMargins(), layout.units());
}

QString PrintTemplate(const TTemplate& tpl, QPrinter& printer)
{
    const int pages = CalcPageCount(tpl);
    QPainter painter;
    try {
        // Without any printer Qt turns every printer into a PDF printer; only one given a file prints.
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
        if (!toFile && TPrinterPlatform::Instance().PrinterNames().isEmpty())
            throw std::runtime_error("系统未检测到可用打印机。");
        UsePrintableArea(printer);
        PrintEveryPage(printer);
        if (!painter.begin(&printer))
            throw std::runtime_error("无法开始打印作业。");
        const double scaleX = PrinterScale(printer.logicalDpiX());
        const double scaleY = PrinterScale(printer.logicalDpiY());
        // The printer's canvas is its printable area.
        const QSize printable(printer.width(), printer.height());
        for (int p = 0; p < pages; ++p) {
            if (p > 0 && !printer.newPage())
                throw std::runtime_error("无法开始新的一页。");
            RenderTemplatePage(tpl, painter, true, scaleX, scaleY, p, pages, printable);
        }
        painter.end();
    } catch (const std::exception& e) {
        if (painter.isActive())
            painter.end(); // pages already drawn stay sent
        return Utf8("打印启动失败: ") + QString::fromUtf8(e.what()) + QStringLiteral("\r\n")
            + Utf8("请确保系统已安装打印机并设置为默认。");
    }
    return QString();
}

QString PrintWithDialog(const TTemplate& tpl, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    SetupPrinterFor(printer, tpl);
    if (!TPrinterPlatform::Instance().ExecPrintDialog(printer, parent))
        return QString();
    // A printer of the system chosen in the dialog is the one the next print starts from; a PDF file is not.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
        TPrinterPlatform::SetCurrentPrinter(printer.printerName());
    // Lines are one device pixel wide: at the 1200 dpi of a PDF file they would be hairlines.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setResolution(300);
    const QString err = PrintTemplate(tpl, printer);
    if (!err.isEmpty())
        qv::ShowInfo(parent, err);
    return err;
}

bool RunGuarded(QWidget* parent, const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        qv::ShowInfo(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        qv::ShowInfo(parent, Utf8("操作失败"));
    }
    return false;
}

} // namespace qv
