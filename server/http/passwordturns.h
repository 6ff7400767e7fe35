#pragma once
// Turns in the password work. Hashes run on PasswordWorkRunning() threads; a request that checks or makes a
// password waits for its turn, in an order that serves likely genuine sign-ins first and shares the turns
// between addresses, and for at most a few seconds: what cannot be served in that time is refused at once.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qvs {

// The order of turns: a name signing in from an address where it signed in before comes first, addresses
// with recent failures last.
enum class PasswordPriority { Suspect = 0, Normal = 1, Known = 2 };

struct PasswordTurn
{
    std::string addressKey; // LoginThrottle::AddressKey of the client; empty: none
    PasswordPriority priority = PasswordPriority::Normal;
};

class PasswordTurns
{
public:
    // How long a request may expect to wait for its turn; one taken in waits at most twice as long.
    static constexpr std::int64_t kWaitBudgetMs = 4000;
    // Requests waiting at once, whatever the time: each holds a request and a thread.
    static constexpr size_t kMaxWaiting = 256;

    // The one the server's password work goes through.
    static PasswordTurns& Global();
    static std::int64_t NowMs();

    explicit PasswordTurns(unsigned running);
    // Waits for a turn: true once it is this request's (release() must follow), false when it would not come
    // within the waiting budget.
    bool acquire(const PasswordTurn& turn);
    // Ends a turn held for `heldMs`.
    void release(std::int64_t heldMs);

    // Requests waiting now (tests).
    size_t waiting();
    // Replaces the waiting budget (tests; 0: a request that cannot start at once is refused);
    // a negative value restores kWaitBudgetMs.
    void setWaitBudgetMs(std::int64_t ms);

private:
    struct Waiter
    {
        const PasswordTurn* turn;
        std::uint64_t seq;
        bool granted = false;
    };
    void grantNext();
    void noteServed(const std::string& addressKey);
    // The turns a request waits for when `ahead` are served before it.
    std::int64_t expectedWaitMs(size_t ahead) const;

    const unsigned m_running;
    std::mutex m_mutex;
    std::condition_variable m_granted;
    unsigned m_held = 0;
    std::list<Waiter*> m_waiting;
    std::unordered_map<std::string, std::uint64_t> m_lastServed; // address -> number of its last turn
    std::uint64_t m_turns = 0;
    std::uint64_t m_seq = 0;
    double m_avgTurnMs = 100; // how long a turn is held, a moving average
    std::int64_t m_budgetMs = kWaitBudgetMs;
};

// A turn held while a request hashes or checks a password; every action that does takes one first.
class PasswordTicket
{
public:
    PasswordTicket();
    explicit PasswordTicket(PasswordTurn turn);
    ~PasswordTicket();
    PasswordTicket(const PasswordTicket&) = delete;
    PasswordTicket& operator=(const PasswordTicket&) = delete;
    // False when the turn would not come in time: nothing is held.
    explicit operator bool() const { return m_held; }

private:
    bool m_held = false;
    std::int64_t m_since = 0;
};

} // namespace qvs
