#pragma once
// Refuses password tries for a user name after too many failures in a short time.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qvs {

class LoginThrottle
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr std::int64_t kWindowMs = 60'000;
    static constexpr std::int64_t kLockMs = 60'000;

    // Call before checking a password. Gives 0 when the try may go ahead (it is counted as a failure until
    // succeeded() says otherwise, so parallel tries cannot slip past the limit), or the milliseconds the
    // name stays locked.
    std::int64_t begin(const std::string& user, std::int64_t nowMs);
    // The password was right: the name's record is forgotten.
    void succeeded(const std::string& user);

    static std::int64_t NowMs();

private:
    struct Entry {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntil = 0;
    };
    void prune(std::int64_t nowMs);

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace qvs
