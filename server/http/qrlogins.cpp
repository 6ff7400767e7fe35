/*
 * Keeps QR sign-in ids in memory under one mutex, each one indexed three ways: by id in m_entries,
 * by address key in m_byAddress (oldest first) with m_holders ranking addresses by how many ids
 * they hold, and in creation order in m_order. create prunes at most once a second, then makes
 * room under the per-address and total limits before it adds the new id. erase is the one path
 * that keeps m_byAddress and m_holders in step with m_entries. No state is stored: stateOf derives
 * it from the clock on each call, so find, confirm and poll each read it fresh.
 */
#include "server/http/qrlogins.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "server/db/passwords.h"
#include "server/http/loginthrottle.h"

namespace qvs {

namespace {

// 20 random bytes give the 40 hex digits of an id.
constexpr size_t kIdBytes = 20;
constexpr std::int64_t kPruneEveryMs = 1000;

std::int64_t SteadyMs()
{
    // A steady clock, so changes to the wall clock do not shift the ages of ids.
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
        // High nibble first, then low: the byte 0xa7 becomes "a7".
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
    // With m_lastPrune at 0, the next create prunes under the new clock unless that clock reads
    // below kPruneEveryMs.
    m_lastPrune = 0;
}

QrLoginStore::State QrLoginStore::stateOf(const Entry& e, std::int64_t nowMs)
{
    const std::int64_t age = nowMs - e.createdMs;
    // The order of tests matters: a confirmed id stays Confirmed after kConfirmMs, until kPollMs.
    // A pending id aged 305 s is Expired, but a confirmed one of that age is still Confirmed.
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
    // Nothing outlives the computer's polling; a spent or expired id is kept until then so that its page and
    // its computer's poll can say so.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Taken before erase, which invalidates `it`.
        auto next = std::next(it);
        if (nowMs - it->second.createdMs >= kPollMs)
            erase(it);
        it = next;
    }
    // Ids already erased are dropped from m_order only once it outgrows the live set. With 100
    // live ids, that happens above 264.
    if (m_order.size() > 2 * m_entries.size() + 64) {
        std::deque<std::string> live;
        for (std::string& id : m_order)
            if (m_entries.count(id))
                live.push_back(std::move(id));
        m_order.swap(live);
    }
    m_lastPrune = nowMs;
}

void QrLoginStore::erase(Entries::iterator it)
{
    const std::string key = it->second.addressKey;
    auto ids = m_byAddress.find(key);
    if (ids != m_byAddress.end()) {
        std::deque<std::string>& list = ids->second;
        // m_holders is keyed by (count, key), so the pair is removed and reinserted with the new
        // count.
        m_holders.erase({ list.size(), key });
        // Relies on every entry's id being in its address's list.
        list.erase(std::find(list.begin(), list.end(), it->first));
        if (list.empty())
            m_byAddress.erase(ids);
        else
            m_holders.insert({ list.size(), key });
    }
    m_entries.erase(it);
}

bool QrLoginStore::replaceable(const Entry& e, std::int64_t nowMs, bool polledToo)
{
    const State st = stateOf(e, nowMs);
    if (st == State::Confirmed)
        return false; // kept until its computer takes it
    if (st != State::Pending)
        return true;
    // A pending id can be replaced when polledToo is set, when its computer has never polled it,
    // or when the last poll was kPolledMs or more ago.
    return polledToo || e.polledMs == 0 || nowMs - e.polledMs >= kPolledMs;
}

size_t QrLoginStore::unpolled(const std::string& addressKey, std::int64_t nowMs) const
{
    auto ids = m_byAddress.find(addressKey);
    if (ids == m_byAddress.end())
        return 0;
    size_t n = 0;
    for (const std::string& id : ids->second)
        if (replaceable(m_entries.at(id), nowMs, false))
            ++n;
    return n;
}

bool QrLoginStore::dropOldest(const std::string& addressKey, std::int64_t nowMs, bool polledToo)
{
    auto ids = m_byAddress.find(addressKey);
    if (ids == m_byAddress.end())
        return false;
    // Front to back, so the oldest replaceable id goes.
    for (const std::string& id : ids->second) {
        auto it = m_entries.find(id);
        if (replaceable(it->second, nowMs, polledToo)) {
            erase(it);
            return true;
        }
    }
    return false;
}

bool QrLoginStore::dropOldestUnpolled(std::int64_t nowMs)
{
    // Ids gone meanwhile are skipped; polled ones go to the back, where they count as the newest.
    for (size_t n = m_order.size(); n > 0 && !m_order.empty(); --n) {
        // The count taken at the start bounds the loop: each id is looked at once, even though
        // polled ones are pushed back.
        std::string id = std::move(m_order.front());
        m_order.pop_front();
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        if (replaceable(it->second, nowMs, false)) {
            erase(it);
            return true;
        }
        m_order.push_back(std::move(id));
    }
    return false;
}

std::string QrLoginStore::create(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t t = now();
    // Not on every call when full: a flood would make each one walk the whole store.
    if (t - m_lastPrune >= kPruneEveryMs)
        prune(t);
    const std::string key = LoginThrottle::AddressKey(address);
    auto mine = m_byAddress.find(key);
    const size_t held = mine == m_byAddress.end() ? 0 : mine->second.size();
    if (held >= kMaxPerAddress) {
        dropOldest(key, t, true);
    } else if (held >= kMaxUnpolledPerAddress && unpolled(key, t) >= kMaxUnpolledPerAddress) {
        dropOldest(key, t, false);
    } else if (m_entries.size() >= kMaxTotal) {
        // The oldest id nobody polls gives way, whoever asked for it: a flood's ids are never polled, so they
        // go in turn, and a computer showing its code polls it long before its turn could come. Only when
        // every id is polled does the address holding the most give way.
        if (!dropOldestUnpolled(t) && !m_holders.empty())
            dropOldest(m_holders.rbegin()->second, t, true);
    }

    std::string id = NewId();
    Entry e;
    e.address = address;
    e.addressKey = key;
    e.createdMs = t;
    // createdMs times the id's life; createdAt is only shown on the confirmation page.
    e.createdAt = std::time(nullptr);
    m_entries.emplace(id, std::move(e));
    std::deque<std::string>& list = m_byAddress[key];
    // The old (count, key) pair must go before the count changes, or it would stay in m_holders.
    if (!list.empty())
        m_holders.erase({ list.size(), key });
    list.push_back(id);
    m_order.push_back(id);
    m_holders.insert({ list.size(), key });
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
        // Setting userId is what makes stateOf report Confirmed from now on.
        it->second.userId = userId;
        return Confirm::Done;
    case State::Confirmed:
        return Confirm::AlreadyConfirmed;
    default:
        return Confirm::NotPending;
    }
}

QrLoginStore::Poll QrLoginStore::poll(const std::string& xid, const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(xid);
    if (it == m_entries.end())
        return {};
    const std::int64_t t = now();
    Poll out { stateOf(it->second, t), 0 };
    // A poll from another address sees the state but neither keeps the id alive nor spends it, and
    // userId stays 0.
    if (it->second.address != address)
        return out;
    it->second.polledMs = t;
    if (out.state == State::Confirmed) {
        // Spent, so every later poll reports Used and the user is handed out only once.
        it->second.used = true;
        out.userId = it->second.userId;
    }
    return out;
}

size_t QrLoginStore::size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace qvs
