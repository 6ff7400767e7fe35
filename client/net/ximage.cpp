/*
 * Downloads a picture on a detached thread and shows it in a QLabel on the main thread. Start
 * counts the worker, runs Execute on a new thread and then posts Deliver and the deletion to the
 * main thread. When posting fails, or no thread can be had, the object is deleted at once, so
 * callers create it with new and drop the pointer, as LoadImageAsync does. The time-outs are taken
 * from the xhttp settings at construction.
 */
#include "net/ximage.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <thread>

#include "net/tsearchthread.h"
#include "net/xhttp.h"

TImageLoaderThread::TImageLoaderThread(QString url, QLabel* target)
    : SourceUrl(std::move(url))
    , TargetImage(target)
    , ConnectMs(xhttp::ConnectTimeoutMs())
    , IoMs(xhttp::IoTimeoutMs())
{
}

void TImageLoaderThread::Start()
{
    xhttp::detail::EnsureMainReceiver();
    xhttp::detail::WorkerStarted();
    try {
        // The thread captures `this`, which stays valid until one of the deletions below.
        std::thread([this] {
            Execute();
            // Delivered and deleted on the main thread (the worker counts as running until then); once the
            // application is gone, here.
            if (!xhttp::detail::PostToMain([this] {
                    Deliver();
                    delete this;
                    xhttp::detail::WorkerEnded();
                })) {
                delete this;
                xhttp::detail::WorkerEnded();
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: no picture, as after any failed download.
        xhttp::detail::WorkerEnded();
        delete this;
    }
}

void TImageLoaderThread::Execute()
{
    try {
        const xhttp::detail::GetResult r = xhttp::detail::HttpGet(SourceUrl.toStdString(),
            { std::string("User-Agent: ") + kImageUserAgent }, ConnectMs, IoMs, kMaxImageBytes);
        // Anything but a complete 200 reply whose body is larger than kMinImageBytes leaves
        // ImageData null, so Deliver shows nothing.
        if (!r.ok || r.status != 200 || r.body.size() <= static_cast<size_t>(kMinImageBytes))
            return;
        // Decoding here keeps a large picture from stalling the window.
        ImageData = DecodePicture(QByteArray::fromRawData(r.body.data(), static_cast<qsizetype>(r.body.size())));
    } catch (...) {
        ImageData = QImage();
    }
}

void TImageLoaderThread::Deliver()
{
    if (TargetImage && !ImageData.isNull())
        SetLabelPicture(TargetImage, ImageData);
}

void LoadImageAsync(const QString& url, QLabel* image)
{
    (new TImageLoaderThread(url, image))->Start();
}

QImage DecodePicture(const QByteArray& bytes)
{
    // QBuffer needs a non-const QByteArray, hence the copy of the bytes.
    QByteArray copy(bytes);
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

void SetLabelPicture(QLabel* label, const QImage& image)
{
    const QSize box = label->contentsRect().size();
    QPixmap pm = QPixmap::fromImage(image);
    // An empty box, such as a label not yet laid out, shows the picture at its own size.
    if (!box.isEmpty())
        pm = pm.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(pm);
}
