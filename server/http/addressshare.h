#pragma once
// Open connections counted per client address (IPv6 by its /64 network, as the sign-in throttle counts),
// so that no address holds more than its share of the server's connections. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <list>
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

// Client addresses (keys as AddressShare counts them) that sent a signed-in request within the last `keepSeconds`;
// at most `maxAddresses`, the longest unseen forgotten first. Thread-safe.
class TrustedAddresses
{
public:
    explicit TrustedAddresses(size_t maxAddresses = 65536, std::int64_t keepSeconds = 12 * 3600)
        : m_max(maxAddresses)
        , m_keepMs(keepSeconds * 1000)
    {
    }
    void note(const std::string& key, std::int64_t nowMs);
    bool holds(const std::string& key, std::int64_t nowMs) const;

private:
    struct Seen
    {
        std::int64_t at = 0;
        std::list<std::string>::iterator order;
    };
    const size_t m_max;
    const std::int64_t m_keepMs;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Seen> m_seen;
    std::list<std::string> m_order; // least recently seen first
};

} // namespace qvs
