#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include "server/http/listenerstate.h"
#include "server/http/loginthrottle.h"
#include "server/http/reply.h"

namespace qvs {

using listener::kLingerMs;
using listener::kMaxEvicting;
using listener::kMaxLingering;
using listener::NowMs;
using listener::PeerText;

namespace {

// The answer to a connection refused at once (beyond the cap, or beyond its address's share), written straight
// to the socket (plain HTTP only: on a TLS port the connection is just closed).
std::string RefusalText(const char* msg)
{
    std::string body = ReplyText(Fail(msg, kRetServerError));
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

void HttpListener::acceptAll(Loop& loop)
{
    for (int burst = 0; burst < 64; ++burst) {
        sockaddr_storage sa {};
        socklen_t len = sizeof sa;
        int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && loop.spareFd >= 0) {
                // Out of descriptors: take the waiting connection off the queue and close it, rather than
                // waking for it again and again.
                close(loop.spareFd);
                int drop = accept(m_listenFd, nullptr, nullptr);
                if (drop >= 0)
                    close(drop);
                loop.spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            return;
        }
        // One address gets a share of the connections, so that it cannot take them all from everyone else.
        std::string key;
        if (m_share.perAddress() != 0) {
            key = LoginThrottle::AddressKey(PeerText(reinterpret_cast<sockaddr*>(&sa)));
            if (!m_share.enter(key)) {
                static const std::string crowded = RefusalText(kMsgAddressBusy);
                refuse(loop, fd, crowded);
                continue;
            }
        }
        // Near the cap, a connection that waits for a request head makes room for a new one before anyone is
        // refused: with a share per address, one of the address holding the most (more than the newcomer's,
        // so that many addresses together cannot keep out one more); without, the longest idle kept-alive one.
        const size_t cap = m_limits.maxConnections;
        const size_t evicting = m_evicting;
        const size_t open = m_openCount > evicting ? m_openCount - evicting : 0;
        const bool room = open < cap - cap / 16
            || (m_share.perAddress() != 0 ? evictWaiting(loop, key) : evictIdle(loop));
        if (!room && open >= cap) {
            if (!key.empty())
                m_share.leave(key);
            static const std::string full = RefusalText(kMsgServerBusy);
            refuse(loop, fd, full);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The daemon owns the descriptor from here, also when it refuses it. Its start notification takes
        // the key; a key left over means it never started.
        loop.pendingKey = key;
        MHD_add_connection(loop.daemon, fd, reinterpret_cast<sockaddr*>(&sa), len);
        if (!loop.pendingKey.empty()) {
            m_share.leave(loop.pendingKey);
            loop.pendingKey.clear();
        }
    }
}

void HttpListener::refuse(Loop& loop, int fd, const std::string& answer)
{
    if (m_certPem.empty() && loop.lingering.size() < kMaxLingering) {
        (void)!send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        loop.lingering.emplace_back(fd, NowMs() + kLingerMs);
    } else {
        close(fd);
    }
}

bool HttpListener::busy() const
{
    const size_t cap = m_limits.maxConnections;
    const size_t evicting = m_evicting;
    const size_t open = m_openCount > evicting ? m_openCount - evicting : 0;
    return open >= cap - cap / 16;
}

bool HttpListener::evictWaiting(Loop& loop, const std::string& key)
{
    if (!m_limits.evictIdle)
        return false;
    Conn* victim = nullptr;
    Loop* home = nullptr; // the victim's: it may be gone once the lock is let go
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        if (m_evicting >= kMaxEvicting)
            return false;
        const std::int64_t now = NowMs();
        size_t most = m_share.count(key);
        for (const auto& [address, list] : m_waiting) {
            if (address == key)
                continue;
            const size_t n = m_share.count(address);
            if (n < most || (n == most && !victim))
                continue;
            // The longest waiting of the address that may go: kept alive after an answer, or new and still
            // without a head after a moment (a client sending its request now is not cut off).
            for (Conn* c : list) {
                if (c->fresh && now - c->waitingSince < m_limits.freshGraceMs)
                    continue;
                if (n > most || c->waitingSince < victim->waitingSince) {
                    victim = c;
                    most = n;
                }
                break;
            }
        }
        if (!victim)
            return false;
        // Out of the lists (no one chooses it twice) and into its loop's hands.
        auto at = m_waiting.find(victim->addressKey);
        at->second.erase(victim->waitingAt);
        if (at->second.empty())
            m_waiting.erase(at);
        victim->waiting = false;
        victim->fresh = false;
        victim->claimed = true;
        home = victim->loop;
        home->toClose.push_back(victim);
        ++m_evicting;
    }
    if (home == &loop)
        closeChosen(loop);
    else
        home->wake();
    return true;
}

void HttpListener::closeChosen(Loop& loop, Conn* c)
{
    std::vector<Conn*> chosen;
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        chosen.swap(loop.toClose);
        for (Conn* each : chosen)
            each->claimed = false;
    }
    if (c) {
        ++m_evicting;
        chosen.push_back(c);
    }
    for (Conn* each : chosen) {
        loop.setIdle(each, false);
        loop.setWaiting(each, false, 0);
        each->evicted = true;
        each->deadline = 0;
        // The daemon sees the end of the stream on its next turn and closes the connection itself.
        if (each->fd >= 0)
            shutdown(each->fd, SHUT_RDWR);
    }
}

bool HttpListener::evictIdle(Loop& loop)
{
    if (!m_limits.evictIdle || m_evicting >= kMaxEvicting)
        return false;
    Loop* oldest = loopWithOldestIdle(nullptr);
    if (!oldest)
        return false;
    ++m_evicting;
    if (oldest == &loop) {
        closeOldestIdle(loop, false);
    } else {
        ++oldest->evictRequests;
        oldest->wake();
    }
    return true;
}

HttpListener::Loop* HttpListener::loopWithOldestIdle(const Loop* except) const
{
    Loop* oldest = nullptr;
    std::int64_t since = INT64_MAX;
    for (const auto& l : m_loops) {
        const std::int64_t t = l->oldestIdle;
        if (l.get() != except && t < since) {
            since = t;
            oldest = l.get();
        }
    }
    return oldest;
}

void HttpListener::closeOldestIdle(Loop& loop, bool forwarded)
{
    if (loop.idle.empty()) {
        // Its idle connections went busy or were taken by an earlier request that saw the same one as the
        // oldest: another loop's oldest goes instead (once), or, with none, the newcomer was let in all the same.
        Loop* other = forwarded ? nullptr : loopWithOldestIdle(&loop);
        if (other) {
            ++other->forwardedEvictions;
            other->wake();
        } else {
            --m_evicting;
        }
        return;
    }
    // Counted in m_evicting by the caller already.
    --m_evicting;
    closeChosen(loop, loop.idle.front());
}

void HttpListener::sweep(Loop& loop)
{
    std::int64_t now = NowMs();
    for (size_t i = 0; i < loop.lingering.size();) {
        auto [fd, until] = loop.lingering[i];
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) { }
        if (now >= until || m_stopRequested) {
            close(fd);
            loop.lingering[i] = loop.lingering.back();
            loop.lingering.pop_back();
        } else {
            ++i;
        }
    }
    // Near the cap a request head must come soon: a connection that only holds its place gives it up.
    const std::int64_t headBy = busy() ? now - m_limits.busyHeadSeconds * 1000LL : INT64_MIN;
    std::vector<Conn*> cut;
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        for (auto& [connection, c] : loop.conns) {
            const bool late = c->deadline != 0 && now > c->deadline;
            if ((late || (c->waiting && c->waitingSince < headBy)) && c->fd >= 0)
                cut.push_back(c);
        }
    }
    for (Conn* c : cut) {
        // The daemon sees the end of the stream on its next turn and closes the connection itself.
        shutdown(c->fd, SHUT_RDWR);
        c->deadline = 0;
        loop.setIdle(c, false);
        loop.setWaiting(c, false, 0);
    }
}

} // namespace qvs
