#include "server/db/catalogquery.h"

#include <algorithm>
#include <string>

#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

namespace {

// The match clause: ?2 is the LIKE pattern, ?9 the index query when the trigram index answers.
struct KeywordMatch
{
    std::string sql;
    std::string like;
    std::string fts; // "" when the index is not used
};

KeywordMatch MatchFor(
    Db& db, const CatalogTable& t, const char* match, const char* ftsColumns, std::string_view keyword)
{
    if (t.fts && ftsColumns) {
        std::string q = TrigramQuery(db, t.fts, ftsColumns, keyword);
        if (!q.empty())
            return { std::string("id IN (SELECT rowid FROM ") + t.fts + " WHERE " + t.fts + " MATCH ?9)",
                LikeContains(keyword), std::move(q) };
    }
    return { match, LikeContains(keyword), {} };
}

void BindFts(Stmt& st, const KeywordMatch& m)
{
    if (!m.fts.empty())
        st.bindAt(9, m.fts);
}

// An FTS5 string: the text in double quotes, its own quotes doubled.
std::string Quoted(std::string_view text)
{
    std::string q = "\"";
    for (char c : text) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + '"';
}

// Most trigrams a two-character keyword may expand to before reading the rows is the cheaper way.
constexpr int kMaxPrefixTerms = 400;

// Whether walking the table's order for the first `limit` of the index's matches reads fewer rows than
// looking every match up: they must be many. Only for keywords without ASCII letters, which LIKE and NOCASE
// compare byte for byte, so that the records the rank may put first are a prefix range of their indexes.
bool WalkPays(
    Db& db, const CatalogTable& t, std::int64_t ledgerId, std::string_view keyword, const std::string& fts, int limit)
{
    if (std::any_of(keyword.begin(), keyword.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
        return false;
    Stmt rows = db.prepare("SELECT n FROM agg_catalog WHERE ledger_id = ? AND kind = ?");
    rows.bind(ledgerId, t.table);
    const std::int64_t n = rows.step() ? rows.i64(0) : 0;
    Stmt matches = db.prepare(std::string("SELECT COUNT(*) FROM ") + t.fts + " WHERE " + t.fts + " MATCH ?");
    matches.bind(fts);
    const std::int64_t k = matches.step() ? matches.i64(0) : 0;
    // Walking reads about limit * n / k entries of the order's index, looking up reads k rows.
    return k * k >= std::int64_t(4) * limit * n;
}

} // namespace

std::string TrigramQuery(Db& db, const char* fts, const char* columns, std::string_view keyword)
{
    const std::string head = std::string("{") + columns + "} : ";
    const size_t chars = Utf8Chars(keyword);
    if (chars >= 3)
        return head + Quoted(keyword);
    if (chars != 2)
        return {};
    // The index folds ASCII letters to lower case; its terms sort bytewise.
    std::string low(keyword);
    std::transform(low.begin(), low.end(), low.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    Stmt st = db.prepare(std::string("SELECT term FROM ") + fts + "_terms WHERE term >= ? AND term < ? LIMIT ?");
    st.bind(low, low + "\xf4\x8f\xbf\xbf", kMaxPrefixTerms + 1);
    std::string terms;
    int n = 0;
    while (st.step()) {
        if (++n > kMaxPrefixTerms)
            return {};
        terms += (terms.empty() ? "" : " OR ") + Quoted(st.text(0));
    }
    if (terms.empty()) // a trigram no text can hold: matches nothing
        return head + Quoted(std::string(3, kTrigramEnd));
    return head + "(" + terms + ")";
}

qv::Json PickRows(Db& db, const CatalogTable& t, const char* match, const char* rank, std::int64_t ledgerId,
    std::string_view keyword, int limit, const char* ftsColumns, const PickWalk* walk)
{
    qv::Json items = qv::Json::array();
    limit = limit <= 0 ? kPickLimitDefault : std::min(limit, kPickLimitMax);
    if (Utf8Chars(keyword) > t.keywordMax)
        return items;
    const std::string select = std::string("SELECT ") + t.columns + " FROM " + t.table;
    if (keyword.empty()) {
        Stmt st = db.prepare(select + " WHERE ledger_id = ? ORDER BY " + t.order + " LIMIT ?");
        st.bind(ledgerId, limit);
        while (st.step())
            items.push_back(t.row(st));
        return items;
    }
    const KeywordMatch m = MatchFor(db, t, match, ftsColumns, keyword);
    if (walk && !m.fts.empty() && WalkPays(db, t, ledgerId, keyword, m.fts, limit)) {
        // Among many matches the answer lies in the first ones in the table's order and the first by rank of
        // those whose leading column begins with the keyword: only these are ranked and read whole.
        std::string first = std::string("SELECT id FROM (SELECT id FROM ") + t.table + " INDEXED BY " + walk->orderIndex
            + " WHERE ledger_id = ?1 AND id IN m ORDER BY " + t.order + " LIMIT ?5)";
        for (const PickWalk::Leading& l : walk->leading)
            first += std::string(" UNION SELECT id FROM (SELECT id FROM ") + t.table + " INDEXED BY " + l.index
                + " WHERE ledger_id = ?1 AND " + l.column + " >= ?6 AND " + l.column + " < ?7 ORDER BY " + rank + ", "
                + t.order + " LIMIT ?5)";
        Stmt st = db.prepare(std::string("WITH m(id) AS MATERIALIZED (SELECT rowid FROM ") + t.fts + " WHERE " + t.fts
            + " MATCH ?9) " + select + " WHERE +ledger_id = ?1 AND id IN (" + first + ") ORDER BY " + rank + ", "
            + t.order + " LIMIT ?5");
        st.bind(ledgerId, m.like, keyword, LikePrefix(keyword), limit, keyword, std::string(keyword) + "\xff");
        BindFts(st, m);
        while (st.step())
            items.push_back(t.row(st));
        return items;
    }
    Stmt st = db.prepare(
        select + " WHERE ledger_id = ?1 AND " + m.sql + " ORDER BY " + rank + ", " + t.order + " LIMIT ?5");
    st.bind(ledgerId, m.like, keyword, LikePrefix(keyword), limit);
    BindFts(st, m);
    while (st.step())
        items.push_back(t.row(st));
    return items;
}

void PageRows(Db& db, const CatalogTable& t, const char* match, std::int64_t ledgerId, std::string_view keyword,
    std::int64_t offset, std::int64_t limit, std::int64_t& total, qv::Json& items, const char* ftsColumns)
{
    total = 0;
    items = qv::Json::array();
    if (Utf8Chars(keyword) > t.keywordMax)
        return;
    std::string where = std::string(" FROM ") + t.table + " WHERE ledger_id = ?1";
    if (keyword.empty()) {
        // The ledger's count is kept with the records (the table's name is its kind), so a page reads only its
        // own rows.
        ReadSnapshot snapshot(db);
        Stmt count = db.prepare("SELECT n FROM agg_catalog WHERE ledger_id = ? AND kind = ?");
        count.bind(ledgerId, t.table);
        total = count.step() ? count.i64(0) : 0;
        Stmt st
            = db.prepare(std::string("SELECT ") + t.columns + where + " ORDER BY " + t.order + " LIMIT ?2 OFFSET ?3");
        st.bind(ledgerId, limit, offset);
        while (st.step())
            items.push_back(t.row(st));
        return;
    }
    const KeywordMatch m = MatchFor(db, t, match, ftsColumns, keyword);
    where += " AND " + m.sql;
    const std::string& pattern = m.like;
    // The count rides in the page's own statement, so both come from one snapshot of the table.
    {
        Stmt st = db.prepare(std::string("SELECT ") + t.columns + ", (SELECT COUNT(*)" + where + ")" + where
            + " ORDER BY " + t.order + " LIMIT ?3 OFFSET ?4");
        st.bindAt(1, ledgerId).bindAt(2, pattern).bindAt(3, limit).bindAt(4, offset);
        BindFts(st, m);
        while (st.step()) {
            total = st.i64(t.columnCount);
            items.push_back(t.row(st));
        }
    }
    if (items.empty()) {
        Stmt st = db.prepare("SELECT COUNT(*)" + where);
        st.bind(ledgerId, pattern);
        BindFts(st, m);
        total = st.step() ? st.i64(0) : 0;
    }
}

std::optional<qv::Json> FindRow(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t id)
{
    Stmt st = db.prepare(std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE id = ? AND ledger_id = ?");
    st.bind(id, ledgerId);
    if (!st.step())
        return std::nullopt;
    return t.row(st);
}

} // namespace qvs
