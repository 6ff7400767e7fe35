/*
 * Counts sign-ins per client address and per account over a sliding minute, under one mutex.
 * reserve() admits a sign-in only while neither window's recorded successes plus pending places
 * reach kPerMinute, and it holds a place in both. succeeded() or failed() gives the place back,
 * and succeeded() also records the time. Windows are erased as they empty, and a sweep runs at
 * most once per minute.
 */
#include "server/http/signinrate.h"

namespace qvs {

void SignInRate::expire(Window& w, std::int64_t nowMs)
{
    // Drops times at or before now − 60000: at now = 100000 a time of 40000 goes and 40001 stays.
    // It stops at the first kept time, so it counts on times being pushed in rising order.
    while (!w.times.empty() && w.times.front() <= nowMs - kWindowMs)
        w.times.pop_front();
}

bool SignInRate::full(Window& w, std::int64_t nowMs)
{
    expire(w, nowMs);
    return static_cast<int>(w.times.size()) + w.pending >= kPerMinute;
}

bool SignInRate::reserve(const std::string& addressKey, std::int64_t accountId, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nowMs - m_lastPrune >= kWindowMs)
        prune(nowMs);
    // operator[] makes a window for a new key; if the reservation is then refused, the empty
    // window stays until the next sweep.
    Window& byAddress = m_byAddress[addressKey];
    Window& byAccount = m_byAccount[accountId];
    if (full(byAddress, nowMs) || full(byAccount, nowMs))
        return false;
    ++byAddress.pending;
    ++byAccount.pending;
    return true;
}

bool SignInRate::addressFull(const std::string& addressKey, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byAddress.find(addressKey);
    return it != m_byAddress.end() && full(it->second, nowMs);
}

template <class Key> void SignInRate::end(Windows<Key>& windows, const Key& key, const std::int64_t* succeededAt)
{
    auto it = windows.find(key);
    if (it == windows.end())
        return;
    Window& w = it->second;
    if (w.pending > 0)
        --w.pending;
    if (succeededAt)
        w.times.push_back(*succeededAt);
    // Erasing only when nothing is pending keeps a window alive while a reserved sign-in is still
    // in progress.
    if (w.pending == 0 && w.times.empty())
        windows.erase(it);
}

void SignInRate::succeeded(const std::string& addressKey, std::int64_t accountId, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    end(m_byAddress, addressKey, &nowMs);
    end(m_byAccount, accountId, &nowMs);
}

void SignInRate::failed(const std::string& addressKey, std::int64_t accountId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    end(m_byAddress, addressKey, nullptr);
    end(m_byAccount, accountId, nullptr);
}

void SignInRate::prune(std::int64_t nowMs)
{
    // Keys whose minute has passed: a flood of addresses leaves nothing behind.
    auto sweep = [nowMs](auto& windows) {
        for (auto it = windows.begin(); it != windows.end();) {
            expire(it->second, nowMs);
            it = it->second.pending == 0 && it->second.times.empty() ? windows.erase(it) : std::next(it);
        }
    };
    sweep(m_byAddress);
    sweep(m_byAccount);
    m_lastPrune = nowMs;
}

} // namespace qvs
