#pragma once
// The listener's own state, shared by its two source files: httplistener.cpp (start, stop, the reading loops
// and the requests) and listeneraccept.cpp (new connections, the share per address, idle connections making
// room, deadlines). Not for use elsewhere.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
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
    void wake()
    {
        std::uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
};

} // namespace qvs
