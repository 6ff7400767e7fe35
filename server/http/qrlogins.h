#pragma once
// Ids of QR sign-in: made for the computer that asks, confirmed on a phone with a name and password, spent
// by the computer's next poll. Kept in memory only: a restart forgets codes that live minutes anyway.
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace qvs {

class QrLoginStore
{
public:
    // A code can be confirmed this long after it was made.
    static constexpr std::int64_t kConfirmMs = 5 * 60'000;
    // The computer polls for 61 × 5 s after showing the code; a confirmed id is spent or gone by then.
    static constexpr std::int64_t kPollMs = 310'000;
    // Ids alive at once per asking address (IPv6 by its /64 network); a new one beyond it replaces that
    // address's oldest.
    static constexpr size_t kMaxPerAddress = 8;
    // Ids alive at once in all. When full, a new id replaces the oldest of the address holding the most, so
    // many addresses asking over and over only take each other's places, never that of one asking once.
    static constexpr size_t kMaxTotal = 20'000;

    enum class State { Unknown, Pending, Confirmed, Used, Expired };
    struct Info
    {
        State state = State::Unknown;
        std::string address; // the computer that asked
        std::time_t createdAt = 0; // wall clock, for the confirmation page
    };
    enum class Confirm { Done, NotPending, AlreadyConfirmed };

    QrLoginStore();

    // A new id (160 random bits as 40 hex digits) bound to `address`.
    std::string create(const std::string& address);
    Info find(const std::string& xid);
    // Binds a pending id to `userId`; a second confirmation of the same id is refused.
    Confirm confirm(const std::string& xid, std::int64_t userId);
    // The user of an id confirmed and polled for from the address that made it; the id is then spent.
    // 0 for anything else, which leaves the id as it was.
    std::int64_t take(const std::string& xid, const std::string& address);

    // Replaces the millisecond clock (tests); nullptr restores the steady clock.
    void setClock(std::function<std::int64_t()> nowMs);
    size_t size();

private:
    struct Entry
    {
        std::string address;
        std::string addressKey; // LoginThrottle::AddressKey of the address
        std::int64_t createdMs = 0;
        std::time_t createdAt = 0;
        std::int64_t userId = 0; // confirmed for this user
        bool used = false;
    };
    using Entries = std::unordered_map<std::string, Entry>;
    std::int64_t now() const;
    void prune(std::int64_t nowMs);
    void erase(Entries::iterator it);
    // Drops the oldest id of `addressKey`.
    void dropOldest(const std::string& addressKey);
    static State stateOf(const Entry& e, std::int64_t nowMs);

    std::mutex m_mutex;
    std::function<std::int64_t()> m_clock;
    Entries m_entries;
    // Each address's ids, oldest first, and the addresses by how many they hold.
    std::unordered_map<std::string, std::deque<std::string>> m_byAddress;
    std::set<std::pair<size_t, std::string>> m_holders;
    std::int64_t m_lastPrune = 0;
};

} // namespace qvs
