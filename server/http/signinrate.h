#pragma once
// Successful sign-ins per client address and per account in the last minute. Every sign-in makes a session
// row and costs a password hash, so even right passwords are bounded; a shop of a few dozen computers on
// one account stays far below it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qvs {

class SignInRate
{
public:
    static constexpr int kPerMinute = 60;
    static constexpr std::int64_t kWindowMs = 60'000;

    // Holds a place for one sign-in of `accountId` from `addressKey` (LoginThrottle::AddressKey): false, and
    // nothing held, when either has had kPerMinute sign-ins in the last minute, those in progress counted.
    // A place held ends with succeeded() or failed().
    bool reserve(const std::string& addressKey, std::int64_t accountId, std::int64_t nowMs);
    // True when `addressKey` has had its fill: a sign-in from it would be refused whatever the account.
    bool addressFull(const std::string& addressKey, std::int64_t nowMs);
    void succeeded(const std::string& addressKey, std::int64_t accountId, std::int64_t nowMs);
    void failed(const std::string& addressKey, std::int64_t accountId);

private:
    struct Window
    {
        std::deque<std::int64_t> times;
        int pending = 0;
    };
    template <class Key> using Windows = std::unordered_map<Key, Window>;
    static void expire(Window& w, std::int64_t nowMs);
    static bool full(Window& w, std::int64_t nowMs);
    template <class Key> static void end(Windows<Key>& windows, const Key& key, const std::int64_t* succeededAt);
    void prune(std::int64_t nowMs);

    std::mutex m_mutex;
    Windows<std::string> m_byAddress;
    Windows<std::int64_t> m_byAccount;
    std::int64_t m_lastPrune = 0;
};

} // namespace qvs
