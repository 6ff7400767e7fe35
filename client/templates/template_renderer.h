#pragma once
// Draws template pages on any QPainter: a QImage, a QPdfWriter or QPrinter, or a widget. Millimetres become
// device pixels through the scale (pixels per millimetre = dpi / 25.4) given with each call, never through
// the device's own idea of its resolution, so the same call serves the screen, the preview and paper.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

#include "templates/template_types.h"

class QPainter;
class QPagedPaintDevice;

namespace qv {

inline constexpr double kMMPerInch = 25.4;

// mm × scale rounded to the nearest integer, halves to even.
int MMToPixels(double mm, double scale);
// Character height in pixels of a font of `points` (0 or less: 10) at `scaleY` pixels per mm; at 144 dpi 12
// points give 24, at 300 dpi 50.
int FontPixelHeight(int points, double scaleY);
void ApplyFontSize(QFont& font, int points, double scaleY);
// The font of a template item: family by name through the substitution table (a Chinese face stands behind
// every family, so Chinese never falls to another script's glyphs), the pixel height of `points`, and the
// style bits (TemplateFontStyle).
QFont TemplateFont(const QString& family, int points, int style, double scaleY);
// A $BBGGRR value; "no colour" and anything outside 0..$FFFFFF draw black.
QColor TemplateColor(int bbggrr);

// Draws page `pageIndex` of `pageCount` with the template's Data: the background picture (only when not
// printing), every item in list order, and "第 n 页，共 m 页" when there is more than one page. The caller
// clears the page first. Throws TemplateRenderError when a binding reaches a value without text; what was
// drawn stays. Pictures and barcodes that cannot be decoded draw nothing.
// `printable` is the size, in device pixels from the painter's origin, of what the device prints (a
// printer's printable area); the page footer stays 2 mm inside its right edge and 1 mm above its bottom.
// Without it (the preview, the designer) the whole page counts.
void RenderTemplatePage(const TTemplate& tpl, QPainter& painter, bool printing, double scaleX, double scaleY,
    int pageIndex, int pageCount, const QSize& printable = QSize());

// Pages of the template with its Data: the largest page count of the tables bound to an array, at least 1.
int CalcPageCount(const TTemplate& tpl);

} // namespace qv

// The renderer as the preview, printing and the designer use it. It keeps a reference to the template,
// which must outlive it; changes to the template (page settings) show on the next call.
class TemplateRenderer
{
public:
    explicit TemplateRenderer(const TTemplate& tpl)
        : m_tpl(tpl)
    {
    }

    int pageCount() const;
    // Page size in device pixels at the given resolution.
    QSize pageSizePixels(double dpiX, double dpiY) const;
    // Draws one page at the painter's origin. `forScreen` adds the background picture. Returns an empty text,
    // or the message of the error that ended the page (what was drawn before it stays).
    QString renderPage(QPainter& painter, int pageIndex, double dpiX, double dpiY, bool forScreen) const;
    // Every page on a paged device, a new page before every page but the first; stops at the first error and
    // returns its message (pages already drawn stay).
    QString renderAll(QPainter& painter, QPagedPaintDevice& device, double dpiX, double dpiY, bool forScreen) const;
    // One page on a white image of pageSizePixels; `error` receives the message of a failed page.
    QImage renderImage(int pageIndex, double dpi, bool forScreen, QString* error = nullptr) const;
    // The same onto `img`, reusing its pixels when it already has the page's size and is not shared (render
    // every page through one image); returns "" or the error.
    QString renderImageInto(QImage& img, int pageIndex, double dpi, bool forScreen) const;
    // Every page, each on a white image of pageSizePixels, handed to `sink` in page order on the calling
    // thread. Pages are drawn on several threads at once, each through an image of its own that it draws the
    // next page on once `sink` has returned (copy the image to keep it). `sink` returns false to stop. Returns
    // "" or the message of the first page that failed; the pages before it were handed over, that one not.
    QString renderImages(double dpi, bool forScreen, const std::function<bool(int, const QImage&)>& sink) const;
    // All pages into a PDF file of the template's page size at `dpi`; returns "" or the error.
    QString writePdf(const QString& path, int dpi = 300) const;

private:
    const TTemplate& m_tpl;
};
