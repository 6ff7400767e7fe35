#pragma once
// Open connections counted per client address (IPv6 by its /64 network, as the sign-in throttle counts),
// so that no address holds more than its share of the server's connections. Thread-safe.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qvs {

// The answer to a connection beyond its address's share.
inline constexpr const char* kMsgAddressBusy = "您所在网络的连接过多，请稍后再试";

class AddressShare
{
public:
    // 0: no share (every address may take any number of connections; nothing is counted).
    explicit AddressShare(size_t perAddress = 0)
        : m_perAddress(perAddress)
    {
    }

    size_t perAddress() const { return m_perAddress; }
    // Counts one more connection for `key`; false, counting nothing, when it holds its share already.
    bool enter(const std::string& key);
    // The connection counted by enter() has closed.
    void leave(const std::string& key);
    size_t count(const std::string& key) const;

private:
    const size_t m_perAddress;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, size_t> m_open;
};

} // namespace qvs
