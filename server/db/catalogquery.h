#pragma once
// The keyword lists the goods and the customers/suppliers share: a picker's ranked matches, a page of matches
// with their count, and one record, each scoped by the ledger. Tables, columns and clauses are the callers'
// constants, never text from a request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    const char* fts = nullptr; // its trigram index, when it has one
};

// The trigram indexes (goods_fts, bills_fts) hold every text with kTrigramEnd appended, so that every
// occurrence of a keyword is followed by at least one character: a keyword of two characters is any trigram
// that starts with it (from the index's term list, <index>_terms). One character reads the rows.
inline constexpr char kTrigramEnd = '\x01';

// The FTS5 query that finds `keyword` anywhere in `columns` ("code name spec") of the trigram index `fts`,
// exactly as LIKE '%..%' does: three characters or more as a phrase of their trigrams, two as any trigram that
// starts with them. "" when the index cannot answer it (one character, or two that start too many trigrams).
std::string TrigramQuery(Db& db, const char* fts, const char* columns, std::string_view keyword);

// Up to `limit` records (kPickLimitDefault when not positive, at most kPickLimitMax) matching `match`, ranked
// by `rank` and then the table's order; every record in the table's order when the keyword is empty. In the
// clauses ?2 is the keyword as a LIKE pattern matching anywhere, ?3 the keyword itself, ?4 a prefix pattern.
// `ftsColumns` (may be null): the columns of t.fts that `match` reads, which answer a long enough keyword.
// How a pick with many index matches reads only the first of them: `orderIndex` walks the table's order, and
// every record that the rank may put ahead of a plain match has one of the `leading` columns beginning with
// the keyword (their indexes start with ledger_id; one that holds every column the rank reads ranks its range
// without reading the rows).
struct PickWalk
{
    const char* orderIndex;
    struct Leading
    {
        const char* column;
        const char* index;
    } leading[2];
};

qv::Json PickRows(Db& db, const CatalogTable& t, const char* match, const char* rank, std::int64_t ledgerId,
    std::string_view keyword, int limit, const char* ftsColumns = nullptr, const PickWalk* walk = nullptr);

// The slice [offset, offset + limit) of the records matching `match` (?2 as above; every record when the
// keyword is empty) in the table's order, and how many match in all, both from one snapshot.
void PageRows(Db& db, const CatalogTable& t, const char* match, std::int64_t ledgerId, std::string_view keyword,
    std::int64_t offset, std::int64_t limit, std::int64_t& total, qv::Json& items, const char* ftsColumns = nullptr);

// The record `id`; nullopt when the ledger has no such record.
std::optional<qv::Json> FindRow(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t id);

} // namespace qvs
