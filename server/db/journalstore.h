#pragma once
// The cash journal of a ledger: income and expense entries, and the page, sums and groupings the journal
// list and its statistics read. Amounts are kept in whole fen, so sums over any number of entries are exact.
// Every call is scoped by the ledger.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvs {

class Db;

inline constexpr size_t kJournalCategoryMax = 50;
inline constexpr size_t kJournalCompanyMax = 100;
inline constexpr size_t kJournalRemarkMax = 255;

struct JournalEntry
{
    std::int64_t id = 0;
    std::string bizDate; // "yyyy-mm-dd"
    int io = 1; // 1 income, 2 expense
    std::string category;
    std::int64_t amountFen = 0;
    std::string payMethod = "cash";
    std::string companyName;
    std::string remark;
    // The bill the entry pays or receives for; empty when none.
    std::string billUid;
    std::string billNo;
    std::int64_t makerId = 0;
    std::string makerName; // the maker's display name when the entry was made
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::int64_t updatedBy = 0;
    // Read by the page: the maker's name as it is now.
    std::string displayName;
};

struct JournalFilter
{
    std::string sdate; // inclusive bounds, empty: not applied
    std::string edate;
    int io = 0; // 0 both
    std::string keyword; // within category, company or remark; empty: all
};

struct JournalSums
{
    std::int64_t incomeFen = 0;
    std::int64_t expenseFen = 0;
    std::int64_t count = 0;
};

enum class JournalGrouping { Company, Category, PayMethod };

struct JournalGroup
{
    std::string key;
    JournalSums sums;
};

std::optional<JournalEntry> FindJournalEntry(Db& db, std::int64_t ledgerId, std::int64_t id);

// Inside the writer's transaction. InsertJournalEntry sets e.id; the others give false when the ledger has no
// entry of that id.
void InsertJournalEntry(Db& writer, std::int64_t ledgerId, JournalEntry& e);
bool UpdateJournalEntry(Db& writer, std::int64_t ledgerId, const JournalEntry& e);
bool DeleteJournalEntry(Db& writer, std::int64_t ledgerId, std::int64_t id);

JournalSums SumJournal(Db& db, std::int64_t ledgerId, const JournalFilter& f);

// The matching entries, newest date first (the later entry first within a day).
std::vector<JournalEntry> PageJournal(
    Db& db, std::int64_t ledgerId, const JournalFilter& f, std::int64_t offset, std::int64_t limit);

// Sums per other party, category or pay method, the largest turnover (income + expense) first.
std::vector<JournalGroup> GroupJournal(Db& db, std::int64_t ledgerId, const JournalFilter& f, JournalGrouping g);

// The three groupings at once. Without a keyword they come from the running totals (pagetotals.h): the entries
// of the period, or the totals over all dates less the entries outside the period, whichever are fewer.
struct JournalGroupings
{
    std::vector<JournalGroup> byCompany, byCategory, byPayMethod;
};
JournalGroupings GroupJournalAll(Db& db, std::int64_t ledgerId, const JournalFilter& f);

// The same sums read from the entries themselves, whatever the filter (what the running totals must equal).
JournalSums SumJournalRows(Db& db, std::int64_t ledgerId, const JournalFilter& f);

} // namespace qvs
