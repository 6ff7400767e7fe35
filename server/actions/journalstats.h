#pragma once
// The journal statistics replies, kept per ledger and filter. A reply holds its groups in reply order, each
// with its text written, so that the entries a save changed move only their own groups: right after a save a
// ledger with thousands of other parties is answered from the kept reply plus that save's entries instead of
// every group again.
//
// A save tells what it changed when its savepoint is released (`changed`, the writer still held, so the
// records come in commit order): the ledger's journal change number before and after (pagetotals.h) and the
// entries taken out and put in. A kept reply is moved forward only through records that join up from its
// number to the number the reader's snapshot sees; a reader of an older snapshot gets one of the last texts,
// or the kept groups less the records after its number. Anything else (a change made another way, records
// dropped or forgotten after a failed group commit, a keyword, which reads the entries) makes the reply again
// from the running totals.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/db/journalstore.h"

namespace qvs {

class Database;

// One entry taken out of (sign -1) or put into (+1) a ledger's journal.
struct JournalDelta
{
    int sign = 1;
    std::string bizDate;
    int io = 1;
    std::int64_t amountFen = 0;
    std::string keys[3]; // other party, category, pay method
};
JournalDelta MakeJournalDelta(int sign, const JournalEntry& e);

class JournalStatReplies
{
public:
    explicit JournalStatReplies(size_t maxReplies = 64, size_t maxRecords = 4096);

    // The one the server's actions share.
    static JournalStatReplies& shared();

    // After the commit of a change that moved the ledger's change number from `before` to `after`.
    void changed(const Database& db, std::int64_t ledgerId, std::int64_t before, std::int64_t after,
        std::vector<JournalDelta> deltas);

    // After a group commit failed: the numbers it took come again, so no record of `db` is to be trusted.
    void forget(const Database& db);

    // The reply's data text for the filter in `reader`'s snapshot (begun by the caller), in which the ledger's
    // journal change number is `number`.
    std::shared_ptr<const std::string> reply(
        const Database& db, Db& reader, std::int64_t ledgerId, const JournalFilter& f, std::int64_t number);

    // The same text made from the totals (or, with a keyword, the entries): what a kept reply must equal.
    static std::string build(Db& reader, std::int64_t ledgerId, const JournalFilter& f);

    // How replies were answered since the start (for tests and benchmarks): kept as they were, moved forward
    // through records, made again.
    struct Counts
    {
        std::uint64_t kept = 0, moved = 0, made = 0;
    };
    Counts counts() const;

private:
    struct Group
    {
        std::string key;
        JournalSums sums;
        std::string text;
    };
    struct Grouping
    {
        std::unordered_map<std::string, JournalSums> sums; // the groups with entries
        std::vector<Group> order; // reply order
    };
    struct Reply
    {
        std::mutex mutex;
        bool made = false;
        std::int64_t number = 0;
        JournalSums summary;
        Grouping groupings[3];
        std::shared_ptr<const std::string> text;
        // The texts of a few earlier numbers, for readers whose snapshot began before the latest save (made
        // from the kept groups less the records after them).
        std::deque<std::pair<std::int64_t, std::shared_ptr<const std::string>>> earlier;
        std::uint64_t used = 0;
    };
    struct Record
    {
        std::int64_t after = 0;
        std::vector<JournalDelta> deltas;
    };

    static void Fill(Reply& r, Db& reader, std::int64_t ledgerId, const JournalFilter& f);
    static void Apply(Reply& r, const JournalFilter& f, const JournalDelta& d);
    // `spare`, when no one else holds it, is an earlier text of this reply to write over.
    static std::shared_ptr<const std::string> Text(const Reply& r, std::shared_ptr<const std::string> spare = nullptr);
    // Makes the reply's text for `number`, keeping the one it had among the earlier ones.
    static void Renew(Reply& r, std::int64_t number);
    // The records from `from` to `to`, joined up; false when they do not reach.
    bool chain(const std::string& ledgerKey, std::int64_t from, std::int64_t to,
        std::vector<std::shared_ptr<const Record>>& out) const;

    size_t m_maxReplies;
    size_t m_maxRecords;
    mutable std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    Counts m_counts;
    std::unordered_map<std::string, std::shared_ptr<Reply>> m_replies;
    // Per database instance and ledger ("instance\nledger\nbefore"), and the keys in the order they came.
    std::unordered_map<std::string, std::shared_ptr<const Record>> m_records;
    std::deque<std::string> m_recordOrder;
};

} // namespace qvs
