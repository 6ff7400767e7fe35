#pragma once
// Barcodes of template items, encoded by zint and drawn as filled rectangles, so they stay sharp on any
// device. Quiet zones are part of the symbol, which fills the item's width (a QR code its shorter side) on
// every device; bar edges are rounded to whole device pixels.
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;
class QRect;

namespace qv {

// A symbol in module units: dark rectangles inside a width x height area that includes the quiet zones.
struct BarcodeSymbol
{
    QVector<QRectF> bars;
    double width = 0;
    double height = 0;
    QString text; // what was encoded (Code 39 upper-cased)
};

// Encodes `content` as `type` (TemplateBarcodeType): QR with ECI 26 (UTF-8), Code 128 (Latin-1 only, so
// Chinese is refused), Code 39 (upper-cased). False when the symbology cannot encode it or it is empty.
bool EncodeBarcode(int type, const QString& content, BarcodeSymbol& out);

// Draws the symbol into `box`: a QR code square and centred; a linear code across the box with the text
// under it when `showText`. Nothing is drawn for content that cannot be encoded or an unknown type.
void DrawBarcode(QPainter& painter, const QRect& box, int type, const QString& content, bool showText, double scaleY);

} // namespace qv
