/*
 * Turns an image item's text into a picture plus the resolution its header stores.
 * LoadTemplatePicture tells base64 data from a file name, decodes the image and passes the first
 * 64 KB of raw bytes to StoredPictureDpi. StoredPictureDpi picks the PNG, JPEG or BMP reader by
 * the leading bytes, and a missing or implausible resolution means 96 dpi. PictureSizeMM turns
 * pixels into millimetres with those values.
 */
#include "templates/template_picture.h"

#include <QFile>
#include <QFileInfo>

namespace qv {
namespace {

// Headers that hold a resolution lie in the first few kilobytes (pHYs comes before the picture data).
constexpr qint64 kHeadBytes = 64 * 1024;

// Big-endian readers serve PNG and JPEG fields and the little-endian one serves BMP; the readers
// in this file check the bounds before calling them.
quint32 Be32(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
        | quint32(quint8(b[at + 3]));
}

quint16 Be16(const QByteArray& b, qsizetype at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

qint32 Le32(const QByteArray& b, qsizetype at)
{
    return qint32(quint32(quint8(b[at])) | (quint32(quint8(b[at + 1])) << 8) | (quint32(quint8(b[at + 2])) << 16)
        | (quint32(quint8(b[at + 3])) << 24));
}

bool PngDpi(const QByteArray& b, double& x, double& y)
{
    // Chunks start after the 8-byte signature, and each holds length, type, data and a 4-byte CRC,
    // hence the step of 12 plus the length.
    qsizetype at = 8;
    while (at + 12 <= b.size()) {
        const quint32 len = Be32(b, at);
        const QByteArray type = b.mid(at + 4, 4);
        if (type == "pHYs") {
            if (len < 9 || at + 8 + 9 > b.size() || quint8(b[at + 16]) != 1)
                return false; // no unit: an aspect ratio only
            // pHYs stores pixels per metre, so 3780 × 0.0254 gives 96.0 dpi.
            x = Be32(b, at + 8) * 0.0254;
            y = Be32(b, at + 12) * 0.0254;
            return true;
        }
        // The resolution chunk must come before the image data, so reaching it ends the search; a
        // length larger than the buffer stops the walk.
        if (type == "IDAT" || type == "IEND" || len > quint32(b.size()))
            return false;
        at += 12 + qsizetype(len);
    }
    return false;
}

bool JpegDpi(const QByteArray& b, double& x, double& y)
{
    // Segments follow the two start bytes, and each is 0xFF, a marker and a length that counts
    // itself but not the marker.
    qsizetype at = 2;
    while (at + 4 <= b.size() && quint8(b[at]) == 0xFF) {
        const quint8 marker = quint8(b[at + 1]);
        const quint16 len = Be16(b, at + 2);
        if (marker == 0xDA || marker == 0xD9 || len < 2)
            return false; // the picture data starts: no JFIF header before it
        if (marker == 0xE0 && len >= 14 && at + 4 + 12 <= b.size() && b.mid(at + 4, 5) == QByteArray("JFIF", 5)) {
            const quint8 units = quint8(b[at + 11]);
            // Units 1 are dots per inch and units 2 are dots per centimetre, so a density of 38
            // per cm gives 38 × 2.54 = 96.52 dpi; units 0 make k 0 and the result false.
            const double k = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
            x = Be16(b, at + 12) * k;
            y = Be16(b, at + 14) * k;
            return k > 0;
        }
        at += 2 + len;
    }
    return false;
}

bool BmpDpi(const QByteArray& b, double& x, double& y)
{
    // A header size below 40 has no resolution fields; offsets 38 and 42 hold pixels per metre, so
    // 2835 gives 72.0 dpi.
    if (b.size() < 46 || Le32(b, 14) < 40)
        return false;
    x = Le32(b, 38) * 0.0254;
    y = Le32(b, 42) * 0.0254;
    return true;
}

QImage DecodeEmbedded(const QByteArray& bytes)
{
    QImage img;
    if (img.loadFromData(bytes) || img.loadFromData(bytes, "PNG") || img.loadFromData(bytes, "JPEG"))
        return img;
    return QImage();
}

} // namespace

bool StoredPictureDpi(const QByteArray& head, double& dpiX, double& dpiY)
{
    double x = 0, y = 0;
    bool found = false;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        found = PngDpi(head, x, y);
    else if (head.startsWith("\xFF\xD8"))
        found = JpegDpi(head, x, y);
    else if (head.startsWith("BM"))
        found = BmpDpi(head, x, y);
    // Values outside 10..10000 dpi count as absent, so a zero density can never reach the division
    // in PictureSizeMM.
    auto sane = [](double d) { return d >= 10 && d <= 10000; };
    if (!found || !sane(x) || !sane(y))
        return false;
    dpiX = x;
    dpiY = y;
    return true;
}

bool IsEmbeddedPicture(const QString& s)
{
    if (s.size() <= 20)
        return false;
    return s.startsWith(QLatin1String("data:image")) || s.contains(QLatin1String("base64,"))
        || (!s.contains(QLatin1Char('\\')) && !s.contains(QLatin1Char('/')) && s.size() > 100);
}

TemplatePicture LoadTemplatePicture(const QString& s)
{
    TemplatePicture pic;
    QByteArray head;
    if (IsEmbeddedPicture(s)) {
        const int at = s.indexOf(QLatin1String("base64,"));
        // Only what follows the first "base64," is decoded, which strips a data-URL prefix.
        const QByteArray bytes = QByteArray::fromBase64((at >= 0 ? s.mid(at + 7) : s).toLatin1());
        // Qt's allocation limit keeps a small text that claims huge dimensions from loading.
        pic.image = DecodeEmbedded(bytes);
        head = bytes.left(kHeadBytes);
    } else if (!s.isEmpty() && QFileInfo(s).isFile()) {
        pic.image = QImage(s); // unreadable files give a null image: nothing is drawn
        QFile f(s);
        if (!pic.image.isNull() && f.open(QIODevice::ReadOnly))
            head = f.read(kHeadBytes);
    }
    if (!pic.image.isNull() && !StoredPictureDpi(head, pic.dpiX, pic.dpiY))
        pic.dpiX = pic.dpiY = kDefaultPictureDpi;
    return pic;
}

QSizeF PictureSizeMM(const TemplatePicture& pic)
{
    // A picture 960 pixels wide at 96 dpi gives 960 × 25.4 / 96 = 254 mm.
    return QSizeF(pic.image.width() * 25.4 / pic.dpiX, pic.image.height() * 25.4 / pic.dpiY);
}

} // namespace qv
