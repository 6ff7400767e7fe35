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
    // Ids of one asking address (IPv6 by its /64 network) that nobody polls: those made for a shop's computers
    // starting together and those of computers gone away. A new id beyond it replaces the address's oldest of
    // them; an id whose computer polls it, or that a phone confirmed, is never replaced by its address's ids.
    static constexpr size_t kMaxUnpolledPerAddress = 64;
    // An id counts as polled this long after its computer's last poll (one every 5 s).
    static constexpr std::int64_t kPolledMs = 20'000;
    // Ids of one address in all, polled or not: beyond it a new id replaces the address's oldest unconfirmed.
    static constexpr size_t kMaxPerAddress = 256;
    // Ids alive at once in all. When full, a new id replaces the oldest id nobody polls, so many addresses
    // asking over and over only take each other's places, never that of a computer still showing its code.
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
    // A poll from `address`: the id's state, and the user when it was confirmed and `address` made it (the id
    // is then spent). A poll from the address that made the id keeps it alive as a code still shown.
    struct Poll
    {
        State state = State::Unknown;
        std::int64_t userId = 0; // not 0: signed in by this poll
    };
    Poll poll(const std::string& xid, const std::string& address);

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
        std::int64_t polledMs = 0; // the last poll from the address that made it; 0: none yet
    };
    using Entries = std::unordered_map<std::string, Entry>;
    std::int64_t now() const;
    void prune(std::int64_t nowMs);
    void erase(Entries::iterator it);
    // Drops the oldest id of `addressKey` that nobody polls (`polledToo`: or that is not confirmed); false
    // when it has none.
    bool dropOldest(const std::string& addressKey, std::int64_t nowMs, bool polledToo);
    // Drops the oldest id of any address that nobody polls; false when every id is polled or confirmed.
    bool dropOldestUnpolled(std::int64_t nowMs);
    // Ids of `addressKey` that nobody polls.
    size_t unpolled(const std::string& addressKey, std::int64_t nowMs) const;
    static bool replaceable(const Entry& e, std::int64_t nowMs, bool polledToo);
    static State stateOf(const Entry& e, std::int64_t nowMs);

    std::mutex m_mutex;
    std::function<std::int64_t()> m_clock;
    Entries m_entries;
    // Each address's ids, oldest first, and the addresses by how many they hold.
    std::unordered_map<std::string, std::deque<std::string>> m_byAddress;
    std::set<std::pair<size_t, std::string>> m_holders;
    // Ids in the order they were made (polled ones moved to the back when met); ids gone are skipped.
    std::deque<std::string> m_order;
    std::int64_t m_lastPrune = 0;
};

} // namespace qvs
