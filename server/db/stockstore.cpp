/*
 * Reads and writes the ledger's stock grouping setting and answers the stock and movement-log
 * queries. PageStock only chooses between the two kept-group pages of stocksearch.h. The movement
 * log is queried straight from bills joined to bill_lines. BuildLogWhere turns a StockLogFilter
 * into a WHERE clause whose ledger is ?1 and whose other values follow from ?2, and BindLogWhere
 * binds them in that order; PageStockLog numbers its LIMIT and OFFSET after them.
 */
#include "server/db/stockstore.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/json.h"
#include "server/db/db.h"
#include "server/db/settings.h"
#include "server/db/stocksearch.h"

namespace qvs {

namespace {

// The change of one line in ten-thousandths, signed by its bill's type.
const char* kSignedUnits = "(CASE b.type WHEN 'in' THEN 1 WHEN 'sr' THEN 1 WHEN 'out' THEN -1 WHEN 'pr' THEN -1 "
                           "ELSE 0 END) * CAST(ROUND(l.qty * 10000) AS INTEGER)";

// A LIKE pattern that matches `text` anywhere, its own % and _ taken literally (ESCAPE '\').
std::string ContainsPattern(std::string_view text)
{
    // Each %, _ or backslash gets a backslash in front of it and the whole is wrapped in %, so
    // "5%_a" becomes "%5\%\_a%".
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

// Every column tested with the same parameter number shares one bound value, so the keyword is
// bound once however many columns are searched.
std::string Like(const char* column, int param)
{
    return std::string(column) + " LIKE ?" + std::to_string(param) + " ESCAPE '\\'";
}

// The WHERE clause of the movement log after the ledger (?1) and its values from ?2 on.
struct LogWhere
{
    std::string sql;
    std::vector<std::string> values;
};

LogWhere BuildLogWhere(const StockLogFilter& f)
{
    LogWhere w;
    // The lines are reached through their bills ("+": not through the ledger's (ledger, goods) index, which holds
    // every line of the ledger), and the bills in the page's date order from theirs.
    w.sql = " WHERE b.ledger_id = ?1 AND +l.ledger_id = ?1";
    // Returns the placeholder number of the value just added. The first value is ?2 because ?1 is
    // the ledger: with a type and a keyword set, the type is ?2 and the pattern ?3.
    auto next = [&w](std::string value) {
        w.values.push_back(std::move(value));
        return int(w.values.size()) + 1;
    };
    if (!f.type.empty())
        w.sql += " AND b.type = ?" + std::to_string(next(f.type));
    if (!f.sdate.empty())
        w.sql += " AND b.bill_date >= ?" + std::to_string(next(f.sdate));
    if (!f.edate.empty())
        w.sql += " AND b.bill_date <= ?" + std::to_string(next(f.edate));
    // One bound pattern is tested against seven bill and line columns, and a line is kept when any
    // of them holds it.
    if (!f.keyword.empty()) {
        const int k = next(ContainsPattern(f.keyword));
        w.sql += " AND (" + Like("b.bill_no", k) + " OR " + Like("b.company_name", k) + " OR " + Like("l.code", k)
            + " OR " + Like("l.name", k) + " OR " + Like("l.spec", k) + " OR " + Like("l.remark", k) + " OR "
            + Like("b.remark", k) + ")";
    }
    return w;
}

void BindLogWhere(Stmt& st, std::int64_t ledgerId, const LogWhere& w)
{
    st.bindAt(1, ledgerId);
    for (size_t i = 0; i < w.values.size(); ++i)
        st.bindAt(int(i) + 2, w.values[i]);
}

} // namespace

const std::vector<std::string>& StockGroupKeyList()
{
    static const std::vector<std::string> keys
        = { "code", "name", "spec", "unit", "ext1", "ext2", "ext3", "ext4", "ext5" };
    return keys;
}

bool IsStockGroupKey(std::string_view key)
{
    const auto& keys = StockGroupKeyList();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> DefaultStockGroup()
{
    return { "code", "name", "spec", "unit" };
}

std::vector<std::string> ReadStockGroup(Db& db, std::int64_t ledgerId)
{
    std::vector<std::string> keys;
    qv::Json stored;
    // A missing or unparseable setting, a non-array, non-string entries and unknown keys are all
    // skipped. Repeats keep their first place, so ["name","x","name","unit"] gives name, unit.
    if (qv::ParseJson(GetLedgerSetting(db, ledgerId, kStockGroupSettingKey), stored) && stored.is_array()) {
        for (const qv::Json& k : stored) {
            if (!k.is_string())
                continue;
            const std::string key = k.get<std::string>();
            if (IsStockGroupKey(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    return keys.empty() ? DefaultStockGroup() : keys;
}

void SaveStockGroup(Db& writer, std::int64_t ledgerId, const std::vector<std::string>& keys)
{
    qv::Json arr = qv::Json::array();
    for (const std::string& k : keys)
        arr.push_back(k);
    // The keys are stored as given, without being checked; ReadStockGroup drops any unknown ones
    // when it reads them back.
    SetLedgerSetting(writer, ledgerId, kStockGroupSettingKey, qv::DumpJson(arr));
}

int StockSign(std::string_view billType)
{
    if (billType == "in" || billType == "sr")
        return 1;
    if (billType == "out" || billType == "pr")
        return -1;
    return 0;
}

StockPage PageStock(Db& db, std::int64_t ledgerId, const std::vector<std::string>& keys, const std::string& keyword,
    std::int64_t offset, std::int64_t limit)
{
    if (!keyword.empty())
        return StockMatchPage(db, ledgerId, keys, keyword, offset, limit);
    return StockGroupsPage(db, ledgerId, keys, offset, limit);
}

std::int64_t CountStockLog(Db& db, std::int64_t ledgerId, const StockLogFilter& f)
{
    if (f.keyword.empty()) {
        // Lines per type and day are kept with the bills: a few hundred rows answer for any number of lines.
        std::string sql = "SELECT COALESCE(SUM(lines), 0) FROM agg_bill_day WHERE ledger_id = ?1";
        std::vector<std::string> values;
        for (auto [value, clause] : { std::pair { &f.type, " AND type = ?" }, { &f.sdate, " AND bill_date >= ?" },
                 { &f.edate, " AND bill_date <= ?" } }) {
            if (value->empty())
                continue;
            values.push_back(*value);
            // After each push, the value's placeholder number is its count plus one, so the first
            // value is ?2, just after the ledger.
            sql += clause + std::to_string(values.size() + 1);
        }
        Stmt st = db.prepare(sql);
        st.bindAt(1, ledgerId);
        for (size_t i = 0; i < values.size(); ++i)
            st.bindAt(int(i) + 2, values[i]);
        return st.step() ? st.i64(0) : 0;
    }
    const LogWhere w = BuildLogWhere(f);
    // CROSS JOIN keeps bills as SQLite's outer loop, which the WHERE clause's comment depends on.
    Stmt st = db.prepare("SELECT COUNT(*) FROM bills b CROSS JOIN bill_lines l ON l.bill_id = b.id" + w.sql);
    BindLogWhere(st, ledgerId, w);
    return st.step() ? st.i64(0) : 0;
}

std::vector<StockMove> PageStockLog(
    Db& db, std::int64_t ledgerId, const StockLogFilter& f, std::int64_t offset, std::int64_t limit)
{
    const LogWhere w = BuildLogWhere(f);
    // LIMIT and OFFSET are numbered after the filter values. With no filter lim is 2, giving LIMIT
    // ?2 OFFSET ?3; with a type and a keyword it gives LIMIT ?4 OFFSET ?5.
    const int lim = int(w.values.size()) + 2;
    Stmt st = db.prepare(std::string("SELECT b.uid, b.bill_no, b.type, b.bill_date, b.company_name, l.code, l.name, "
                                     "l.spec, l.unit, l.ext1, l.ext2, l.ext3, l.ext4, l.ext5, "
                                     "CASE WHEN l.remark <> '' THEN l.remark ELSE b.remark END, ")
        + kSignedUnits + " FROM bills b CROSS JOIN bill_lines l ON l.bill_id = b.id" + w.sql
        + " ORDER BY b.bill_date DESC, b.id DESC, l.line_no, l.id LIMIT ?" + std::to_string(lim) + " OFFSET ?"
        + std::to_string(lim + 1));
    BindLogWhere(st, ledgerId, w);
    st.bindAt(lim, limit).bindAt(lim + 1, offset);
    std::vector<StockMove> out;
    while (st.step()) {
        StockMove m;
        m.billUid = st.text(0);
        m.billNo = st.text(1);
        m.billType = st.text(2);
        m.billDate = st.text(3);
        m.companyName = st.text(4);
        m.code = st.text(5);
        m.name = st.text(6);
        m.spec = st.text(7);
        m.unit = st.text(8);
        // ext1 to ext5 are columns 9 to 13, so the remark chosen in SQL is column 14 and the
        // signed units are column 15.
        for (int e = 0; e < 5; ++e)
            m.ext[size_t(e)] = st.text(9 + e);
        m.remark = st.text(14);
        // The units are signed ten-thousandths: a quantity of 1.25 on an "out" bill reads -12500,
        // and any other bill type gives 0.
        m.units = st.i64(15);
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace qvs
