// The download: blocking libcurl on a worker thread, a local event loop on the caller's thread, progress as
// queued calls. Only status 200 is written; redirects stay on http and https; the size is capped while
// writing.
#include "net/u_upd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/curltransfer.h"

namespace qv::upd {

namespace {

// Shared by the caller and the worker through a shared_ptr; once the worker runs, it writes fd,
// written and ownError, and the caller only sets cancel.
struct Transfer
{
    int fd = -1;
    CURL* curl = nullptr;
    std::int64_t maxBytes = 0;
    std::int64_t written = 0;
    std::string ownError; // a refusal of ours, in place of curl's text
    std::atomic<bool> cancel { false };
    QPointer<QObject> receiver; // lives on the caller's thread
    ProgressEvent onProgress;
    QElapsedTimer sinceReport;
    // -2 lies outside MakeProgress's range of -1 to 100, so the first report never counts as
    // unchanged.
    int lastPercent = -2;
    std::int64_t lastKb = -1;

    void report(std::int64_t total, std::int64_t now, bool force)
    {
        if (!onProgress || !receiver)
            return;
        const Progress p = MakeProgress(total, now);
        // An unforced report is dropped when neither the percent nor the whole KB changed, or when
        // under 40 ms have passed since the last one, which bounds the queued calls sent to the
        // caller's thread.
        if (!force && ((p.percent == lastPercent && now / 1024 == lastKb) || sinceReport.elapsed() < 40))
            return;
        lastPercent = p.percent;
        lastKb = now / 1024;
        sinceReport.restart();
        ProgressEvent cb = onProgress;
        // The callback is copied into the lambda so that it runs later on the receiver's thread,
        // not on the worker.
        QMetaObject::invokeMethod(
            receiver, [cb, p] { cb(p.percent, p.text); }, Qt::QueuedConnection);
    }
};

std::string TooLarge(std::int64_t maxBytes)
{
    return "升级包超过 " + std::to_string(maxBytes / 1024) + " KB";
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Checked on every chunk, so the body of a reply other than 200, such as an error page, never
    // reaches the file.
    if (status != 200) {
        t->ownError = "HTTP " + std::to_string(status);
        return CURL_WRITEFUNC_ERROR;
    }
    // The cap is tested before any of this chunk is written: with a 1024-byte cap, 1000 written
    // and a 100-byte chunk, the call fails and the file keeps 1000 bytes.
    if (t->written + static_cast<std::int64_t>(n) > t->maxBytes) {
        t->ownError = TooLarge(t->maxBytes);
        return CURL_WRITEFUNC_ERROR;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            t->ownError = std::strerror(errno);
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(w);
    }
    t->written += static_cast<std::int64_t>(n);
    return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes curl abort the transfer; this is how the caller's cancel reaches the
    // worker.
    if (t->cancel)
        return 1;
    t->report(dltotal, dlnow, false);
    return 0;
}

} // namespace

bool DownloadPackage(const QString& url, const QString& fileName, const ProgressEvent& onProgress, QString& errorMsg,
    std::int64_t maxBytes)
{
    errorMsg.clear();
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Copied, so the worker reads one snapshot of the limits for the whole run.
    const Limits limits = CurrentLimits();
    QDir().mkpath(QFileInfo(fileName).absolutePath());

    auto t = std::make_shared<Transfer>();
    t->maxBytes = maxBytes > 0 ? maxBytes : limits.maxPackageBytes;
    t->onProgress = onProgress;
    // O_NOFOLLOW makes a symlink at the file name fail the open instead of being written through;
    // the file is truncated and readable by the owner only.
    t->fd
        = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (t->fd < 0) {
        errorMsg = QString::fromUtf8(kMsgDownloadFailed) + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    QObject receiver;
    t->receiver = &receiver;
    QEventLoop loop;
    std::atomic<bool> finished { false };
    CURLcode rc = CURLE_OK;
    char curlError[CURL_ERROR_SIZE] = {};
    const std::string address = url.toStdString();

    // The worker captures stack locals by reference; that holds because the join below runs before
    // they go out of scope.
    std::thread worker([&, t] {
        CURL* c = curl_easy_init();
        t->curl = c;
        if (c) {
            qv::net::SetWebTransfer(c, address, static_cast<long>(limits.connectMs), 10L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallSeconds));
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBytes));
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
            t->sinceReport.start();
            rc = curl_easy_perform(c);
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            // A body-less reply never reached the write check.
            if (rc == CURLE_OK && status != 200) {
                t->ownError = "HTTP " + std::to_string(status);
                rc = CURLE_HTTP_RETURNED_ERROR;
            }
            if (rc == CURLE_OK) {
                curl_off_t total = -1;
                curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
                // Forced so the final count is not throttled away; a missing length is passed as
                // 0, which MakeProgress turns into -1.
                t->report(total > 0 ? total : 0, t->written, true);
            }
            curl_easy_cleanup(c);
        } else {
            rc = CURLE_FAILED_INIT;
        }
        finished = true;
        // The quit is queued rather than called, so if the worker finishes between the caller's
        // finished check and exec, the loop still ends as soon as it starts.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // The loop also ends when the application quits: the worker is then told to stop.
    if (!finished)
        loop.exec();
    if (!finished)
        t->cancel = true;
    worker.join();
    const bool closed = ::close(t->fd) == 0;

    if (rc != CURLE_OK) {
        // curl can refuse an announced length through MAXFILESIZE before any byte arrives; the
        // message then matches the write-time cap.
        if (rc == CURLE_FILESIZE_EXCEEDED)
            t->ownError = TooLarge(t->maxBytes);
        // Our own refusal wins, then cancellation, then curl's detail buffer, then its generic
        // text for the code.
        QString why = !t->ownError.empty() ? QString::fromStdString(t->ownError)
            : t->cancel                    ? QString::fromUtf8("已取消")
            : curlError[0]                 ? QString::fromUtf8(curlError)
                                           : QString::fromUtf8(curl_easy_strerror(rc));
        errorMsg = QString::fromUtf8(kMsgDownloadFailed) + why;
        return false;
    }
    // A failed close can lose written data, so it fails an otherwise complete download.
    if (!closed) {
        errorMsg = QString::fromUtf8(kMsgDownloadFailed) + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (t->written <= 0) {
        errorMsg = QString::fromUtf8(kMsgEmpty);
        return false;
    }
    return true;
}

} // namespace qv::upd
