#pragma once
// The stock page's keyword: the groups of the ledger's stock totals (by the grouping keys) that one of whose
// totals holds the keyword in code, name or a custom field, letters without regard to case. The totals are
// kept in memory with their texts folded (see keptrows.h); the groups they make and each group's quantity are
// kept per grouping and brought up to date from the totals a commit changed, so a keyword never asked before
// costs one pass over the texts in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "server/db/stockstore.h"

namespace qvs {

class Db;

// As of the snapshot `reader` is in; `keys` are known grouping keys, `keyword` is not empty.
StockTotals CountStockMatches(
    Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword);
// The slice [offset, offset + limit) of the matching groups, ordered by their keys' texts in turn (bytewise).
std::vector<StockGroup> StockMatchRows(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys,
    const std::string& keyword, std::int64_t offset, std::int64_t limit);

} // namespace qvs
