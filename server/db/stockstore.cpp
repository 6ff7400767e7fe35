#include "server/db/stockstore.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/json.h"
#include "server/db/db.h"
#include "server/db/settings.h"

namespace qvs {

namespace {

// The change of one line in ten-thousandths, signed by its bill's type.
const char* kSignedUnits = "(CASE b.type WHEN 'in' THEN 1 WHEN 'sr' THEN 1 WHEN 'out' THEN -1 WHEN 'pr' THEN -1 "
                           "ELSE 0 END) * CAST(ROUND(l.qty * 10000) AS INTEGER)";

// A LIKE pattern that matches `text` anywhere, its own % and _ taken literally (ESCAPE '\').
std::string ContainsPattern(std::string_view text)
{
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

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
    w.sql = " WHERE b.ledger_id = ?1 AND l.ledger_id = ?1";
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
    // The sign of each bill of the ledger, held while the lines stream past: joining every line to its bill
    // costs more than the whole grouping.
    std::unordered_map<std::int64_t, int> signOf;
    {
        Stmt st = db.prepare("SELECT id, type FROM bills WHERE ledger_id = ?");
        st.bind(ledgerId);
        while (st.step())
            signOf.emplace(st.i64(0), StockSign(st.text(1)));
    }

    std::string cols;
    int n = 0;
    for (const std::string& k : keys) {
        if (!IsStockGroupKey(k)) // the column names come from the allow-list only
            continue;
        cols += "l." + k + ", ";
        ++n;
    }
    std::string match = "0";
    if (!keyword.empty()) {
        match.clear();
        for (const char* c : { "l.code", "l.name", "l.ext1", "l.ext2", "l.ext3", "l.ext4", "l.ext5" })
            match += (match.empty() ? "" : " OR ") + Like(c, 2);
    }
    Stmt st = db.prepare("SELECT " + cols + "l.bill_id, l.qty, " + match + " FROM bill_lines l WHERE l.ledger_id = ?1");
    st.bindAt(1, ledgerId);
    if (!keyword.empty())
        st.bindAt(2, ContainsPattern(keyword));

    struct Acc
    {
        std::vector<std::string> values;
        std::int64_t units = 0;
        bool matched = false;
    };
    std::vector<Acc> groups;
    std::unordered_map<std::string, size_t> index;
    std::string key;
    while (st.step()) {
        auto sign = signOf.find(st.i64(n));
        if (sign == signOf.end())
            continue; // a line whose bill is not in the ledger
        key.clear();
        for (int c = 0; c < n; ++c) {
            // Each value followed by a NUL and its length, so that no two different value lists make one key.
            const std::string v = st.text(c);
            key += v;
            key += '\0';
            key += std::to_string(v.size());
        }
        auto [it, added] = index.emplace(key, groups.size());
        if (added) {
            Acc g;
            for (int c = 0; c < n; ++c)
                g.values.push_back(st.text(c));
            groups.push_back(std::move(g));
        }
        Acc& g = groups[it->second];
        g.units += sign->second * std::llround(st.f64(n + 1) * double(kQtyUnitsPerOne));
        g.matched = g.matched || st.i64(n + 2) != 0;
    }

    std::vector<Acc*> shown;
    shown.reserve(groups.size());
    for (Acc& g : groups) {
        if (keyword.empty() || g.matched)
            shown.push_back(&g);
    }
    std::sort(shown.begin(), shown.end(), [](const Acc* a, const Acc* b) { return a->values < b->values; });
    StockPage page;
    page.total = std::int64_t(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        page.sumUnits += shown[i]->units;
        if (std::int64_t(i) >= offset && std::int64_t(i) - offset < limit)
            page.rows.push_back(StockGroup { std::move(shown[i]->values), shown[i]->units });
    }
    return page;
}

std::int64_t CountStockLog(Db& db, std::int64_t ledgerId, const StockLogFilter& f)
{
    if (f.type.empty() && f.sdate.empty() && f.edate.empty() && f.keyword.empty()) {
        // Every line of the ledger; its index answers without touching the bills.
        Stmt st = db.prepare("SELECT COUNT(*) FROM bill_lines WHERE ledger_id = ?");
        st.bind(ledgerId);
        return st.step() ? st.i64(0) : 0;
    }
    const LogWhere w = BuildLogWhere(f);
    Stmt st = db.prepare("SELECT COUNT(*) FROM bills b JOIN bill_lines l ON l.bill_id = b.id" + w.sql);
    BindLogWhere(st, ledgerId, w);
    return st.step() ? st.i64(0) : 0;
}

std::vector<StockMove> PageStockLog(
    Db& db, std::int64_t ledgerId, const StockLogFilter& f, std::int64_t offset, std::int64_t limit)
{
    const LogWhere w = BuildLogWhere(f);
    const int lim = int(w.values.size()) + 2;
    Stmt st = db.prepare(std::string("SELECT b.uid, b.bill_no, b.type, b.bill_date, b.company_name, l.code, l.name, "
                                     "l.spec, l.unit, l.ext1, l.ext2, l.ext3, l.ext4, l.ext5, "
                                     "CASE WHEN l.remark <> '' THEN l.remark ELSE b.remark END, ")
        + kSignedUnits + " FROM bills b JOIN bill_lines l ON l.bill_id = b.id" + w.sql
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
        for (int e = 0; e < 5; ++e)
            m.ext[size_t(e)] = st.text(9 + e);
        m.remark = st.text(14);
        m.units = st.i64(15);
        out.push_back(std::move(m));
    }
    return out;
}

StockReadSnapshot::StockReadSnapshot(Db& db)
    : m_db(db)
{
    m_db.exec("BEGIN");
}

StockReadSnapshot::~StockReadSnapshot()
{
    try {
        m_db.exec("COMMIT");
    } catch (...) {
    }
}

} // namespace qvs
