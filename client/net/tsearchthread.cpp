#include "net/tsearchthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <pthread.h>

#include "core/sign.h"
#include "core/timeutil.h"
#include "net/curltransfer.h"

namespace {

// Lives on the main thread as a child of the application object. Workers post to it only while holding
// Mutex(), and its destructor clears Instance() under the same mutex before QObject drops the pending
// calls, so no worker ever posts to a dead object.
class MainReceiver : public QObject
{
public:
    ~MainReceiver() override
    {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Instance() == this)
            Instance() = nullptr;
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static MainReceiver*& Instance()
    {
        static MainReceiver* r = nullptr;
        return r;
    }
};

std::atomic<int> g_activeWorkers { 0 };

struct Waiter
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return done; });
    }
};

// Queued onto the main thread. It frees the waiting worker when it is destroyed: right after it ran, or
// unrun when the receiver dies with the call still pending.
struct MainCall
{
    std::function<void()> fn;
    std::shared_ptr<Waiter> waiter;
    MainCall(std::function<void()> f, std::shared_ptr<Waiter> w)
        : fn(std::move(f))
        , waiter(std::move(w))
    {
    }
    MainCall(MainCall&&) = default;
    MainCall(const MainCall&) = delete;
    MainCall& operator=(const MainCall&) = delete;
    ~MainCall()
    {
        if (waiter)
            waiter->release();
    }
    void operator()() { fn(); }
};

// Runs `fn` on the main thread and waits until it returned; false (fn not run) when the application is gone.
bool RunOnMainBlocking(std::function<void()> fn)
{
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard<std::mutex> lock(MainReceiver::Mutex());
        MainReceiver* r = MainReceiver::Instance();
        if (!r)
            return false;
        QMetaObject::invokeMethod(r, MainCall(std::move(fn), waiter), Qt::QueuedConnection);
    }
    waiter->wait();
    return true;
}

// Hands `fn` to the main thread without waiting; false when the application is gone.
bool PostToMain(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(MainReceiver::Mutex());
    MainReceiver* r = MainReceiver::Instance();
    if (!r)
        return false;
    QMetaObject::invokeMethod(r, std::move(fn), Qt::QueuedConnection);
    return true;
}

size_t WriteAnswer(char* data, size_t size, size_t nmemb, void* user)
{
    static_cast<std::string*>(user)->append(data, size * nmemb);
    return size * nmemb;
}

// The I/O time-out: the transfer is aborted when no byte moved either way for `ioMs`.
struct IoWatch
{
    CURL* handle = nullptr;
    int ioMs = 0;
    curl_off_t moved = -1;
    std::uint64_t since = 0;
};

int WatchProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* w = static_cast<IoWatch*>(user);
    const std::uint64_t now = qv::TickCount64();
    curl_off_t connected = 0;
    curl_easy_getinfo(w->handle, CURLINFO_CONNECT_TIME_T, &connected);
    // Connecting is governed by the connect time-out alone.
    if (connected == 0 || dlnow + ulnow != w->moved) {
        w->moved = dlnow + ulnow;
        w->since = now;
        return 0;
    }
    return now - w->since >= static_cast<std::uint64_t>(w->ioMs) ? 1 : 0;
}

struct CurlHandle
{
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        if (h)
            curl_easy_cleanup(h);
        curl_slist_free_all(headers);
    }
};

// What every transfer of the layer sets: the address and headers, http(s) only with redirects followed, the
// connect time-out and the I/O watch.
void SetCommonOptions(CurlHandle& c, const std::string& url, int connectMs, int ioMs, IoWatch& watch)
{
    watch.handle = c.h;
    watch.ioMs = ioMs;
    watch.since = qv::TickCount64();
    qv::net::SetWebTransfer(c.h, url, connectMs, 16L);
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &watch);
}

} // namespace

namespace xhttp::detail {

void EnsureMainReceiver()
{
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::lock_guard<std::mutex> lock(MainReceiver::Mutex());
    if (!MainReceiver::Instance()) {
        auto* r = new MainReceiver;
        r->setObjectName("xhttpMainReceiver");
        r->setParent(QCoreApplication::instance());
        MainReceiver::Instance() = r;
    }
}

bool PostToMain(std::function<void()> fn)
{
    return ::PostToMain(std::move(fn));
}

namespace {

struct CappedBody
{
    std::string* body;
    size_t maxBytes;
};

size_t WriteCapped(char* data, size_t size, size_t nmemb, void* user)
{
    auto* c = static_cast<CappedBody*>(user);
    const size_t n = size * nmemb;
    if (c->body->size() + n > c->maxBytes)
        return 0; // aborts the transfer
    c->body->append(data, n);
    return n;
}

} // namespace

GetResult HttpGet(
    const std::string& url, const std::vector<std::string>& headers, int connectMs, int ioMs, size_t maxBytes)
{
    GetResult r;
    CurlHandle c;
    if (!c.h)
        return r;
    for (const auto& h : headers)
        c.headers = curl_slist_append(c.headers, h.c_str());
    IoWatch watch;
    SetCommonOptions(c, url, connectMs, ioMs, watch);
    CappedBody sink { &r.body, maxBytes };
    curl_easy_setopt(c.h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, &WriteCapped);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &sink);
    r.ok = curl_easy_perform(c.h) == CURLE_OK;
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

void WorkerStarted()
{
    ++g_activeWorkers;
}
void WorkerEnded()
{
    --g_activeWorkers;
}

} // namespace xhttp::detail

int xhttp::ActiveWorkers()
{
    return g_activeWorkers.load();
}

TSearchThread::TSearchThread(
    std::string url, std::vector<std::string> params, std::vector<std::string> extraHeaders, int connectMs, int ioMs)
    : FUrl(std::move(url))
    , FParams(std::move(params))
    , FExtraHeaders(std::move(extraHeaders))
    , FConnectMs(connectMs)
    , FIoMs(ioMs)
{
}

void TSearchThread::Start()
{
    xhttp::detail::WorkerStarted();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4 * 1024 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, &TSearchThread::Entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread to be had: report the failure from here, on the main thread, without blocking on the
        // network.
        FInline = true;
        SendStatus("star");
        DeliverReply(kEnvelopeFailed);
        SendStatus("end");
        xhttp::detail::WorkerEnded();
        delete this;
    }
}

void* TSearchThread::Entry(void* self)
{
    auto* t = static_cast<TSearchThread*>(self);
    t->Execute();
    delete t;
    xhttp::detail::WorkerEnded();
    return nullptr;
}

bool TSearchThread::Post(std::string& answer)
{
    CurlHandle c;
    if (!c.h)
        return false;
    static const char* const kHeaders[] = {
        "content-type:application/x-www-form-urlencoded; charset=UTF-8",
        "Connection: keep-alive",
        "User-Agent: winapi",
        "Accept: application/json,",
        "Accept-Charset: UTF-8",
        "Accept-Language: zh-cn,zh;q=0.5",
    };
    for (const char* h : kHeaders)
        c.headers = curl_slist_append(c.headers, h);
    for (const auto& line : FExtraHeaders) {
        const qv::FormParam p = qv::SplitParamLine(line);
        if (p.name.empty())
            continue;
        c.headers = curl_slist_append(c.headers, (p.name + ":" + p.value).c_str());
    }
    FExtraHeaders.clear();
    // A large body would otherwise wait for "100 Continue" first.
    c.headers = curl_slist_append(c.headers, "Expect:");

    const std::string body = qv::BuildFormBody(FParams);
    IoWatch watch;
    SetCommonOptions(c, FUrl, FConnectMs, FIoMs, watch);
    curl_easy_setopt(c.h, CURLOPT_POST, 1L);
    curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // A moved API address still gets the signed form, not an empty GET.
    curl_easy_setopt(c.h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, &WriteAnswer);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &answer);
    if (FDeadlineMs > 0)
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(FDeadlineMs));
    return curl_easy_perform(c.h) == CURLE_OK;
}

void TSearchThread::Execute()
{
    SendStatus("star");
    bool endSent = false;
    try {
        std::string answer;
        if (Post(answer)) {
            const std::string text = xhttp::StreamToText(answer);
            answer.clear();
            SendStatus("end");
            endSent = true;
            if (xhttp::LooksLikeEnvelope(text))
                DeliverReply(xhttp::UnescapeUnicodeUtf8(text));
            else
                DeliverReply(kEnvelopeUnrecognised);
        } else {
            DeliverReply(kEnvelopeFailed);
        }
    } catch (...) {
        // Out of memory or the like: the caller still hears of it.
        if (!endSent)
            DeliverReply(kEnvelopeFailed);
    }
    if (!endSent)
        SendStatus("end");
    DisposeCallbacks();
}

bool TSearchThread::HandOver(std::function<void()> fn)
{
    if (FInline) {
        fn();
        return true;
    }
    return RunOnMainBlocking(std::move(fn));
}

void TSearchThread::SendStatus(const QString& word)
{
    if (!FOnStatus)
        return;
    HandOver([this, word] {
        try {
            FOnStatus(word);
        } catch (...) {
            // Never into Qt's event loop.
        }
    });
}

void TSearchThread::DeliverReply(const std::string& text)
{
    if (!FOnReply)
        return;
    HandOver([this, text] {
        if (FBound && !FContext)
            return;
        try {
            FOnReply(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        } catch (...) {
            // The caller's failure is its own; the next request works as usual.
        }
    });
}

void TSearchThread::DisposeCallbacks()
{
    // The callbacks and the context guard were made on the main thread; they are destroyed there too.
    struct Bundle
    {
        TReplyEvent reply;
        TStatusEvent status;
        QPointer<QObject> context;
    };
    auto b = std::make_shared<Bundle>(Bundle { std::move(FOnReply), std::move(FOnStatus), std::move(FContext) });
    FOnReply = nullptr;
    FOnStatus = nullptr;
    // The worker keeps no reference, so the last one dies on the main thread (or here, when the
    // application is already gone).
    PostToMain([b = std::move(b)]() mutable { b.reset(); });
}
