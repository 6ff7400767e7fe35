#pragma once
// Refuses password tries for a user name after too many failures in a short time.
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

    // Call before checking a password. Gives 0 when the try may go ahead (finish() must follow), or the
    // milliseconds the name stays locked. Tries in progress count against the limit: when the recent
    // failures plus those in progress reach it, the call waits for one of them to finish, so parallel tries
    // cannot slip past the limit while right passwords still get through.
    std::int64_t begin(const std::string& user, std::int64_t nowMs);
    // The outcome of a try begin() let through. A success forgets the name's failures.
    void finish(const std::string& user, bool succeeded, std::int64_t nowMs);
    // A try begin() let through ended without an answer (a fault): it counts neither way.
    void cancel(const std::string& user);

    static std::int64_t NowMs();

private:
    struct Entry
    {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntil = 0;
        int inProgress = 0;
    };
    enum class Outcome { Succeeded, Failed, Cancelled };
    static void expire(Entry& e, std::int64_t nowMs);
    static bool idle(const Entry& e) { return e.inProgress == 0 && e.failures.empty() && e.lockedUntil == 0; }
    // Ends a try begin() let through: records its outcome, forgets an entry left idle, wakes waiting tries.
    void end(const std::string& user, Outcome outcome, std::int64_t nowMs);
    void prune(std::int64_t nowMs);

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace qvs
