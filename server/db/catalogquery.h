#pragma once
// The keyword lists the goods and the customers/suppliers share: a picker's ranked matches, a page of matches
// with their count, and one record, each scoped by the ledger. Tables, columns and clauses are the callers'
// constants, never text from a request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qvs {

class Db;
class Stmt;

struct CatalogTable
{
    const char* table;
    const char* columns; // the select list `row` reads
    int columnCount;
    const char* order; // of a page, and of a pick without a keyword; ends in "id" so that it is total
    size_t keywordMax; // a longer keyword matches nothing (and stays clear of LIKE's limits)
    qv::Json (*row)(const Stmt& st);
};

// Up to `limit` records (kPickLimitDefault when not positive, at most kPickLimitMax) matching `match`, ranked
// by `rank` and then the table's order; every record in the table's order when the keyword is empty. In the
// clauses ?2 is the keyword as a LIKE pattern matching anywhere, ?3 the keyword itself, ?4 a prefix pattern.
qv::Json PickRows(Db& db, const CatalogTable& t, const char* match, const char* rank, std::int64_t ledgerId,
    std::string_view keyword, int limit);

// The slice [offset, offset + limit) of the records matching `match` (?2 as above; every record when the
// keyword is empty) in the table's order, and how many match in all, both from one snapshot.
void PageRows(Db& db, const CatalogTable& t, const char* match, std::int64_t ledgerId, std::string_view keyword,
    std::int64_t offset, std::int64_t limit, std::int64_t& total, qv::Json& items);

// The records `ids` of the ledger, in the order of `ids` (ids the ledger has not are left out); the table's
// select list begins with id.
qv::Json RowsById(Db& db, const CatalogTable& t, std::int64_t ledgerId, const std::vector<std::int64_t>& ids);

// The record `id`; nullopt when the ledger has no such record.
std::optional<qv::Json> FindRow(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t id);

} // namespace qvs
