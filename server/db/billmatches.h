#pragma once
// A bill list's keyword search: the bills of one type (within optional date bounds) that hold the keyword in
// number, company or remark, newest first, with their count and sum. The ledger's bills of each type are kept
// in memory with their texts folded (see keptrows.h), so a keyword never asked before costs one pass over the
// texts of its type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvs {

class Db;

struct BillMatchQuery
{
    std::int64_t ledgerId = 0;
    std::string type;
    std::string sdate, edate; // inclusive bounds on the bill date text; empty: none
    std::string keyword; // trimmed, not empty
};

struct BillMatchPage
{
    std::int64_t total = 0; // bills matching
    std::int64_t fen = 0; // their totals summed, in whole fen
    std::vector<std::int64_t> ids; // of the asked slice, by date, then id, both descending
};

// The matches of `q` as of the snapshot `reader` is in (the caller holds it open across this call and its own
// reads of the rows), and the ids of [offset, offset + limit) of them. Letters match without regard to case.
BillMatchPage FindBillMatches(Db& reader, const BillMatchQuery& q, std::int64_t offset, std::int64_t limit);

// Reads the ledger's bills of `type` into memory, as its first search would (the caller holds `reader` in one
// snapshot). The types the lists search, in turn.
void PrepareBillSearch(Db& reader, std::int64_t ledgerId, const std::string& type);
const std::vector<std::string>& BillSearchTypes();

// How the kept bills were had since the process started: a version as it was, one brought up to date from the
// change log, or the ledger's bills read whole.
struct BillMatchCounts
{
    std::uint64_t kept = 0, patched = 0, read = 0;
    size_t liveBytes = 0; // the memory of the kept bills alive anywhere (kept, or held by a request)
};
BillMatchCounts BillMatchStats();

// The schema step of the change log.
extern const char* const kBillChangesSql;

} // namespace qvs
