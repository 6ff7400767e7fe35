/*
 * Keeps, per key and under one mutex, the times of recent failures in a sliding window, a lock
 * deadline and a count of tries in progress. begin() either admits a try, reports how long the
 * lock has left, or waits on m_finished while failures plus tries in progress reach the limit.
 * finish() and cancel() both go through end(), which records the outcome, drops an entry left idle
 * and wakes the waiters; fail() records a failure without a try. The map is pruned of idle entries
 * by begin() once it grows past kPruneAbove.
 */
#include "server/http/loginthrottle.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>

#include "server/http/workerwait.h"

namespace qvs {

namespace {
// Pruning scans the whole map, so begin() runs it only when the map holds more entries than this.
constexpr size_t kPruneAbove = 10'000;
}

std::int64_t LoginThrottle::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LoginThrottle::expire(Entry& e, std::int64_t nowMs) const
{
    // A lockedUntil of 0 means no lock.
    if (e.lockedUntil != 0 && e.lockedUntil <= nowMs) {
        // The lock ran out: the name starts afresh.
        e.lockedUntil = 0;
        e.failures.clear();
    }
    // With a 60000 ms window at now 100000, a failure at 40000 drops out and one at 40001 stays.
    while (!e.failures.empty() && e.failures.front() <= nowMs - m_windowMs)
        e.failures.pop_front();
}

std::int64_t LoginThrottle::begin(const std::string& user, std::int64_t nowMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_entries.size() > kPruneAbove)
        prune(nowMs);
    const std::int64_t started = NowMs();
    for (;;) {
        // Looked up again on every pass: the wait lets the lock go, and end() may erase the entry
        // meanwhile.
        Entry& e = m_entries[user];
        // Time spent waiting here moves the caller's clock along.
        std::int64_t now = nowMs + (NowMs() - started);
        expire(e, now);
        if (e.lockedUntil > now)
            return e.lockedUntil - now;
        // With a limit of 5, three failures plus two tries in progress make 5, which is not below
        // it, so the call waits.
        if (static_cast<int>(e.failures.size()) + e.inProgress < m_maxFailures) {
            ++e.inProgress;
            return 0;
        }
        WorkerWait wait;
        // Waits at most a second before checking again, so a lock or a failure running out of the
        // window is seen even when no try finishes.
        m_finished.wait_for(lock, std::chrono::seconds(1));
    }
}

void LoginThrottle::finish(const std::string& user, bool succeeded, std::int64_t nowMs)
{
    end(user, succeeded ? Outcome::Succeeded : Outcome::Failed, nowMs);
}

void LoginThrottle::cancel(const std::string& user)
{
    end(user, Outcome::Cancelled, 0);
}

void LoginThrottle::fail(const std::string& user, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_entries[user];
    expire(e, nowMs);
    e.failures.push_back(nowMs);
    if (static_cast<int>(e.failures.size()) >= m_maxFailures)
        e.lockedUntil = nowMs + m_lockMs;
}

int LoginThrottle::recentFailures(const std::string& user, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(user);
    if (it == m_entries.end())
        return 0;
    expire(it->second, nowMs);
    return static_cast<int>(it->second.failures.size());
}

void LoginThrottle::end(const std::string& user, Outcome outcome, std::int64_t nowMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(user);
        if (it == m_entries.end())
            return;
        Entry& e = it->second;
        // Kept from going below zero when end() meets an entry with no try in progress.
        if (e.inProgress > 0)
            --e.inProgress;
        if (outcome == Outcome::Succeeded && m_forgetOnSuccess) {
            e.failures.clear();
            e.lockedUntil = 0;
        } else if (outcome == Outcome::Failed) {
            expire(e, nowMs);
            e.failures.push_back(nowMs);
            if (static_cast<int>(e.failures.size()) >= m_maxFailures)
                e.lockedUntil = nowMs + m_lockMs;
        }
        // Erasing idle entries keeps the map from holding every key ever seen.
        if (idle(e))
            m_entries.erase(it);
    }
    m_finished.notify_all();
}

std::string LoginThrottle::AddressKey(const std::string& address)
{
    in6_addr a6 {};
    // Text without a colon, or that does not parse as IPv6, is its own key.
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &a6) != 1)
        return address;
    if (IN6_IS_ADDR_V4MAPPED(&a6))
        return address.substr(address.rfind(':') + 1);
    // "2001:db8:1:2:aa:bb:cc:dd" becomes "2001:db8:1:2::/64".
    std::memset(a6.s6_addr + 8, 0, 8);
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    return std::string(buf) + "/64";
}

void LoginThrottle::prune(std::int64_t nowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& e = it->second;
        expire(e, nowMs);
        it = idle(e) ? m_entries.erase(it) : std::next(it);
    }
}

} // namespace qvs
