#pragma once
// The stock page's keyword: the groups of the ledger's stock totals (by the grouping keys) that one of whose
// totals holds the keyword in code, name or a custom field, letters without regard to case. The totals are
// kept in memory with their texts folded (see keptrows.h); the groups they make and each group's quantity are
// kept per grouping and brought up to date from the totals a commit changed, so a keyword never asked before
// costs one pass over the texts in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/db/keptcounts.h"
#include "server/db/stockstore.h"

namespace qvs {

class Db;

// As of the snapshot `reader` is in; `keys` are known grouping keys, `keyword` is not empty: how many groups
// match and their whole quantity, and the slice [offset, offset + limit) of them, ordered by their keys' texts in
// turn (bytewise).
StockPage StockMatchPage(Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys,
    const std::string& keyword, std::int64_t offset, std::int64_t limit);

// Reads the ledger's totals into memory and sums them under its grouping, as its first search would (the
// caller holds `reader` in one snapshot).
void PrepareStockSearch(Db& reader, std::int64_t ledgerId);

// How the stock totals kept for search were had, and their memory.
KeptRowCounts KeptStockStats();

} // namespace qvs
