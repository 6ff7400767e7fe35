#pragma once
// The bills of one type that a keyword search (with its date bounds) matches, newest first, with their count and
// sum, kept between requests and brought up to date after a commit from the bills it changed.
//
// Every insert, change and delete of a bill leaves its id in bill_changes (a trigger; the table keeps the
// latest 20000), numbered in commit order. A kept result is exact as of one number of that log;
// a later snapshot reads the ids of its own ledger logged since, checks only those bills against the search
// and moves each in or out: a save costs a search the few bills it touched, not every match again. A search
// whose results are gone, or whose ledger changed too much since, reads every match again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvs {

class Db;
class Database;

struct BillMatch
{
    std::int32_t day; // yyyymmdd: orders like the "yyyy-MM-dd" text
    std::int64_t id;
    std::int64_t fen; // the total in whole fen
};

struct BillMatchSet
{
    std::vector<BillMatch> rows; // by date, then id, both descending
    std::int64_t fen = 0; // sum of the rows' totals
    // False when a stored date is not "yyyy-MM-dd": the rows are in order, but a changed bill could not be placed.
    bool patchable = true;
};

// One search: the bills of the ledger's type within the dates that hold the keyword in number, company or
// remark (found through the trigram index when it answers, else with LIKE; see catalogquery.h).
struct BillMatchQuery
{
    std::int64_t ledgerId = 0;
    std::string type;
    std::string dateSql; // conditions on b.bill_date (" AND b.bill_date >= ?"...)
    std::vector<std::string> dateValues;
    std::string keyword; // trimmed, not empty
};

// The matches of `q` as of the snapshot `reader` is in (the caller holds it open across this call and its own
// reads of the rows).
std::shared_ptr<const BillMatchSet> FindBillMatches(const Database& database, Db& reader, const BillMatchQuery& q);

// How searches were answered since the process started: with a kept result as it was, with one brought up to
// date, or by reading every match.
struct BillMatchCounts
{
    std::uint64_t kept = 0, patched = 0, read = 0;
};
BillMatchCounts BillMatchStats();

// The schema step of the change log.
extern const char* const kBillChangesSql;

} // namespace qvs
