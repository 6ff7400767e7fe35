#pragma once
// The event-driven HTTP(S) listener. A few threads read every connection (libmicrohttpd in epoll mode, fed by
// our own accept loop so a full server can answer instead of hanging); only a request whose head and body
// have both arrived is handed to a worker thread. Slow, idle or dribbling connections therefore cost a
// connection slot and a few kilobytes, never a worker, and each has a deadline for its whole request. One
// address holds at most a share of the connections; near the cap, connections waiting for a request head
// (of the biggest address) make room for new ones and a head must come soon; request bodies and unsent
// replies are counted in memory budgets shared by all connections, bodies of addresses that have not signed
// in as they arrive and in a part of their budget.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/http/addressshare.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace qvs {

class MemoryBudget;

// A request whose length is framed two ways (Content-Length with Transfer-Encoding, or two different
// Content-Lengths), or with a header line HTTP/1.1 forbids (a blank before the colon, a folded line), is
// refused and its connection closed: a proxy in front may read it another way.
inline constexpr const char* kMsgBadFraming = "请求头格式错误";

struct HttpRequest
{
    std::string method; // "GET", "HEAD", "POST"
    std::string path; // decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;
    std::string contentType;
    std::string peer; // the client's address as text
    std::string forwardedFor; // the X-Forwarded-For header as received
    std::string body;
    // The body passed the size limit: it was read and dropped, `body` is empty.
    bool bodyTooLarge = false;
};

struct HttpResponse
{
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    // When set, the body is `body`, then this text, then `tail`: a large text kept elsewhere is sent as it is,
    // without a copy, and stays alive until the daemon is done with it.
    std::shared_ptr<const std::string> kept;
    std::string tail;
    std::string filePath; // when set, the file is sent instead of `body`
    std::vector<std::pair<std::string, std::string>> headers; // further header lines
    // The request came with a live session or signed one in: from now on the bodies of its client address may
    // use the whole body budget (the listener's rule for bodies whose sender is not yet known).
    bool signedIn = false;
};

// The bytes of a response's body.
inline size_t BodySize(const HttpResponse& r)
{
    return r.body.size() + (r.kept ? r.kept->size() + r.tail.size() : 0);
}

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// The client's address of a request: the peer's, or behind a reverse proxy the last address of X-Forwarded-For
// (the one the proxy saw; anything before it came from the client and proves nothing).
std::string ClientAddressOf(const HttpRequest& req, bool behindProxy);

struct HttpLimits
{
    size_t maxBodyBytes = 32u << 20; // larger bodies are read and dropped, then answered by the handler
    size_t hardBodyBytes = 64u << 20; // beyond this the connection is closed at once
    size_t maxConnections = 1000; // further connections get a "server full" answer and are closed
    int idleSeconds = 20; // no byte in either direction for this long closes a connection
    int headSeconds = 30; // a request's head (and a keep-alive connection's wait for it) must arrive in this time
    // Near the cap, a head must arrive in this time instead, and a connection waiting this long for its first
    // head may be closed to make room for a new one.
    int busyHeadSeconds = 5;
    int freshGraceMs = 1000;
    // A body gets this long, then must keep arriving at the rate below on average.
    int bodyGraceSeconds = 10;
    size_t minBodyBytesPerSecond = 16u << 10;
    size_t headBytes = 32u << 10; // head plus read buffer of one connection
    int threads = 32;
    int readers = 0; // reading threads; 0: a quarter of the processors, at least 1 and at most 4
    // Connections one client address (IPv6: its /64 network) may hold open; 0: no share.
    size_t perAddressConnections = 0;
    // Near the cap, a new connection first closes one that waits for a request head (see acceptAll).
    bool evictIdle = true;
    // The client address of a request is X-Forwarded-For's last (for the bodies' rule by address).
    bool behindProxy = false;
    // Request bodies being read (what they announce, or what has come of a chunked one), and replies waiting
    // to be sent; null: not counted. Both outlive the listener. Bodies from addresses with no signed-in request
    // yet are counted as they arrive and together hold at most `untrustedBodyShare` of the body budget.
    MemoryBudget* bodyBudget = nullptr;
    MemoryBudget* replyBudget = nullptr;
    double untrustedBodyShare = 0.5;
};

class WorkerWait;

class HttpListener
{
public:
    HttpListener(HttpLimits limits, HttpHandler handler);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds host:port (0: any free port) and starts the reading thread and the workers. TLS when certPem is
    // not empty. False with `error` set when the address or the certificate fail.
    bool start(
        const std::string& host, int port, const std::string& certPem, const std::string& keyPem, std::string& error);
    // Stops accepting, lets the requests in progress finish and their answers go out, then closes the rest.
    void stop();
    bool running() const { return m_running; }
    int port() const { return m_port; }
    size_t maxConnections() const { return m_limits.maxConnections; }
    // Connections open now.
    size_t openConnections() const { return m_openCount; }
    // Connections open now from one address, as the per-address share counts them (0 without a share).
    size_t openConnectionsFrom(const std::string& address) const;

private:
    struct Conn;
    struct Exchange;
    struct Loop;
    friend struct ListenerCallbacks;

    void loopMain(Loop& loop);
    void acceptAll(Loop& loop);
    void sweep(Loop& loop);
    bool evictIdle(Loop& loop);
    Loop* loopWithOldestIdle(const Loop* except) const;
    // Closes the loop's longest idle keep-alive connection, one eviction counted in m_evicting; a request
    // from another loop that finds none here goes on to the next loop, unless it was `forwarded` already.
    void closeOldestIdle(Loop& loop, bool forwarded);
    void refuse(Loop& loop, int fd, const std::string& answer);
    // Chooses, to make room for a newcomer from `key`, a connection that waits for a request head: of the
    // address holding the most connections (more than `key` holds), the one waiting longest; its loop closes it
    // (this one at once). False when there is none.
    bool evictWaiting(Loop& loop, const std::string& key);
    // Closes the loop's connections chosen to make room, and `c` when given (one of its own).
    void closeChosen(Loop& loop, Conn* c = nullptr);
    bool busy() const;
    void post(std::function<void()> job);
    void workerMain();
    friend class WorkerWait;
    void beginWait();
    void endWait();
    bool access(Loop& loop, MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
        size_t* uploadSize, void** conCls);
    // Hands the answer in `ex.res` back to its suspended connection, from any thread: the body's bytes leave
    // the body budget, the reply's join the reply budget (a large one that does not fit is replaced by
    // "服务器繁忙"), and the connection's loop sends it. The one way an answer made off the loop goes out.
    void deliver(Loop& home, MHD_Connection* connection, Exchange& ex);
    // Gives back what the request's body holds of the body budgets.
    void giveBody(Exchange& ex);
    // Counts `more` bytes of a body that arrived in the body budgets; false (nothing taken) when they do not fit.
    bool takeBody(Exchange& ex, size_t more, size_t size);

    HttpLimits m_limits;
    HttpHandler m_handler;
    std::string m_certPem;
    std::string m_keyPem;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<size_t> m_openCount { 0 };
    // Connections closed or chosen to make room, not yet gone.
    std::atomic<size_t> m_evicting { 0 };
    // Connections waiting for a request head, of every loop, per address key (AddressShare's; "" without a
    // share), longest waiting first.
    std::mutex m_waitingMutex;
    std::unordered_map<std::string, std::list<Conn*>> m_waiting;
    AddressShare m_share;
    // Client addresses that sent a signed-in request lately.
    TrustedAddresses m_trusted;
    // Bodies of the others, as they arrive.
    std::unique_ptr<MemoryBudget> m_untrustedBodies;
    // Several reading threads, each with its own daemon, share the listening socket: one would be busy
    // handing requests to the workers and back under load.
    std::vector<std::unique_ptr<Loop>> m_loops;

    std::mutex m_jobsMutex;
    std::condition_variable m_jobsCv;
    std::deque<std::function<void()>> m_jobs;
    bool m_workersStop = false;
    std::vector<std::thread> m_workers;
    // Workers on a request now, and how many of them wait (WorkerWait): `threads` workers besides those
    // waiting take requests, so further workers start as needed, up to kMaxStandIns more.
    size_t m_busy = 0;
    size_t m_waits = 0;
    static constexpr size_t kMaxStandIns = 256;
};

} // namespace qvs
