#include "server/http/loginthrottle.h"

#include <chrono>

namespace qvs {

namespace {
constexpr size_t kPruneAbove = 10'000;
}

std::int64_t LoginThrottle::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t LoginThrottle::begin(const std::string& user, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.size() > kPruneAbove)
        prune(nowMs);
    Entry& e = m_entries[user];
    if (e.lockedUntil > nowMs)
        return e.lockedUntil - nowMs;
    if (e.lockedUntil != 0) {
        // The lock ran out: the name starts afresh.
        e.lockedUntil = 0;
        e.failures.clear();
    }
    while (!e.failures.empty() && e.failures.front() <= nowMs - kWindowMs)
        e.failures.pop_front();
    e.failures.push_back(nowMs);
    if (static_cast<int>(e.failures.size()) >= kMaxFailures)
        e.lockedUntil = nowMs + kLockMs;
    return 0;
}

void LoginThrottle::succeeded(const std::string& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(user);
}

void LoginThrottle::prune(std::int64_t nowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const Entry& e = it->second;
        bool idle = e.lockedUntil <= nowMs && (e.failures.empty() || e.failures.back() <= nowMs - kWindowMs);
        it = idle ? m_entries.erase(it) : std::next(it);
    }
}

} // namespace qvs
