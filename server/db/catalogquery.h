#pragma once
// The lists the goods and the customers/suppliers share: every record in order, a page with the count, the
// records a keyword search found, and one record, each scoped by the ledger. Tables and columns are the callers'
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
    qv::Json (*row)(const Stmt& st);
};

// Up to `limit` records (kPickLimitDefault when not positive, at most kPickLimitMax) in the table's order: the
// picker's list before a keyword is typed.
qv::Json PickRows(Db& db, const CatalogTable& t, std::int64_t ledgerId, int limit);

// The slice [offset, offset + limit) of every record in the table's order, and how many there are, both from one
// snapshot.
void PageRows(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t offset, std::int64_t limit,
    std::int64_t& total, qv::Json& items);

// ASCII letters in lower case, the rest as it is: how NOCASE and LIKE compare a code or a name.
std::string AsciiLower(std::string_view s);

// The records `ids` of the ledger, in the order of `ids` (ids the ledger has not are left out); the table's
// select list begins with id.
qv::Json RowsById(Db& db, const CatalogTable& t, std::int64_t ledgerId, const std::vector<std::int64_t>& ids);

// The record `id`; nullopt when the ledger has no such record.
std::optional<qv::Json> FindRow(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t id);

} // namespace qvs
