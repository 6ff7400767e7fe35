#pragma once
// Refuses tries for a key (a user name at an address, an address) after too many failures in a short time.
// With `forgetOnSuccess` off and every try reported as a failure it is a plain rate limit (sign-ups).
#include <condition_variable>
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

    LoginThrottle() = default;
    LoginThrottle(int maxFailures, std::int64_t windowMs, std::int64_t lockMs, bool forgetOnSuccess)
        : m_maxFailures(maxFailures)
        , m_windowMs(windowMs)
        , m_lockMs(lockMs)
        , m_forgetOnSuccess(forgetOnSuccess)
    {
    }

    // The key part for a client address: IPv6 addresses by their /64 network, which one holder has whole.
    static std::string AddressKey(const std::string& address);

    // Call before checking a password. Gives 0 when the try may go ahead (finish() must follow), or the
    // milliseconds the name stays locked. Tries in progress count against the limit: when the recent
    // failures plus those in progress reach it, the call waits for one of them to finish, so parallel tries
    // cannot slip past the limit while right passwords still get through.
    std::int64_t begin(const std::string& user, std::int64_t nowMs);
    // The outcome of a try begin() let through. A success forgets the name's failures.
    void finish(const std::string& user, bool succeeded, std::int64_t nowMs);
    // A try begin() let through ended without an answer (a fault): it counts neither way.
    void cancel(const std::string& user);
    // A failure of a try that did not go through begin() (one the key's lock does not hold back).
    void fail(const std::string& user, std::int64_t nowMs);
    // Failures of the key within the window.
    int recentFailures(const std::string& user, std::int64_t nowMs);

    static std::int64_t NowMs();

private:
    struct Entry
    {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntil = 0;
        int inProgress = 0;
    };
    enum class Outcome { Succeeded, Failed, Cancelled };
    void expire(Entry& e, std::int64_t nowMs) const;
    static bool idle(const Entry& e) { return e.inProgress == 0 && e.failures.empty() && e.lockedUntil == 0; }
    // Ends a try begin() let through: records its outcome, forgets an entry left idle, wakes waiting tries.
    void end(const std::string& user, Outcome outcome, std::int64_t nowMs);
    void prune(std::int64_t nowMs);

    int m_maxFailures = kMaxFailures;
    std::int64_t m_windowMs = kWindowMs;
    std::int64_t m_lockMs = kLockMs;
    bool m_forgetOnSuccess = true;

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace qvs
