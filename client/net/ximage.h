#pragma once
// Pictures fetched by address on a worker thread (the QR dialog's pictures) and shown in a label.
#include <QImage>
#include <QPointer>
#include <QString>

class QByteArray;
class QLabel;

inline constexpr const char* kImageUserAgent = "Mozilla/5.0 (compatible; fpweb)";
// A picture larger than this is not a QR code; the download stops there.
inline constexpr size_t kMaxImageBytes = 8u << 20;
// A body of this many bytes or fewer is no picture.
inline constexpr int kMinImageBytes = 10;

// One download: GET `SourceUrl` with the request layer's time-outs; with status 200 and a body of more than
// kMinImageBytes that the platform reads as a picture, the picture goes into `TargetImage` on the main
// thread. Anything else leaves the label as it was. A label that is gone by then gets nothing.
class TImageLoaderThread
{
public:
    TImageLoaderThread(QString url, QLabel* target);
    // Runs the download; `this` must come from new and is deleted once it has delivered.
    void Start();

private:
    ~TImageLoaderThread() = default;
    void Execute();
    void Deliver();

    QString SourceUrl;
    QPointer<QLabel> TargetImage; // made and read on the main thread only
    QImage ImageData;
    int ConnectMs;
    int IoMs;
};

// Starts a TImageLoaderThread; returns at once. Main thread only.
void LoadImageAsync(const QString& url, QLabel* image);

// Shows `image` in `label`, scaled to the label's size keeping its proportions.
void SetLabelPicture(QLabel* label, const QImage& image);
// The picture of `bytes` (format recognised from the data); a null image when they are none.
QImage DecodePicture(const QByteArray& bytes);
