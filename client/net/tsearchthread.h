#pragma once
// One request on its own detached worker thread: POST with blocking libcurl, hand the status words and the
// reply to the main thread and wait until each callback has returned. The object frees itself when done.
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "net/xhttp.h"

class TSearchThread
{
public:
    TSearchThread(std::string url, std::vector<std::string> params, std::vector<std::string> extraHeaders,
        int connectMs, int ioMs);

    // Runs the request; `this` must come from new and is deleted by the worker.
    void Start();

    TReplyEvent FOnReply;
    TStatusEvent FOnStatus;
    // Set when the request is bound to a page or dialog: its reply is dropped once that object is gone.
    QPointer<QObject> FContext;
    bool FBound = false;
    // Above 0: the whole transfer, connecting included, fails once it has taken this long.
    int FDeadlineMs = 0;

private:
    ~TSearchThread() = default;
    static void* Entry(void* self);
    void Execute();
    // False when the request failed in transport; `answer` holds the raw body otherwise.
    bool Post(std::string& answer);
    // Runs `fn` on the main thread and waits for it; false when the application is already gone.
    bool HandOver(std::function<void()> fn);
    void SendStatus(const QString& word);
    void DeliverReply(const std::string& text);
    void DisposeCallbacks();

    std::string FUrl;
    std::vector<std::string> FParams;
    std::vector<std::string> FExtraHeaders;
    int FConnectMs;
    int FIoMs;
    bool FInline = false; // no worker thread could be started: callbacks run in place
};

namespace xhttp::detail {
// Creates the main-thread receiver when missing; call on the main thread.
void EnsureMainReceiver();
void WorkerStarted();
void WorkerEnded();
// Hands `fn` to the main thread without waiting; false (fn dropped) when the application is gone.
bool PostToMain(std::function<void()> fn);

struct GetResult
{
    bool ok = false; // false: transport failure, time-out, or a body above the cap
    long status = 0;
    std::string body;
};
// A blocking GET (redirects followed) with the layer's connect and I/O time-outs; the download stops once
// the body would pass `maxBytes`. For worker threads.
GetResult HttpGet(
    const std::string& url, const std::vector<std::string>& headers, int connectMs, int ioMs, size_t maxBytes);
} // namespace xhttp::detail
