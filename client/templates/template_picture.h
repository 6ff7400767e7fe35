#pragma once
// Pictures of image items: embedded data or a file, and the size a picture has on paper. A picture drawn at
// its own size is as wide as its pixels at the resolution stored in it (96 dpi when it stores none), so the
// designer, the preview and every printer show the same millimetres.
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace qv {

inline constexpr double kDefaultPictureDpi = 96.0;

// The resolution written in a picture's header (PNG pHYs in metres, JPEG JFIF in inches or centimetres, BMP
// pixels per metre); false when the header stores none or a value no picture has (outside 10..10000 dpi).
bool StoredPictureDpi(const QByteArray& head, double& dpiX, double& dpiY);

struct TemplatePicture
{
    QImage image; // null when there is no picture
    double dpiX = kDefaultPictureDpi;
    double dpiY = kDefaultPictureDpi;
};

// A text that counts as embedded picture data rather than a file name.
bool IsEmbeddedPicture(const QString& s);
// The picture an image item names: embedded data (after "base64," when present; any format Qt recognises,
// then PNG, then JPEG) or an existing file. Pictures that cannot be read give a null image.
TemplatePicture LoadTemplatePicture(const QString& s);
// Width and height in millimetres of the picture drawn at its own size.
QSizeF PictureSizeMM(const TemplatePicture& pic);

} // namespace qv
