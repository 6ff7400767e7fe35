#pragma once
// The listener's own state, shared by its two source files: httplistener.cpp (start, stop, the reading loops
// and the requests) and listeneraccept.cpp (new connections, the share per address, idle connections making
// room, deadlines). Not for use elsewhere.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/http/httplistener.h"

namespace qvs {

namespace listener {

inline constexpr size_t kMaxLingering = 256;
inline constexpr std::int64_t kLingerMs = 1000;
// Idle keep-alive connections closed to make room and not yet gone, at most.
inline constexpr size_t kMaxEvicting = 32;

inline std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string PeerText(const sockaddr* sa)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (!sa)
        return {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return buf;
}

} // namespace listener

struct HttpListener::Conn
{
    int fd = -1;
    std::int64_t deadline = 0; // 0 while a worker has the request
    std::int64_t bodyStart = 0;
    std::string addressKey; // counted in the per-address share when not empty
    // Kept alive after an answer and waiting for the next request: first to go when the server is full.
    bool idle = false;
    std::list<Conn*>::iterator idleAt;
    std::int64_t idleSince = 0; // steady clock, nanoseconds: loops compare their oldest, and ties mislead
    // Under the listener's m_waitingMutex: waiting for a request head, new (`fresh`, none finished yet) or kept
    // alive after an answer; since when (ms); its place in its address's list; chosen to make room (`claimed`,
    // in its loop's `toClose`).
    Loop* loop = nullptr;
    bool waiting = false;
    bool fresh = false;
    bool claimed = false;
    std::int64_t waitingSince = 0;
    std::list<Conn*>::iterator waitingAt;
    bool evicted = false;
};

struct HttpListener::Exchange
{
    HttpRequest req;
    size_t received = 0;
    bool handed = false;
    // The body did not fit in the body budget: it was read and dropped, and the answer says the server is busy.
    bool overBudget = false;
    size_t bodyCharge = 0; // bytes of the body budget held for this request
    // Its client address (as AddressShare keys it) has sent a signed-in request lately: the body is counted at
    // its announced length; else as it arrives, also in the part of the budget such bodies share.
    std::string addressKey;
    bool trusted = false;
    size_t untrustedCharge = 0;
    size_t replyCharge = 0; // bytes of the reply budget held for `res`
    HttpResponse res;
};

struct HttpListener::Loop
{
    HttpListener* owner = nullptr;
    MHD_Daemon* daemon = nullptr;
    int wakeFd = -1;
    int spareFd = -1; // given up when the process runs out of descriptors, so the loop can shed load
    std::thread thread;
    std::unordered_map<MHD_Connection*, Conn*> conns;
    // Idle keep-alive connections, longest idle first; when the first of them went idle (for other loops).
    std::list<Conn*> idle;
    std::atomic<std::int64_t> oldestIdle { INT64_MAX };
    // Connections of this loop another loop chose to make room (under the listener's m_waitingMutex).
    std::vector<Conn*> toClose;
    // Idle connections other loops asked this one to close.
    std::atomic<int> evictRequests { 0 };
    // Requests another loop could not meet and passed on; not passed on again.
    std::atomic<int> forwardedEvictions { 0 };
    size_t inFlight = 0;
    // The address key of the connection being added, for its start notification.
    std::string pendingKey;
    // Connections refused beyond the cap, answered and half-closed; closed a moment later so the answer is
    // not lost to a reset while the client is still sending its request.
    std::vector<std::pair<int, std::int64_t>> lingering;

    Conn* connOf(MHD_Connection* connection)
    {
        auto it = conns.find(connection);
        return it == conns.end() ? nullptr : it->second;
    }
    void setIdle(Conn* c, bool on)
    {
        if (on == c->idle)
            return;
        if (on) {
            c->idleSince = std::chrono::steady_clock::now().time_since_epoch().count();
            c->idleAt = idle.insert(idle.end(), c);
        } else {
            idle.erase(c->idleAt);
        }
        c->idle = on;
        oldestIdle = idle.empty() ? INT64_MAX : idle.front()->idleSince;
    }
    // Enters a connection into the listener's lists of those waiting for a head (fresh: new), or takes it out;
    // one chosen to make room and not closed yet is given back (it is busy now, or going anyway).
    void setWaiting(Conn* c, bool on, std::int64_t nowMs, bool fresh = false)
    {
        std::lock_guard<std::mutex> lock(owner->m_waitingMutex);
        if (c->claimed && !on) {
            toClose.erase(std::find(toClose.begin(), toClose.end(), c));
            c->claimed = false;
            --owner->m_evicting;
        }
        if (on == c->waiting)
            return;
        if (on) {
            c->waitingSince = nowMs;
            c->fresh = fresh;
            std::list<Conn*>& list = owner->m_waiting[c->addressKey];
            c->waitingAt = list.insert(list.end(), c);
        } else {
            auto it = owner->m_waiting.find(c->addressKey);
            it->second.erase(c->waitingAt);
            if (it->second.empty())
                owner->m_waiting.erase(it);
            c->fresh = false;
        }
        c->waiting = on;
    }
    void wake()
    {
        std::uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
};

} // namespace qvs
