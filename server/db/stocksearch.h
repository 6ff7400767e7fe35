#pragma once
// The stock page: the groups of the ledger's stock totals by the grouping keys, with a keyword those one of whose
// totals holds it in code, name or a custom field, letters without regard to case. The totals are kept in memory
// with their texts folded (see keptrows.h); the groups they make and each group's quantity are kept per grouping
// and brought up to date from the totals a commit changed, so a page costs the rows it shows and a keyword never
// asked before one pass over the texts in memory. Nothing of the groups is written per save.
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

// The page without a keyword, from the same kept groups: every group of the ledger's totals under `keys`, how many
// and their whole quantity, and the slice [offset, offset + limit) in the same order.
StockPage StockGroupsPage(
    Db& reader, std::int64_t ledgerId, const std::vector<std::string>& keys, std::int64_t offset, std::int64_t limit);

// Reads the ledger's totals into memory and sums them under its grouping, as its first search would (the
// caller holds `reader` in one snapshot).
void PrepareStockSearch(Db& reader, std::int64_t ledgerId);

// How the stock totals kept for search were had, and their memory.
KeptRowCounts KeptStockStats();

} // namespace qvs
