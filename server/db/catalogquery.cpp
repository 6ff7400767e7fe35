#include "server/db/catalogquery.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

qv::Json PickRows(Db& db, const CatalogTable& t, std::int64_t ledgerId, int limit)
{
    qv::Json items = qv::Json::array();
    limit = limit <= 0 ? kPickLimitDefault : std::min(limit, kPickLimitMax);
    Stmt st = db.prepare(
        std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE ledger_id = ? ORDER BY " + t.order + " LIMIT ?");
    st.bind(ledgerId, limit);
    while (st.step())
        items.push_back(t.row(st));
    return items;
}

void PageRows(Db& db, const CatalogTable& t, std::int64_t ledgerId, std::int64_t offset, std::int64_t limit,
    std::int64_t& total, qv::Json& items)
{
    items = qv::Json::array();
    // The ledger's count is kept with the records (the table's name is its kind), so a page reads only its own
    // rows.
    ReadSnapshot snapshot(db);
    Stmt count = db.prepare("SELECT n FROM agg_catalog WHERE ledger_id = ? AND kind = ?");
    count.bind(ledgerId, t.table);
    total = count.step() ? count.i64(0) : 0;
    Stmt st = db.prepare(std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE ledger_id = ?1 ORDER BY "
        + t.order + " LIMIT ?2 OFFSET ?3");
    st.bind(ledgerId, limit, offset);
    while (st.step())
        items.push_back(t.row(st));
}

std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

qv::Json RowsById(Db& db, const CatalogTable& t, std::int64_t ledgerId, const std::vector<std::int64_t>& ids)
{
    qv::Json items = qv::Json::array();
    if (ids.empty())
        return items;
    std::string in;
    for (size_t k = 0; k < ids.size(); ++k)
        in += k ? ",?" : "?";
    // Each row by its id: without planner statistics a longer list would have the ledger's whole range of an
    // index walked instead, so the ledger is only checked on the rows found ("+" keeps it from an index).
    Stmt st = db.prepare(
        std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE +ledger_id = ? AND id IN (" + in + ")");
    int i = 0;
    st.bindAt(++i, ledgerId);
    for (std::int64_t id : ids)
        st.bindAt(++i, id);
    std::unordered_map<std::int64_t, qv::Json> byId;
    while (st.step())
        byId.emplace(st.i64(0), t.row(st));
    for (std::int64_t id : ids) {
        auto it = byId.find(id);
        if (it != byId.end())
            items.push_back(std::move(it->second));
    }
    return items;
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
