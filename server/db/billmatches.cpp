/*
 * Keeps, per ledger and list type, the bills' searchable texts in memory and answers keyword
 * searches over them. Triggers on bills log each touched bill's ledger and id to bill_changes; the
 * shared `KeptRows` cache is handed that log's name and column through `BillTraits`, alongside the
 * select and row reader for each type. `FindBillMatches` gets the type's kept bills, filters each
 * keyword match by the date bounds, counts and sums every match, and keeps only the first offset +
 * limit in newest-first order. The other functions route a type text to one of four cache
 * instances or sum their counts.
 */
#include "server/db/billmatches.h"

#include <algorithm>
#include <string_view>

#include "server/db/db.h"
#include "server/db/keptbills.h"

namespace qvs {

// The log keeps the last 20000 changes: enough for any search asked again within thousands of saves.
// clang-format off
#define QV_LOG_CHANGE(ledger, id)                                                                                      \
    "INSERT INTO bill_changes (ledger_id, bill_id) VALUES (" ledger ", " id ");\n"
// Runs inside every logging trigger after its insert, so the log shrinks back to the newest seq
// window on each change; the update trigger logs both the old and the new ledger and id, so a bill
// moved between ledgers is noted in each.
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

// "yyyy-MM-dd" as yyyymmdd, which orders like the text; -1 for any other text.
std::int32_t DayOf(std::string_view s)
{
    // For example "0001-02-03" gives 10203; a wrong length or misplaced dash fails at once.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return -1;
    std::int32_t v = 0;
    // Positions 4 and 7 are the dashes checked above.
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The bill types the lists show; each type's bills are kept apart, so a search reads only its own type's texts.
constexpr const char* kListTypes[] = { "in", "pr", "out", "sr" };

// T indexes kListTypes, so only 0 to 3 are valid.
template <int T> struct BillTraits
{
    using Meta = BillMeta;
    static inline const std::string kName = std::string("bills ") + kListTypes[T];
    static constexpr const char* kLog = "bill_changes";
    static constexpr const char* kLogId = "bill_id";
    // New bills come at the end: one chunk changes per save.
    static constexpr int kChunkBits = 10;
    // The total becomes whole fen here, e.g. 12.34 gives 1234; the column order is what `read`
    // indexes.
    static inline const std::string kSelect
        = std::string("SELECT id, CAST(ROUND(total * 100) AS INTEGER), bill_no, company_name, remark, bill_date "
                      "FROM bills WHERE type = '")
        + kListTypes[T] + "' AND ledger_id = ?1";
    // Number, company and remark go into the folded search text; date and company go into the raw
    // fields, in that order.
    static void read(const Stmt& st, Meta& m, std::string& text, std::string& raw)
    {
        m.id = st.i64(0);
        m.fen = st.i64(1);
        m.day = DayOf(st.text(5));
        for (int c : { 2, 3, 4 })
            AppendSearchField(text, st.text(c));
        AppendRawField(raw, st.text(5));
        AppendRawField(raw, st.text(3));
    }
    static bool samePlace(const KeptChunk<Meta>&, const Meta&, const KeptChunk<Meta>&, const Meta&) { return false; }
};

// Points into the kept chunks, which live as long as `bills` in FindBillMatches.
struct Found
{
    std::int32_t day;
    std::int64_t id;
    const KeptBillChunk* chunk;
    const BillMeta* meta;
    std::string_view date() const { return KeptBillDate(*chunk, *meta); }
};

} // namespace

BillMatchPage FindBillMatches(Db& reader, const BillMatchQuery& q, std::int64_t offset, std::int64_t limit)
{
    const auto bills = GetKeptBills(reader, q.ledgerId, q.type);
    if (!bills)
        return {};
    const KeywordNeedle needle(q.keyword);
    BillMatchPage page;
    // A bad slice yields no ids, but total and fen are still computed below.
    if (offset < 0 || limit <= 0)
        offset = limit = 0;
    // Newest first; well-formed dates compare as their numbers, which order like the texts (the text is read
    // only for a date of another form).
    auto before = [](const Found& a, const Found& b) {
        // With both days well formed no text is read; a malformed date on either side falls back
        // to comparing the date texts.
        if (a.day >= 0 && b.day >= 0) {
            if (a.day != b.day)
                return a.day > b.day;
        } else if (const std::string_view da = a.date(), db = b.date(); da != db) {
            return da > db;
        }
        return a.id > b.id;
    };
    // The bounds likewise: as numbers against a well-formed date, as texts against any other.
    const std::int32_t fromDay = q.sdate.empty() ? -1 : DayOf(q.sdate);
    const std::int32_t toDay = q.edate.empty() ? -1 : DayOf(q.edate);
    // If either bound is malformed, every bill is compared by its date text instead of its number.
    const bool dayBounds = (q.sdate.empty() || fromDay >= 0) && (q.edate.empty() || toDay >= 0);
    // Holds at most offset + limit candidates, so memory follows the page, not the match count.
    FirstInOrder<Found, decltype(before)> first(size_t(offset + limit), before);
    bills->forEachMatch(needle, ~0u, [&](const KeptBillChunk& c, const BillMeta& m) {
        if (dayBounds && m.day >= 0) {
            if ((fromDay >= 0 && m.day < fromDay) || (toDay >= 0 && m.day > toDay))
                return;
        } else {
            const std::string_view date = KeptBillDate(c, m);
            if ((!q.sdate.empty() && date < q.sdate) || (!q.edate.empty() && date > q.edate))
                return;
        }
        // Counted for every match in bounds, not only those on the asked page.
        ++page.total;
        page.fen += m.fen;
        first.offer({ m.day, m.id, &c, &m });
    });
    const std::vector<Found> found = first.take();
    // When fewer than offset matches exist, no ids are added.
    for (size_t i = size_t(offset); i < found.size(); ++i)
        page.ids.push_back(found[i].id);
    return page;
}

std::shared_ptr<const KeptBills> GetKeptBills(Db& reader, std::int64_t ledgerId, std::string_view type)
{
    // An unknown type gives null, which FindBillMatches turns into an empty page.
    if (type == kListTypes[0])
        return KeptRows<BillTraits<0>>::Get(reader, ledgerId);
    if (type == kListTypes[1])
        return KeptRows<BillTraits<1>>::Get(reader, ledgerId);
    if (type == kListTypes[2])
        return KeptRows<BillTraits<2>>::Get(reader, ledgerId);
    if (type == kListTypes[3])
        return KeptRows<BillTraits<3>>::Get(reader, ledgerId);
    return nullptr;
}

void PrepareBillSearch(Db& reader, std::int64_t ledgerId, const std::string& type)
{
    // The result is dropped; the call only loads or refreshes the cache.
    GetKeptBills(reader, ledgerId, type);
}

const std::vector<std::string>& BillSearchTypes()
{
    static const std::vector<std::string> types(std::begin(kListTypes), std::end(kListTypes));
    return types;
}

BillMatchCounts BillMatchStats()
{
    BillMatchCounts sum;
    auto add = [&sum](const auto& c) {
        sum.kept += c.kept;
        sum.patched += c.applied;
        sum.read += c.loaded;
    };
    add(KeptRows<BillTraits<0>>::Stats());
    add(KeptRows<BillTraits<1>>::Stats());
    add(KeptRows<BillTraits<2>>::Stats());
    add(KeptRows<BillTraits<3>>::Stats());
    // All four traits share BillMeta, so one chunk type's count covers them.
    sum.liveBytes = KeptChunk<BillMeta>::LiveBytes(); // one count for the four types
    return sum;
}

} // namespace qvs
