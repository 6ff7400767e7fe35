#include "server/db/billmatches.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "server/db/catalogquery.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

// The log keeps the last 20000 changes: enough for any search asked again within thousands of saves.
// clang-format off
#define QV_LOG_CHANGE(ledger, id)                                                                                      \
    "INSERT INTO bill_changes (ledger_id, bill_id) VALUES (" ledger ", " id ");\n"
#define QV_TRIM_CHANGES "DELETE FROM bill_changes WHERE seq <= (SELECT MAX(seq) FROM bill_changes) - 20000;\n"
const char* const kBillChangesSql = R"SQL(
CREATE TABLE bill_changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    ledger_id INTEGER NOT NULL,
    bill_id INTEGER NOT NULL
);
CREATE TRIGGER bill_changes_ins AFTER INSERT ON bills BEGIN
)SQL" QV_LOG_CHANGE("NEW.ledger_id", "NEW.id") QV_TRIM_CHANGES R"SQL(END;
CREATE TRIGGER bill_changes_del AFTER DELETE ON bills BEGIN
)SQL" QV_LOG_CHANGE("OLD.ledger_id", "OLD.id") QV_TRIM_CHANGES R"SQL(END;
CREATE TRIGGER bill_changes_upd AFTER UPDATE OF id, ledger_id, type, bill_no, bill_date, company_name, remark, total
ON bills
WHEN OLD.id IS NOT NEW.id OR OLD.ledger_id IS NOT NEW.ledger_id OR OLD.type IS NOT NEW.type
    OR OLD.bill_no IS NOT NEW.bill_no OR OLD.bill_date IS NOT NEW.bill_date OR OLD.company_name IS NOT NEW.company_name
    OR OLD.remark IS NOT NEW.remark OR OLD.total IS NOT NEW.total
BEGIN
)SQL" QV_LOG_CHANGE("OLD.ledger_id", "OLD.id") QV_LOG_CHANGE("NEW.ledger_id", "NEW.id") QV_TRIM_CHANGES R"SQL(END;
)SQL";
// clang-format on

namespace {

// Most changed bills of a ledger, and runs of close ids among them (each run is one more read), a kept result
// is brought up to date with; past that, every match is read again. Ids at most kRangeGap apart make one run.
constexpr size_t kMaxChanged = 1024;
constexpr size_t kMaxRuns = 64;
constexpr std::int64_t kRangeGap = 16;
// Kept searches, versions of one search (a snapshot begun before the newest commit needs an older one: one per
// concurrent search of it is plenty), and rows in all (24 bytes each).
constexpr size_t kMaxKeys = 256;
constexpr size_t kMaxVersions = 16;
constexpr size_t kMaxRows = 2'000'000;

// "yyyy-MM-dd" as yyyymmdd; -1 for any other text.
std::int32_t DayOf(const std::string& s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return -1;
    std::int32_t v = 0;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool Before(const BillMatch& a, const BillMatch& b)
{
    return a.day != b.day ? a.day > b.day : a.id > b.id;
}

// A result exact at every log number from `from` to `to` (its ledger changed nothing in between).
struct Version
{
    std::int64_t from = -1, to = -1;
    std::shared_ptr<const BillMatchSet> set;
};

class MatchCache
{
public:
    // The newest kept version of `key` that is not newer than `seq`.
    Version find(const std::string& key, std::int64_t seq)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return {};
        it->second.used = ++m_clock;
        Version best;
        for (const Version& v : it->second.versions)
            if (v.from <= seq && v.from > best.from)
                best = v;
        return best;
    }

    // Keeps `v`; a version of the same result only grows to its later number.
    void store(const std::string& key, const Version& v)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& e = m_entries[key];
        e.used = ++m_clock;
        for (Version& kept : e.versions) {
            if (kept.set == v.set || kept.from == v.from) {
                if (kept.set == v.set)
                    kept.to = std::max(kept.to, v.to);
                return;
            }
        }
        e.versions.push_back(v);
        m_rows += v.set->rows.size();
        auto dropOldest = [this](Entry& from) {
            auto oldest = std::min_element(from.versions.begin(), from.versions.end(),
                [](const Version& a, const Version& b) { return a.from < b.from; });
            m_rows -= oldest->set->rows.size();
            from.versions.erase(oldest);
        };
        if (e.versions.size() > kMaxVersions)
            dropOldest(e);
        while (m_entries.size() > kMaxKeys || m_rows > kMaxRows) {
            auto lru = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->first != key && (lru == m_entries.end() || it->second.used < lru->second.used))
                    lru = it;
            if (lru != m_entries.end()) {
                for (const Version& gone : lru->second.versions)
                    m_rows -= gone.set->rows.size();
                m_entries.erase(lru);
            } else if (e.versions.size() > 1) {
                dropOldest(e);
            } else {
                break;
            }
        }
    }

private:
    struct Entry
    {
        std::vector<Version> versions;
        std::uint64_t used = 0;
    };
    std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    size_t m_rows = 0;
    std::unordered_map<std::string, Entry> m_entries;
};

MatchCache& Cache()
{
    static MatchCache cache;
    return cache;
}

std::atomic<std::uint64_t> g_kept { 0 }, g_patched { 0 }, g_read { 0 };

constexpr const char* kFen = "CAST(ROUND(b.total * 100) AS INTEGER)";

// Conditions after ledger and type that select the matches, and their values.
struct Clauses
{
    std::string sql;
    std::vector<std::string> values;
    bool byIndex = false; // the keyword through the trigram index (else LIKE)
};

Clauses Like(const BillMatchQuery& q)
{
    Clauses c { q.dateSql
            + " AND (b.bill_no LIKE ? ESCAPE '\\' OR b.company_name LIKE ? ESCAPE '\\' OR b.remark LIKE ? ESCAPE '\\')",
        q.dateValues };
    const std::string p = LikeContains(q.keyword);
    c.values.insert(c.values.end(), { p, p, p });
    return c;
}

// Every match at once: through the index when it answers.
Clauses All(Db& db, const BillMatchQuery& q)
{
    std::string match = TrigramQuery(db, "bills_fts", "bill_no company_name remark", q.keyword);
    if (match.empty())
        return Like(q);
    Clauses c { q.dateSql + " AND b.id IN (SELECT rowid FROM bills_fts WHERE bills_fts MATCH ?)", q.dateValues, true };
    c.values.push_back(std::move(match));
    return c;
}

// The same for the bills whose ids run from ?1 to ?2 (`all` after them).
Clauses InRange(const BillMatchQuery& q, const Clauses& all)
{
    if (!all.byIndex)
        return all;
    Clauses c = all;
    c.sql
        = q.dateSql + " AND b.id IN (SELECT rowid FROM bills_fts WHERE bills_fts MATCH ? AND rowid BETWEEN ?1 AND ?2)";
    return c;
}

// True when no character of `keyword` has a case (CJK, kana, digits, punctuation): the index (which folds
// every letter) and LIKE (which folds ASCII letters) then find the same bills, so either may answer.
bool Caseless(std::string_view keyword)
{
    static const std::pair<char32_t, char32_t> kRanges[]
        = { { 0x2000, 0x206F }, { 0x2E80, 0x2FDF }, { 0x3000, 0x30FF }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF },
              { 0xF900, 0xFAFF }, { 0xFF01, 0xFF20 }, { 0xFF3B, 0xFF40 }, { 0xFF5B, 0xFF65 } };
    for (size_t i = 0; i < keyword.size();) {
        const unsigned char c = static_cast<unsigned char>(keyword[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
                return false;
            ++i;
            continue;
        }
        // Only three-byte sequences lie in the ranges.
        if ((c & 0xF0) != 0xE0 || i + 2 >= keyword.size() || (keyword[i + 1] & 0xC0) != 0x80
            || (keyword[i + 2] & 0xC0) != 0x80)
            return false;
        const char32_t cp
            = char32_t(c & 0x0F) << 12 | char32_t(keyword[i + 1] & 0x3F) << 6 | char32_t(keyword[i + 2] & 0x3F);
        if (std::none_of(std::begin(kRanges), std::end(kRanges),
                [cp](const auto& r) { return cp >= r.first && cp <= r.second; }))
            return false;
        i += 3;
    }
    return true;
}

BillMatchSet ReadAll(Db& db, const BillMatchQuery& q, const Clauses& all)
{
    // With the matches from the keyword index the bills are looked up by their ids: "+" keeps SQLite from
    // walking every bill of the type in an index instead.
    Stmt st = db.prepare(std::string("SELECT b.id, b.bill_date, ") + kFen + " FROM bills b WHERE "
        + (all.byIndex ? "+b.ledger_id = ? AND +b.type = ?" : "b.ledger_id = ? AND b.type = ?") + all.sql
        + " ORDER BY b.bill_date DESC, b.id DESC");
    int i = 0;
    st.bindAt(++i, q.ledgerId);
    st.bindAt(++i, q.type);
    for (const std::string& v : all.values)
        st.bindAt(++i, v);
    BillMatchSet set;
    while (st.step()) {
        const BillMatch m { DayOf(st.text(1)), st.i64(0), st.i64(2) };
        set.patchable = set.patchable && m.day >= 0;
        set.fen += m.fen;
        set.rows.push_back(m);
    }
    return set;
}

// The first and last id of each run of close ids in `sorted`.
std::vector<std::pair<std::int64_t, std::int64_t>> Runs(const std::vector<std::int64_t>& sorted)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t id : sorted) {
        if (!runs.empty() && id - runs.back().second <= kRangeGap)
            runs.back().second = id;
        else
            runs.emplace_back(id, id);
    }
    return runs;
}

// `base` with the bills `changed` (sorted ids, in `runs`) checked again; null when one of them cannot be placed.
std::shared_ptr<const BillMatchSet> Patch(Db& db, const BillMatchQuery& q, const Clauses& range,
    const BillMatchSet& base, const std::vector<std::int64_t>& changed,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    std::vector<BillMatch> added;
    Stmt st = db.prepare(std::string("SELECT b.id, b.bill_date, ") + kFen
        + " FROM bills b WHERE b.id BETWEEN ?1 AND ?2 AND b.ledger_id = ?3 AND b.type = ?4" + range.sql);
    // Ids close together (the bills of the latest saves) are checked by one read of their range.
    for (const auto& [first, last] : runs) {
        int i = 0;
        st.bindAt(++i, first);
        st.bindAt(++i, last);
        st.bindAt(++i, q.ledgerId);
        st.bindAt(++i, q.type);
        for (const std::string& v : range.values)
            st.bindAt(++i, v);
        while (st.step()) {
            const BillMatch m { DayOf(st.text(1)), st.i64(0), st.i64(2) };
            if (!std::binary_search(changed.begin(), changed.end(), m.id))
                continue;
            if (m.day < 0)
                return nullptr;
            added.push_back(m);
        }
        st.reset();
    }
    std::sort(added.begin(), added.end(), Before);
    auto set = std::make_shared<BillMatchSet>();
    set->fen = base.fen;
    std::vector<BillMatch> kept;
    kept.reserve(base.rows.size());
    for (const BillMatch& m : base.rows) {
        if (std::binary_search(changed.begin(), changed.end(), m.id))
            set->fen -= m.fen;
        else
            kept.push_back(m);
    }
    for (const BillMatch& m : added)
        set->fen += m.fen;
    set->rows.reserve(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(set->rows), Before);
    return set;
}

} // namespace

std::shared_ptr<const BillMatchSet> FindBillMatches(const Database& database, Db& reader, const BillMatchQuery& q)
{
    // The log's range in this snapshot: a kept result as of `top` is this snapshot's; one as of an earlier number
    // can be brought up to date while the log still holds every change after it.
    std::int64_t top = 0, bottom = 1;
    {
        Stmt st = reader.prepare(
            "SELECT COALESCE((SELECT MAX(seq) FROM bill_changes), 0), (SELECT MIN(seq) FROM bill_changes)");
        if (st.step()) {
            top = st.i64(0);
            bottom = st.isNull(1) ? top + 1 : st.i64(1);
        }
    }
    // A keyword with letters: index and LIKE may fold them differently, so a result of one is never brought up to
    // date with the other, and which one answers is known before the kept results are looked at. A caseless
    // keyword is checked with LIKE, without listing the index's terms (a two-character keyword's can be many).
    const bool caseless = Caseless(q.keyword);
    std::optional<Clauses> all;
    if (!caseless)
        all = All(reader, q);
    std::string key = std::to_string(database.instance()) + '\n' + std::to_string(q.ledgerId) + '\n' + q.type + '\n'
        + (caseless            ? "c"
                : all->byIndex ? "i"
                               : "l")
        + q.dateSql;
    for (const std::string& v : q.dateValues)
        key += '\n' + v;
    key += '\n' + q.keyword;
    const Version base = Cache().find(key, top);
    if (base.set && top <= base.to) {
        ++g_kept;
        return base.set;
    }
    if (base.set && base.set->patchable && base.to >= bottom - 1) {
        Stmt st = reader.prepare("SELECT DISTINCT bill_id FROM bill_changes WHERE seq > ? AND ledger_id = ? LIMIT ?");
        st.bind(base.to, q.ledgerId, std::int64_t(kMaxChanged + 1));
        std::vector<std::int64_t> changed;
        while (st.step())
            changed.push_back(st.i64(0));
        if (changed.empty()) {
            ++g_kept;
            Cache().store(key, { base.from, top, base.set });
            return base.set;
        }
        std::sort(changed.begin(), changed.end());
        const auto runs = Runs(changed);
        if (changed.size() <= kMaxChanged && runs.size() <= kMaxRuns) {
            const Clauses range = caseless ? Like(q) : InRange(q, *all);
            if (std::shared_ptr<const BillMatchSet> set = Patch(reader, q, range, *base.set, changed, runs)) {
                ++g_patched;
                Cache().store(key, { top, top, set });
                return set;
            }
        }
    }
    ++g_read;
    if (!all)
        all = All(reader, q);
    auto set = std::make_shared<const BillMatchSet>(ReadAll(reader, q, *all));
    Cache().store(key, { top, top, set });
    return set;
}

BillMatchCounts BillMatchStats()
{
    return { g_kept.load(), g_patched.load(), g_read.load() };
}

} // namespace qvs
