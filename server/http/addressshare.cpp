/*
 * AddressShare counts open connections per key under one mutex and drops a key once its count
 * returns to zero. TrustedAddresses keeps a recency list beside its map so that, when full, the
 * least recently noted key is forgotten first.
 */
#include "server/http/addressshare.h"

namespace qvs {

bool AddressShare::enter(const std::string& key)
{
    // With no share, enter and leave take no lock and count nothing, so count() gives 0 for every
    // key.
    if (m_perAddress == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t& n = m_open[key];
    if (n >= m_perAddress)
        return false;
    ++n;
    return true;
}

void AddressShare::leave(const std::string& key)
{
    if (m_perAddress == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_open.find(key);
    // A leave for a key with no count is ignored.
    if (it == m_open.end())
        return;
    if (--it->second == 0)
        m_open.erase(it);
}

size_t AddressShare::count(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_open.find(key);
    return it == m_open.end() ? 0 : it->second;
}

void TrustedAddresses::note(const std::string& key, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_seen.find(key);
    if (it != m_seen.end()) {
        // splice moves the node without reallocating it, so the iterator stored in Seen stays
        // valid.
        m_order.splice(m_order.end(), m_order, it->second.order);
        it->second.at = nowMs;
        return;
    }
    // Example with a maximum of 2: after noting a then b, noting c forgets a.
    if (m_seen.size() >= m_max) {
        m_seen.erase(m_order.front());
        m_order.pop_front();
    }
    m_seen.emplace(key, Seen { nowMs, m_order.insert(m_order.end(), key) });
}

bool TrustedAddresses::holds(const std::string& key, std::int64_t nowMs) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_seen.find(key);
    // An expired key reads as absent but stays stored until it is evicted.
    return it != m_seen.end() && nowMs - it->second.at <= m_keepMs;
}

} // namespace qvs
