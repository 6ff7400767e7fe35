#include "templates/template_barcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRect>

#include <zint.h>

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>

#include "templates/template_renderer.h"

namespace qv {
namespace {

struct SymbolDeleter
{
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// A bar from module x0 to x1 with edges on whole device pixels.
QRectF SnappedBar(double left, double top, double m, const QRectF& r, double yScale)
{
    const double x0 = std::round(left + r.x() * m), x1 = std::round(left + (r.x() + r.width()) * m);
    const double y0 = std::round(top + r.y() * yScale), y1 = std::round(top + (r.y() + r.height()) * yScale);
    return QRectF(x0, y0, std::max(1.0, x1 - x0), std::max(1.0, y1 - y0));
}

// Every page of a bill draws the same codes, and encoding a QR code costs more than drawing it: the last few
// symbols are kept (and refusals too), keyed by symbology and content.
bool EncodeBarcodeCached(int type, const QString& content, BarcodeSymbol& out)
{
    struct Entry
    {
        int type;
        QString content;
        bool ok;
        BarcodeSymbol symbol;
    };
    constexpr size_t kMaxEntries = 16;
    constexpr int kMaxCachedChars = 3000; // longer texts are encoded every time, so the cache stays small
    if (content.size() > kMaxCachedChars)
        return EncodeBarcode(type, content, out);
    static std::mutex mutex;
    static std::deque<Entry> cache;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const Entry& e : cache)
            if (e.type == type && e.content == content) {
                out = e.symbol;
                return e.ok;
            }
    }
    const bool ok = EncodeBarcode(type, content, out);
    const std::lock_guard<std::mutex> lock(mutex);
    cache.push_front(Entry { type, content, ok, out });
    if (cache.size() > kMaxEntries)
        cache.pop_back();
    return ok;
}

} // namespace

bool EncodeBarcode(int type, const QString& content, BarcodeSymbol& out)
{
    out = BarcodeSymbol();
    int symbology;
    QString text = content;
    switch (type) {
    case bcQR:
        symbology = BARCODE_QRCODE;
        break;
    case bcCode128:
        symbology = BARCODE_CODE128;
        break;
    case bcCode39:
        symbology = BARCODE_CODE39;
        text = text.toUpper();
        break;
    default:
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return false;

    std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
    if (!sym)
        return false;
    sym->symbology = symbology;
    sym->input_mode = UNICODE_MODE;
    sym->output_options |= BARCODE_QUIET_ZONES;
    sym->show_hrt = 0; // the text is drawn with the template's own font
    if (symbology == BARCODE_QRCODE)
        sym->eci = 26; // UTF-8, so scanners read Chinese as Chinese
    if (ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size()) >= ZINT_ERROR)
        return false;
    if (ZBarcode_Buffer_Vector(sym.get(), 0) >= ZINT_ERROR || !sym->vector)
        return false;

    // zint's vector units are two per module at scale 1.
    const double unit = 2.0 * (sym->scale > 0 ? sym->scale : 1.0);
    out.width = sym->vector->width / unit;
    out.height = sym->vector->height / unit;
    for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next) {
        if (r->colour != -1 && r->colour != 7) // foreground or black
            continue;
        out.bars.push_back(QRectF(r->x / unit, r->y / unit, r->width / unit, r->height / unit));
    }
    out.text = text;
    return !out.bars.isEmpty() && out.width > 0 && out.height > 0;
}

void DrawBarcode(QPainter& painter, const QRect& box, int type, const QString& content, bool showText, double scaleY)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    BarcodeSymbol sym;
    if (!EncodeBarcodeCached(type, content, sym))
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);

    // The symbol spans the box (a QR code its shorter side) at every resolution: modules keep their fractional
    // size and each bar edge falls on the nearest device pixel, so no bar is off by more than a pixel.
    if (type == bcQR) {
        const double m = std::min(box.width() / sym.width, box.height() / sym.height);
        const double w = sym.width * m, h = sym.height * m;
        const double x0 = box.left() + std::round((box.width() - w) / 2);
        const double y0 = box.top() + std::round((box.height() - h) / 2);
        for (const QRectF& r : sym.bars)
            painter.fillRect(SnappedBar(x0, y0, m, r, m), Qt::black);
        painter.restore();
        return;
    }

    const double m = box.width() / sym.width;
    const double w = box.width();
    const double x0 = box.left();
    double barsH = box.height();

    QFont font;
    int textH = 0;
    if (showText) {
        int px = std::min(FontPixelHeight(9, scaleY), box.height() / 3);
        if (px >= 1) {
            font = TemplateFont(QStringLiteral("Arial"), 9, 0, scaleY);
            font.setPixelSize(px);
            const double tw = QFontMetricsF(font, painter.device()).horizontalAdvance(sym.text);
            if (tw > w && tw > 0)
                font.setPixelSize(std::max(1, static_cast<int>(px * w / tw)));
            textH = static_cast<int>(std::ceil(QFontMetricsF(font, painter.device()).height()));
            barsH = std::max(1, box.height() - textH);
        }
    }
    for (const QRectF& r : sym.bars)
        painter.fillRect(SnappedBar(x0, box.top(), m, r, barsH / sym.height), Qt::black);
    if (textH > 0) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(box.left(), box.top() + barsH, box.width(), textH),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, sym.text);
    }
    painter.restore();
}

} // namespace qv
