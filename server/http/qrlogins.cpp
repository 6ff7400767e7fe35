#include "server/http/qrlogins.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "server/db/passwords.h"

namespace qvs {

namespace {

constexpr size_t kIdBytes = 20;
constexpr std::int64_t kPruneEveryMs = 1000;

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string NewId()
{
    InitCrypto();
    unsigned char raw[kIdBytes];
    randombytes_buf(raw, sizeof raw);
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(2 * kIdBytes);
    for (unsigned char b : raw) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

} // namespace

QrLoginStore::QrLoginStore() = default;

std::int64_t QrLoginStore::now() const
{
    return m_clock ? m_clock() : SteadyMs();
}

void QrLoginStore::setClock(std::function<std::int64_t()> nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(nowMs);
    m_lastPrune = 0;
}

QrLoginStore::State QrLoginStore::stateOf(const Entry& e, std::int64_t nowMs)
{
    const std::int64_t age = nowMs - e.createdMs;
    if (e.used)
        return State::Used;
    if (age >= kPollMs)
        return State::Expired;
    if (e.userId != 0)
        return State::Confirmed;
    return age >= kConfirmMs ? State::Expired : State::Pending;
}

void QrLoginStore::prune(std::int64_t nowMs)
{
    // Nothing outlives the computer's polling; a spent id is kept until then so its page can say so.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = nowMs - it->second.createdMs >= kPollMs ? m_entries.erase(it) : std::next(it);
    m_lastPrune = nowMs;
}

std::string QrLoginStore::create(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t t = now();
    if (t - m_lastPrune >= kPruneEveryMs || m_entries.size() >= kMaxTotal)
        prune(t);
    // The address's live ids, oldest first; one beyond the bound gives way to the new one.
    std::vector<std::unordered_map<std::string, Entry>::iterator> mine;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second.address == address && !it->second.used)
            mine.push_back(it);
    if (mine.size() >= kMaxPerAddress) {
        auto oldest = *std::min_element(mine.begin(), mine.end(),
            [](const auto& a, const auto& b) { return a->second.createdMs < b->second.createdMs; });
        m_entries.erase(oldest);
    } else if (m_entries.size() >= kMaxTotal) {
        return {};
    }
    std::string id = NewId();
    Entry e;
    e.address = address;
    e.createdMs = t;
    e.createdAt = std::time(nullptr);
    m_entries.emplace(id, std::move(e));
    return id;
}

QrLoginStore::Info QrLoginStore::find(const std::string& xid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(xid);
    if (it == m_entries.end())
        return {};
    return Info { stateOf(it->second, now()), it->second.address, it->second.createdAt };
}

QrLoginStore::Confirm QrLoginStore::confirm(const std::string& xid, std::int64_t userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(xid);
    if (it == m_entries.end())
        return Confirm::NotPending;
    switch (stateOf(it->second, now())) {
    case State::Pending:
        it->second.userId = userId;
        return Confirm::Done;
    case State::Confirmed:
        return Confirm::AlreadyConfirmed;
    default:
        return Confirm::NotPending;
    }
}

std::int64_t QrLoginStore::take(const std::string& xid, const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(xid);
    if (it == m_entries.end() || it->second.address != address || stateOf(it->second, now()) != State::Confirmed)
        return 0;
    it->second.used = true;
    return it->second.userId;
}

size_t QrLoginStore::size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace qvs
