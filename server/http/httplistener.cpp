#include "server/http/httplistener.h"
#include "server/http/workerwait.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string_view>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/http/listenerstate.h"
#include "server/http/loginthrottle.h"
#include "server/http/memorybudget.h"
#include "server/http/reply.h"

namespace qvs {

using listener::NowMs;
using listener::PeerText;

namespace {

constexpr int kSweepMs = 250;
constexpr int kListenBacklog = 1024;
constexpr int kDrainSeconds = 30;
constexpr unsigned long long kReserveBytes = 1u << 20;
// Bodies and replies up to this size are counted in their budget but never refused by it.
constexpr size_t kSmallBytes = 64u << 10;

MHD_Result AddQueryArg(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    if (out->size() < 100)
        out->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// How a request's head frames its body.
struct Framing
{
    int lengths = 0; // Content-Length lines
    std::string length; // the first one's value
    bool conflicting = false; // a second Content-Length differs from the first, or one is not a number
    bool transferEncoding = false;
    // A header line HTTP/1.1 forbids: a blank before the colon, or a line folded onto the next.
    bool malformed = false;
};

// A header name as HTTP/1.1 allows it: one or more token characters.
bool IsTokenName(std::string_view name)
{
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || kMarks.find(ch) != std::string_view::npos;
    });
}

// libmicrohttpd (0.9.75) accepts both lines it should refuse, and then does not see what a proxy in front may
// see: a blank before the colon stays in the name ("Content-Length "), and a folded line's continuation is
// appended to the name ("Content-Length:\r\n 44" becomes a header "Content-Length44" with an empty value), so
// the body would run as a request of its own. A name must therefore be a token, and a value must stand where it
// arrived, after its own name: the daemon splits each line in place (the colon becomes the name's end) and
// copies a name elsewhere only to append a continuation to it.
bool ValueFollowsName(const char* key, const char* value)
{
    const size_t n = std::strlen(key);
    const auto at = reinterpret_cast<std::uintptr_t>(key) + n + 1;
    const auto v = reinterpret_cast<std::uintptr_t>(value);
    if (v < at || v - at > 8192)
        return false;
    // The blanks before the value, inside the same line.
    for (const char* p = key + n + 1; p < value; ++p)
        if (*p != ' ' && *p != '\t')
            return false;
    return true;
}

MHD_Result ScanFraming(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* f = static_cast<Framing*>(cls);
    if (!key)
        return MHD_YES;
    if (!IsTokenName(key) || !value || !ValueFollowsName(key, value))
        f->malformed = true;
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
        f->transferEncoding = true;
    } else if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
        std::string v = value ? value : "";
        if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
            f->conflicting = true;
        else if (f->lengths > 0 && v != f->length)
            f->conflicting = true;
        if (f->lengths++ == 0)
            f->length = v;
    }
    return MHD_YES;
}

// A reply body handed to the daemon without a copy; its bytes leave the reply budget when the daemon is done.
struct SentBody
{
    std::string text;
    std::shared_ptr<const std::string> kept; // sent after `text`, then `tail`
    std::string tail;
    MemoryBudget* budget = nullptr;
    size_t charge = 0;
};

void FreeSentBody(void* cls)
{
    auto* b = static_cast<SentBody*>(cls);
    if (b->budget)
        b->budget->give(b->charge);
    delete b;
}

} // namespace

std::string ClientAddressOf(const HttpRequest& req, bool behindProxy)
{
    if (behindProxy && !req.forwardedFor.empty()) {
        std::string_view f = req.forwardedFor;
        const size_t comma = f.rfind(',');
        f = comma == std::string_view::npos ? f : f.substr(comma + 1);
        while (!f.empty() && (f.front() == ' ' || f.front() == '\t'))
            f.remove_prefix(1);
        while (!f.empty() && (f.back() == ' ' || f.back() == '\t'))
            f.remove_suffix(1);
        if (!f.empty() && f.size() <= 64)
            return std::string(f);
    }
    return req.peer;
}

struct ListenerCallbacks
{
    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
        const char* uploadData, size_t* uploadSize, void** conCls)
    {
        auto* loop = static_cast<HttpListener::Loop*>(cls);
        return loop->owner->access(*loop, connection, url, method, uploadData, uploadSize, conCls) ? MHD_YES : MHD_NO;
    }

    static void Completed(void* cls, MHD_Connection* connection, void** conCls, MHD_RequestTerminationCode)
    {
        auto* loop = static_cast<HttpListener::Loop*>(cls);
        auto* ex = static_cast<HttpListener::Exchange*>(*conCls);
        if (!ex)
            return;
        *conCls = nullptr;
        if (ex->handed && loop->inFlight > 0)
            --loop->inFlight;
        const HttpLimits& limits = loop->owner->m_limits;
        loop->owner->giveBody(*ex);
        if (limits.replyBudget)
            limits.replyBudget->give(ex->replyCharge);
        delete ex;
        // The next request on a kept-alive connection has its own deadline.
        if (HttpListener::Conn* c = loop->connOf(connection)) {
            const std::int64_t now = NowMs();
            c->deadline = now + limits.headSeconds * 1000LL;
            if (!c->evicted) {
                loop->setIdle(c, true);
                loop->setWaiting(c, true, now);
            }
        }
    }

    static void Connection(
        void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code)
    {
        auto* loop = static_cast<HttpListener::Loop*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new HttpListener::Conn;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            c->fd = info ? info->connect_fd : -1;
            c->deadline = NowMs() + loop->owner->m_limits.headSeconds * 1000LL;
            c->addressKey = std::move(loop->pendingKey);
            loop->pendingKey.clear();
            c->loop = loop;
            loop->setWaiting(c, true, NowMs(), true);
            *socketContext = c;
            loop->conns[connection] = c;
            ++loop->owner->m_openCount;
        } else {
            auto* c = static_cast<HttpListener::Conn*>(*socketContext);
            *socketContext = nullptr;
            if (!c)
                return;
            loop->setIdle(c, false);
            loop->setWaiting(c, false, 0);
            if (!c->addressKey.empty())
                loop->owner->m_share.leave(c->addressKey);
            if (c->evicted)
                --loop->owner->m_evicting;
            if (loop->conns.erase(connection))
                --loop->owner->m_openCount;
            delete c;
        }
    }
};

HttpListener::HttpListener(HttpLimits limits, HttpHandler handler)
    : m_limits(std::move(limits))
    , m_handler(std::move(handler))
    , m_share(m_limits.perAddressConnections)
{
    if (m_limits.bodyBudget && m_limits.bodyBudget->limit() > 0)
        m_untrustedBodies = std::make_unique<MemoryBudget>(
            static_cast<size_t>(double(m_limits.bodyBudget->limit()) * m_limits.untrustedBodyShare));
}

void HttpListener::giveBody(Exchange& ex)
{
    if (m_limits.bodyBudget)
        m_limits.bodyBudget->give(ex.bodyCharge);
    if (m_untrustedBodies)
        m_untrustedBodies->give(ex.untrustedCharge);
    ex.bodyCharge = 0;
    ex.untrustedCharge = 0;
}

bool HttpListener::takeBody(Exchange& ex, size_t more, size_t size)
{
    MemoryBudget* budget = m_limits.bodyBudget;
    if (size <= kSmallBytes) {
        budget->force(more);
        ex.bodyCharge += more;
        return true;
    }
    // The part of it beyond the small size, for a body whose sender is not known yet.
    const size_t shared = ex.trusted || !m_untrustedBodies ? 0 : std::min(more, size - kSmallBytes);
    if (shared > 0 && !m_untrustedBodies->tryTake(shared))
        return false;
    if (!budget->tryTake(more)) {
        if (shared > 0)
            m_untrustedBodies->give(shared);
        return false;
    }
    ex.bodyCharge += more;
    ex.untrustedCharge += shared;
    return true;
}

size_t HttpListener::openConnectionsFrom(const std::string& address) const
{
    return m_share.perAddress() ? m_share.count(LoginThrottle::AddressKey(address)) : 0;
}

HttpListener::~HttpListener()
{
    stop();
}

bool HttpListener::start(
    const std::string& host, int port, const std::string& certPem, const std::string& keyPem, std::string& error)
{
    if (m_running) {
        error = "the server is already started";
        return false;
    }
    // Each connection is a descriptor: make room for the cap, or lower the cap to what the system allows.
    rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rlim_t want = static_cast<rlim_t>(m_limits.maxConnections) + 512;
        if (rl.rlim_cur < want) {
            rl.rlim_cur = std::min(want, rl.rlim_max);
            setrlimit(RLIMIT_NOFILE, &rl);
            getrlimit(RLIMIT_NOFILE, &rl);
        }
        if (rl.rlim_cur < static_cast<rlim_t>(m_limits.maxConnections) + 512)
            m_limits.maxConnections = rl.rlim_cur > 768 ? static_cast<size_t>(rl.rlim_cur) - 512 : 256;
    }

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string portText = std::to_string(port);
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), portText.c_str(), &hints, &res) != 0 || !res) {
        error = "cannot listen on " + host + ":" + portText + " (unknown address)";
        return false;
    }
    int fd = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0)
            break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) {
        error = "cannot listen on " + host + ":" + (port == 0 ? std::string("any port") : portText)
            + " (address in use or not available)";
        return false;
    }
    sockaddr_storage bound {};
    socklen_t boundLen = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    m_certPem = certPem;
    m_keyPem = keyPem;
    unsigned flags = MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME;
    if (!m_certPem.empty())
        flags |= MHD_USE_TLS;
    MHD_OptionItem tls[] = {
        { MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_keyPem.c_str()) },
        { MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_certPem.c_str()) },
        { MHD_OPTION_END, 0, nullptr },
    };
    MHD_OptionItem none[] = { { MHD_OPTION_END, 0, nullptr } };
    int readers = m_limits.readers;
    if (readers <= 0)
        readers = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));
    for (int i = 0; i < readers; ++i) {
        auto loop = std::make_unique<Loop>();
        loop->owner = this;
        loop->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &ListenerCallbacks::Access, loop.get(),
            MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_limits.maxConnections + 64),
            MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(m_limits.idleSeconds),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.headBytes, MHD_OPTION_NOTIFY_COMPLETED,
            &ListenerCallbacks::Completed, loop.get(), MHD_OPTION_NOTIFY_CONNECTION, &ListenerCallbacks::Connection,
            loop.get(), MHD_OPTION_ARRAY, m_certPem.empty() ? none : tls, MHD_OPTION_END);
        if (!loop->daemon) {
            for (auto& l : m_loops)
                MHD_stop_daemon(l->daemon);
            m_loops.clear();
            close(fd);
            error = m_certPem.empty() ? std::string("cannot start the HTTP listener")
                                      : std::string("cannot load the TLS certificate or key");
            return false;
        }
        loop->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        loop->spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        m_loops.push_back(std::move(loop));
    }
    m_listenFd = fd;
    m_stopRequested = false;
    m_workersStop = false;
    int threads = std::max(1, m_limits.threads);
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { workerMain(); });
    m_running = true;
    for (auto& l : m_loops) {
        Loop* loop = l.get();
        loop->thread = std::thread([this, loop] { loopMain(*loop); });
    }
    return true;
}

void HttpListener::stop()
{
    if (m_loops.empty() && m_workers.empty())
        return;
    m_stopRequested = true;
    // No new connection from here on: the listening socket refuses them while the loops drain.
    if (m_listenFd >= 0)
        shutdown(m_listenFd, SHUT_RDWR);
    for (auto& l : m_loops)
        l->wake();
    for (auto& l : m_loops)
        if (l->thread.joinable())
            l->thread.join();
    // Every job resumes its connection; a daemon may only go once none is left suspended.
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        m_workersStop = true;
    }
    m_jobsCv.notify_all();
    for (auto& t : m_workers)
        t.join();
    m_workers.clear();
    for (auto& l : m_loops) {
        MHD_stop_daemon(l->daemon);
        for (int fd : { l->wakeFd, l->spareFd })
            if (fd >= 0)
                close(fd);
    }
    m_loops.clear();
    if (m_listenFd >= 0)
        close(m_listenFd);
    m_listenFd = -1;
    m_running = false;
}

void HttpListener::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobsCv.notify_one();
}

namespace {
// The listener whose worker this thread is.
thread_local HttpListener* t_worker = nullptr;
} // namespace

void HttpListener::workerMain()
{
    t_worker = this;
    const size_t threads = static_cast<size_t>(std::max(1, m_limits.threads));
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    for (;;) {
        m_jobsCv.wait(lock, [&] { return m_workersStop || (!m_jobs.empty() && m_busy < threads + m_waits); });
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        --m_busy;
        if (!m_jobs.empty())
            m_jobsCv.notify_one();
    }
}

void HttpListener::beginWait()
{
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        ++m_waits;
        const size_t threads = static_cast<size_t>(std::max(1, m_limits.threads));
        if (!m_workersStop && m_workers.size() < threads + m_waits && m_workers.size() < threads + kMaxStandIns)
            m_workers.emplace_back([this] { workerMain(); });
    }
    m_jobsCv.notify_one();
}

void HttpListener::endWait()
{
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    --m_waits;
}

WorkerWait::WorkerWait()
{
    if (t_worker)
        t_worker->beginWait();
}

WorkerWait::~WorkerWait()
{
    if (t_worker)
        t_worker->endWait();
}

void HttpListener::loopMain(Loop& loop)
{
    int ep = epoll_create1(EPOLL_CLOEXEC);
    const MHD_DaemonInfo* info = MHD_get_daemon_info(loop.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int mhdFd = info ? info->epoll_fd : -1;
    auto watch = [ep](int fd, std::uint32_t extra) {
        epoll_event ev {};
        ev.events = EPOLLIN | extra;
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    };
    // Only one loop is woken per new connection.
    watch(m_listenFd, EPOLLEXCLUSIVE);
    watch(mhdFd, 0);
    watch(loop.wakeFd, 0);
    bool listening = true;
    std::int64_t drainUntil = 0;
    std::int64_t nextSweep = NowMs() + kSweepMs;
    for (;;) {
        if (m_stopRequested && listening) {
            epoll_ctl(ep, EPOLL_CTL_DEL, m_listenFd, nullptr);
            listening = false;
            drainUntil = NowMs() + kDrainSeconds * 1000LL;
        }
        if (drainUntil != 0 && (loop.inFlight == 0 || NowMs() > drainUntil))
            break;
        int timeout = kSweepMs;
        MHD_UNSIGNED_LONG_LONG mhdTimeout = 0;
        if (MHD_get_timeout(loop.daemon, &mhdTimeout) == MHD_YES)
            timeout = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(mhdTimeout, kSweepMs));
        epoll_event evs[8];
        int n = epoll_wait(ep, evs, 8, timeout);
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.fd == m_listenFd && listening && !m_stopRequested) {
                acceptAll(loop);
            } else if (evs[i].data.fd == loop.wakeFd) {
                std::uint64_t v;
                (void)!read(loop.wakeFd, &v, sizeof v);
            }
        }
        for (int asked = loop.evictRequests.exchange(0); asked > 0; --asked)
            closeOldestIdle(loop, false);
        for (int asked = loop.forwardedEvictions.exchange(0); asked > 0; --asked)
            closeOldestIdle(loop, true);
        closeChosen(loop);
        // A resumed request's answer and a request's last read each need another turn: take them now
        // rather than after another trip through epoll.
        MHD_run(loop.daemon);
        for (int turn = 0; turn < 4; ++turn) {
            MHD_UNSIGNED_LONG_LONG again = 1;
            if (MHD_get_timeout(loop.daemon, &again) != MHD_YES || again != 0)
                break;
            MHD_run(loop.daemon);
        }
        if (NowMs() >= nextSweep) {
            sweep(loop);
            nextSweep = NowMs() + kSweepMs;
        }
    }
    for (auto& [fd, until] : loop.lingering)
        close(fd);
    loop.lingering.clear();
    close(ep);
}

void HttpListener::deliver(Loop& home, MHD_Connection* connection, Exchange& ex)
{
    std::string().swap(ex.req.body);
    giveBody(ex);
    if (ex.res.signedIn && !ex.addressKey.empty())
        m_trusted.note(ex.addressKey, NowMs());
    // The reply waits in memory until the client has read it: a large one must fit in the budget.
    if (MemoryBudget* budget = m_limits.replyBudget) {
        const size_t size = BodySize(ex.res);
        if (size <= kSmallBytes) {
            budget->force(size);
        } else if (!budget->tryTake(size)) {
            ex.res = HttpResponse {};
            ex.res.status = 503;
            ex.res.body = ReplyText(Fail(kMsgMemoryBusy, kRetServerError));
            budget->force(ex.res.body.size());
        }
        ex.replyCharge = BodySize(ex.res);
    }
    MHD_resume_connection(connection);
    // The daemon's own wake-up does not reach a loop run from outside it in every version.
    home.wake();
}

bool HttpListener::access(Loop& loop, MHD_Connection* connection, const char* url, const char* method,
    const char* uploadData, size_t* uploadSize, void** conCls)
{
    auto* ex = static_cast<Exchange*>(*conCls);
    Conn* c = loop.connOf(connection);
    auto answerNow = [connection](const HttpResponse& r, bool closeAfter = false) {
        MHD_Response* resp
            = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        if (closeAfter)
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result q = MHD_queue_response(connection, static_cast<unsigned>(r.status), resp);
        MHD_destroy_response(resp);
        return q == MHD_YES;
    };

    auto refusal = [](int status, const char* msg, int ret) {
        HttpResponse r;
        r.status = status;
        r.body = ReplyText(Fail(msg, ret));
        return r;
    };

    if (!ex) {
        ex = new Exchange;
        *conCls = ex;
        if (c) {
            loop.setIdle(c, false);
            loop.setWaiting(c, false, 0);
        }
        HttpRequest& req = ex->req;
        req.method = method ? method : "";
        req.path = url ? url : "";
        const MHD_ConnectionInfo* ci = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        req.peer = PeerText(ci ? ci->client_addr : nullptr);
        if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
            req.contentType = v;
        if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For"))
            req.forwardedFor = v;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &AddQueryArg, &req.query);
        // Stopping: the requests in progress finish, new ones on kept-alive connections are turned away.
        if (m_stopRequested) {
            HttpResponse r;
            r.status = 503;
            r.body = ReplyText(Fail(kMsgServerStopping, kRetServerError));
            return answerNow(r);
        }
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
            HttpResponse r;
            r.status = 405;
            r.body = ReplyText(Fail(kMsgBadEncoding, kRetBadRequest));
            return answerNow(r);
        }
        // The body's length must be framed one way only; the rest of the stream is not read.
        Framing framing;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &ScanFraming, &framing);
        if (framing.malformed || framing.conflicting || (framing.transferEncoding && framing.lengths > 0))
            return answerNow(refusal(400, kMsgBadFraming, kRetBadRequest), true);
        unsigned long long declared = 0;
        if (framing.lengths > 0)
            declared = std::strtoull(framing.length.c_str(), nullptr, 10);
        if (declared > m_limits.hardBodyBytes)
            return answerNow(refusal(413, kMsgTooLarge, kRetTooLarge));
        ex->addressKey = LoginThrottle::AddressKey(ClientAddressOf(req, m_limits.behindProxy));
        ex->trusted = m_trusted.holds(ex->addressKey, NowMs());
        if (declared <= m_limits.maxBodyBytes) {
            const size_t want = static_cast<size_t>(declared);
            if (m_limits.bodyBudget && (want <= kSmallBytes || ex->trusted)) {
                // What is announced is held in the body budget from now; a body beyond it is refused before it
                // is read, and its connection closed.
                if (!takeBody(*ex, want, want))
                    return answerNow(refusal(503, kMsgMemoryBusy, kRetServerError), true);
                req.body.reserve(want);
            } else {
                // Counted as it arrives, and room for what is announced up to a little: a connection that
                // announces 32 MB and sends nothing holds nothing.
                req.body.reserve(std::min<size_t>(want, kReserveBytes));
            }
        }
        if (c) {
            c->bodyStart = NowMs();
            c->deadline = c->bodyStart + m_limits.bodyGraceSeconds * 1000LL;
        }
        return true;
    }

    if (*uploadSize > 0) {
        size_t n = *uploadSize;
        *uploadSize = 0;
        ex->received += n;
        if (ex->received > m_limits.hardBodyBytes)
            return false;
        if (!ex->req.bodyTooLarge && !ex->overBudget) {
            const size_t size = ex->req.body.size() + n;
            if (size > m_limits.maxBodyBytes) {
                ex->req.bodyTooLarge = true;
            } else if (m_limits.bodyBudget && size > ex->bodyCharge) {
                // A chunked body, or one whose sender is not known yet, is counted as it comes.
                ex->overBudget = !takeBody(*ex, size - ex->bodyCharge, size);
            }
            if (ex->req.bodyTooLarge || ex->overBudget) {
                std::string().swap(ex->req.body);
                giveBody(*ex);
            } else {
                ex->req.body.append(uploadData, n);
            }
        }
        if (c) {
            // A body must keep coming: after its first seconds, at a minimum rate on average.
            std::int64_t byRate = c->bodyStart + m_limits.bodyGraceSeconds * 1000LL
                + static_cast<std::int64_t>(ex->received * 1000 / std::max<size_t>(1, m_limits.minBodyBytesPerSecond));
            c->deadline = std::max(c->deadline, byRate);
        }
        return true;
    }

    if (!ex->handed && ex->overBudget) {
        ex->handed = true;
        ++loop.inFlight; // undone by the completion like a handed request
        return answerNow(refusal(503, kMsgMemoryBusy, kRetServerError));
    }

    if (!ex->handed) {
        ex->handed = true;
        ++loop.inFlight;
        if (c)
            c->deadline = 0;
        MHD_suspend_connection(connection);
        Loop* home = &loop;
        post([this, home, connection, ex] {
            try {
                ex->res = m_handler(ex->req);
            } catch (...) {
                ex->res = HttpResponse {};
                ex->res.body = ReplyText(Fail(kMsgServerError, kRetServerError));
            }
            deliver(*home, connection, *ex);
        });
        return true;
    }

    HttpResponse& r = ex->res;
    MHD_Response* resp = nullptr;
    if (!r.filePath.empty()) {
        int fd = open(r.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            resp = MHD_create_response_from_fd64(static_cast<std::uint64_t>(st.st_size), fd);
        } else {
            if (fd >= 0)
                close(fd);
            HttpResponse missing;
            missing.status = 404;
            missing.body = ReplyText(Fail(kMsgNotFound, 404));
            return answerNow(missing);
        }
    } else {
        // The daemon takes the body as it is, and gives its bytes back to the budget once it is done with it.
        auto* sent = new SentBody { std::move(r.body), std::move(r.kept), std::move(r.tail), m_limits.replyBudget,
            ex->replyCharge };
        ex->replyCharge = 0;
        if (sent->kept) {
            const MHD_IoVec parts[3] = { { sent->text.data(), sent->text.size() },
                { sent->kept->data(), sent->kept->size() }, { sent->tail.data(), sent->tail.size() } };
            resp = MHD_create_response_from_iovec(parts, 3, &FreeSentBody, sent);
        } else {
            resp = MHD_create_response_from_buffer_with_free_callback_cls(
                sent->text.size(), sent->text.data(), &FreeSentBody, sent);
        }
        if (!resp)
            FreeSentBody(sent);
    }
    if (!resp)
        return false;
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(resp, name.c_str(), value.c_str());
    MHD_Result q = MHD_queue_response(connection, static_cast<unsigned>(r.status), resp);
    MHD_destroy_response(resp);
    return q == MHD_YES;
}

} // namespace qvs
