#include "server/http/addressshare.h"

namespace qvs {

bool AddressShare::enter(const std::string& key)
{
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

} // namespace qvs
