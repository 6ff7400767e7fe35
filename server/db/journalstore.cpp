/*
 * Reads and writes a ledger's cash journal entries and computes their sums and groupings. Filtered
 * reads build one WHERE clause with BuildWhere and bind it with BindWhere, so placeholders and
 * values stay in the same order. Without a keyword, sums and groupings come from per-day and
 * per-group totals rather than the entries. FewerOutside picks whether the period's days are read
 * directly or the all-dates totals are read less the days before and after the period. With a
 * keyword they scan the entries, since the totals carry no text to match.
 */
#include "server/db/journalstore.h"

#include <algorithm>
#include <unordered_map>

#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/pagetotals.h"

namespace qvs {

namespace {

// The WHERE clause over journal j and its values after the ledger id (bound first).
struct Where
{
    // Overwritten by BuildWhere, which always sets it from `table`.
    std::string sql = " WHERE j.ledger_id = ?";
    // Values for the text placeholders, in the order their conditions were appended: start date,
    // end date, then the keyword pattern three times.
    std::vector<std::string> texts;
    // The direction bound last, or 0 when no direction condition was added.
    int io = 0;
};

// `table` names the table the dates and the direction are read from: "j." the entries, "" their totals per day.
Where BuildWhere(const JournalFilter& f, const std::string& table = "j.")
{
    Where w;
    w.sql = " WHERE " + table + "ledger_id = ?";
    if (!f.sdate.empty()) {
        w.sql += " AND " + table + "biz_date >= ?";
        w.texts.push_back(f.sdate);
    }
    if (!f.edate.empty()) {
        w.sql += " AND " + table + "biz_date <= ?";
        w.texts.push_back(f.edate);
    }
    if (!f.keyword.empty()) {
        w.sql += " AND (j.category LIKE ? ESCAPE '\\' OR j.company_name LIKE ? ESCAPE '\\' OR j.remark LIKE ? "
                 "ESCAPE '\\')";
        // One pattern serves all three columns, each with its own placeholder, so it is pushed
        // three times.
        const std::string p = LikeContains(f.keyword);
        w.texts.insert(w.texts.end(), { p, p, p });
    }
    // Any io other than 1 or 2, 0 included, leaves the direction unfiltered.
    if (f.io == 1 || f.io == 2) {
        w.sql += " AND " + table + "io = ?";
        w.io = f.io;
    }
    return w;
}

// Binds the ledger and the filter's values from position 1; gives the last position used.
int BindWhere(Stmt& st, std::int64_t ledgerId, const Where& w)
{
    // Positions follow the SQL text: with a start date, a keyword and io 2, the ledger is 1, the
    // date 2, the pattern 3 to 5 and io 6, and 6 is returned.
    int i = 1;
    st.bindAt(i, ledgerId);
    for (const std::string& t : w.texts)
        st.bindAt(++i, t);
    if (w.io)
        st.bindAt(++i, w.io);
    return i;
}

// Each CASE has no ELSE, so entries of the other direction yield NULL and SUM skips them; COALESCE
// turns an all-NULL sum, as with no matching entries, into 0. COUNT(*) counts every matching row
// whatever its io.
const char* kSumColumns = "COALESCE(SUM(CASE WHEN j.io = 1 THEN j.amount_fen END), 0), "
                          "COALESCE(SUM(CASE WHEN j.io = 2 THEN j.amount_fen END), 0), COUNT(*)";

JournalSums ReadSums(const Stmt& st, int first)
{
    // Reads the three kSumColumns values from column `first` on, so a grouping column can come
    // before them.
    return JournalSums { st.i64(first), st.i64(first + 1), st.i64(first + 2) };
}

// ReadEntry reads these by position 0 to 14, so a column added here must go there in the same
// place; PageJournal's extra column follows at 15.
const char* kEntryColumns = "j.id, j.biz_date, j.io, j.category, j.amount_fen, j.pay_method, j.company_name, "
                            "j.remark, j.bill_uid, j.bill_no, j.maker_id, j.maker_name, j.created_at, "
                            "j.updated_at, j.updated_by";

JournalEntry ReadEntry(const Stmt& st)
{
    JournalEntry e;
    e.id = st.i64(0);
    e.bizDate = st.text(1);
    e.io = int(st.i64(2));
    e.category = st.text(3);
    e.amountFen = st.i64(4);
    e.payMethod = st.text(5);
    e.companyName = st.text(6);
    e.remark = st.text(7);
    e.billUid = st.text(8);
    e.billNo = st.text(9);
    e.makerId = st.i64(10);
    e.makerName = st.text(11);
    e.createdAt = st.i64(12);
    e.updatedAt = st.i64(13);
    e.updatedBy = st.i64(14);
    return e;
}

} // namespace

std::optional<JournalEntry> FindJournalEntry(Db& db, std::int64_t ledgerId, std::int64_t id)
{
    // The ledger condition means an id belonging to another ledger is not found.
    Stmt st = db.prepare(std::string("SELECT ") + kEntryColumns + " FROM journal j WHERE j.ledger_id = ? AND j.id = ?");
    st.bind(ledgerId, id);
    if (!st.step())
        return std::nullopt;
    return ReadEntry(st);
}

void InsertJournalEntry(Db& w, std::int64_t ledgerId, JournalEntry& e)
{
    w.prepare("INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, pay_method, company_name, remark, "
              "bill_uid, bill_no, maker_id, maker_name, created_at, updated_at, updated_by) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(ledgerId, e.bizDate, e.io, e.category, e.amountFen, e.payMethod, e.companyName, e.remark, e.billUid,
            e.billNo, e.makerId, e.makerName, e.createdAt, e.updatedAt, e.updatedBy)
        .run();
    // Takes the rowid of the last insert on this connection, so it must follow run on the same Db.
    e.id = w.lastInsertId();
}

bool UpdateJournalEntry(Db& w, std::int64_t ledgerId, const JournalEntry& e)
{
    // maker_id, maker_name and created_at stay as inserted; run's count of changed rows is 0 when
    // the ledger has no entry of that id.
    return w.prepare("UPDATE journal SET biz_date = ?, io = ?, category = ?, amount_fen = ?, pay_method = ?, "
                     "company_name = ?, remark = ?, bill_uid = ?, bill_no = ?, updated_at = ?, updated_by = ? "
                     "WHERE id = ? AND ledger_id = ?")
               .bind(e.bizDate, e.io, e.category, e.amountFen, e.payMethod, e.companyName, e.remark, e.billUid,
                   e.billNo, e.updatedAt, e.updatedBy, e.id, ledgerId)
               .run()
        > 0;
}

bool DeleteJournalEntry(Db& w, std::int64_t ledgerId, std::int64_t id)
{
    return w.prepare("DELETE FROM journal WHERE id = ? AND ledger_id = ?").bind(id, ledgerId).run() > 0;
}

JournalSums SumJournalRows(Db& db, std::int64_t ledgerId, const JournalFilter& f)
{
    const Where w = BuildWhere(f);
    Stmt st = db.prepare(std::string("SELECT ") + kSumColumns + " FROM journal j" + w.sql);
    BindWhere(st, ledgerId, w);
    return st.step() ? ReadSums(st, 0) : JournalSums {};
}

namespace {

// The ledger (?1), a period's bounds (?2, ?3) and a direction (?4, when not 0).
void BindDays(Stmt& st, std::int64_t ledgerId, const std::string& from, const std::string& to, int io)
{
    // Numbered placeholders keep the positions fixed at 1 to 4 whatever SQL text lies between
    // them.
    st.bindAt(1, ledgerId);
    BindPeriodBounds(st, 2, from, to);
    if (io)
        st.bindAt(4, io);
}

// The sums per day and direction (a few rows a day answer for any number of entries) over the days from `from`
// to `to` (bounds included, or with `exclusive` left out; an empty bound is open), one direction or both.
JournalSums SumDays(Db& db, std::int64_t ledgerId, const std::string& from, const std::string& to, bool exclusive,
    int io)
{
    // Each agg_journal_day row carries a day's amount and its `entries` count, so the count is
    // summed rather than counted; IIF splits amounts by direction as kSumColumns does for entries.
    Stmt st = db.prepare("SELECT COALESCE(SUM(IIF(io = 1, amount_fen, 0)), 0), COALESCE(SUM(IIF(io = 2, amount_fen, "
                         "0)), 0), COALESCE(SUM(entries), 0) FROM agg_journal_day WHERE ledger_id = ?1"
        + PeriodBoundsSql("biz_date", from, to, exclusive, 2) + (io ? " AND io = ?4" : ""));
    BindDays(st, ledgerId, from, to, io);
    return st.step() ? ReadSums(st, 0) : JournalSums {};
}

// Whether the totals over all dates less the days outside the filter's period are read rather than its days.
bool FewerOutside(Db& db, std::int64_t ledgerId, const JournalFilter& f)
{
    Stmt st = db.prepare("SELECT (SELECT MIN(biz_date) FROM agg_journal_day WHERE ledger_id = ?1), "
                         "(SELECT MAX(biz_date) FROM agg_journal_day WHERE ledger_id = ?1)");
    st.bind(ledgerId);
    // FewerDaysOutside decides from the ledger's first and last day with totals and the filter's
    // bounds; when no row comes back the period's own days are read.
    return st.step() && FewerDaysOutside(st.text(0), st.text(1), f.sdate, f.edate);
}

} // namespace

JournalSums SumJournal(Db& db, std::int64_t ledgerId, const JournalFilter& f)
{
    // Day totals hold no text, so a keyword filter can only be answered from the entries.
    if (!f.keyword.empty())
        return SumJournalRows(db, ledgerId, f);
    if (!FewerOutside(db, ledgerId, f))
        return SumDays(db, ledgerId, f.sdate, f.edate, false, f.io);
    // Every entry: the pay methods' totals (a handful of rows), less the days before and after the period.
    JournalSums s;
    // The pay-method totals hold each entry under one key, so their sum per direction is the
    // ledger's total over all dates.
    Stmt st = db.prepare("SELECT io, SUM(amount_fen), SUM(entries) FROM agg_journal_group WHERE ledger_id = ? AND "
                         "dim = 2 GROUP BY io");
    st.bind(ledgerId);
    while (st.step()) {
        const int io = int(st.i64(0));
        // The direction filter is applied here; the query returns at most one row per direction.
        if (f.io != 0 && f.io != io)
            continue;
        (io == 1 ? s.incomeFen : s.expenseFen) += st.i64(1);
        s.count += st.i64(2);
    }
    // Both bounds are exclusive so the period's edge days stay in. Example: 1000 fen over 10
    // entries in all, 200 over 2 before the start and 100 over 1 after the end leave 700 fen over
    // 7 entries. An empty bound subtracts nothing on that side.
    for (const JournalSums& out : { f.sdate.empty() ? JournalSums {} : SumDays(db, ledgerId, {}, f.sdate, true, f.io),
             f.edate.empty() ? JournalSums {} : SumDays(db, ledgerId, f.edate, {}, true, f.io) }) {
        s.incomeFen -= out.incomeFen;
        s.expenseFen -= out.expenseFen;
        s.count -= out.count;
    }
    return s;
}

std::vector<JournalEntry> PageJournal(
    Db& db, std::int64_t ledgerId, const JournalFilter& f, std::int64_t offset, std::int64_t limit)
{
    const Where w = BuildWhere(f);
    // The display name is the user's current nickname unless empty, else their username, else,
    // with no matching user, the name stored on the entry.
    Stmt st = db.prepare(std::string("SELECT ") + kEntryColumns
        + ", COALESCE(NULLIF(u.nickname, ''), u.username, j.maker_name) FROM journal j "
          "LEFT JOIN users u ON u.id = j.maker_id"
        + w.sql + " ORDER BY j.biz_date DESC, j.id DESC LIMIT ? OFFSET ?");
    const int i = BindWhere(st, ledgerId, w);
    // LIMIT and OFFSET take the two positions after the filter's last.
    st.bindAt(i + 1, limit).bindAt(i + 2, offset);
    std::vector<JournalEntry> out;
    while (st.step()) {
        out.push_back(ReadEntry(st));
        out.back().displayName = st.text(15);
    }
    return out;
}

std::vector<JournalGroup> GroupJournal(Db& db, std::int64_t ledgerId, const JournalFilter& f, JournalGrouping g)
{
    // Fixed column names, never from the request.
    const char* column = g == JournalGrouping::Company ? "j.company_name"
        : g == JournalGrouping::Category               ? "j.category"
                                                       : "j.pay_method";
    const Where w = BuildWhere(f);
    // ORDER BY sums amounts of both directions, so turnover decides the order and the key breaks
    // ties.
    Stmt st = db.prepare(std::string("SELECT ") + column + ", " + kSumColumns + " FROM journal j" + w.sql + " GROUP BY "
        + column + " ORDER BY SUM(j.amount_fen) DESC, " + column);
    BindWhere(st, ledgerId, w);
    std::vector<JournalGroup> out;
    while (st.step())
        out.push_back(JournalGroup { st.text(0), ReadSums(st, 1) });
    return out;
}

namespace {

using GroupSums = std::unordered_map<std::string, JournalSums>;

void Add(GroupSums& sums, std::string key, int io, std::int64_t fen, std::int64_t entries)
{
    // operator[] starts a key seen first at zero sums; any io other than 1 counts as expense.
    JournalSums& s = sums[std::move(key)];
    (io == 1 ? s.incomeFen : s.expenseFen) += fen;
    s.count += entries;
}

// Entries of the ledger from `from` to `to` (bounds included, or with `exclusive` left out; an empty bound is
// open), one direction or both, added to or (sign -1) taken from the three groupings.
void AddEntries(Db& db, std::int64_t ledgerId, const std::string& from, const std::string& to, bool exclusive,
    int io, int sign, GroupSums (&sums)[3])
{
    // The entries themselves are read because the grouping keys belong to each entry; the
    // placeholders match BindDays as in SumDays.
    Stmt st = db.prepare("SELECT io, amount_fen, company_name, category, pay_method FROM journal WHERE ledger_id = ?1"
        + PeriodBoundsSql("biz_date", from, to, exclusive, 2) + (io ? " AND io = ?4" : ""));
    BindDays(st, ledgerId, from, to, io);
    while (st.step()) {
        const int entryIo = int(st.i64(0));
        // With sign -1 the amount is negated and `sign`, passed as the entry count, removes one
        // entry, so subtracting undoes adding exactly.
        const std::int64_t fen = sign * st.i64(1);
        // Columns 2, 3 and 4 (company, category, pay method) go to sums[0], [1] and [2], the order
        // GroupJournalAll returns them in.
        for (int d = 0; d < 3; ++d)
            Add(sums[d], st.text(2 + d), entryIo, fen, sign);
    }
}

std::vector<JournalGroup> Sorted(GroupSums& sums)
{
    std::vector<JournalGroup> out;
    out.reserve(sums.size());
    // Keys whose count nets to 0, such as those whose entries all lie outside the period, are
    // dropped.
    for (auto& [key, s] : sums)
        if (s.count != 0)
            out.push_back(JournalGroup { key, s });
    // As the entries' own GROUP BY orders them: the largest turnover first, then the key bytewise.
    std::sort(out.begin(), out.end(), [](const JournalGroup& a, const JournalGroup& b) {
        const std::int64_t ta = a.sums.incomeFen + a.sums.expenseFen, tb = b.sums.incomeFen + b.sums.expenseFen;
        return ta != tb ? ta > tb : a.key < b.key;
    });
    return out;
}

} // namespace

JournalGroupings GroupJournalAll(Db& db, std::int64_t ledgerId, const JournalFilter& f)
{
    if (!f.keyword.empty()) {
        // Three SQL passes over the entries, one per grouping, since a keyword must match.
        return JournalGroupings { GroupJournal(db, ledgerId, f, JournalGrouping::Company),
            GroupJournal(db, ledgerId, f, JournalGrouping::Category),
            GroupJournal(db, ledgerId, f, JournalGrouping::PayMethod) };
    }
    GroupSums sums[3];
    if (!FewerOutside(db, ledgerId, f)) {
        AddEntries(db, ledgerId, f.sdate, f.edate, false, f.io, 1, sums);
    } else {
        // Each row is one key of one grouping; dim modulo 3 picks its map, with dim 2 the pay
        // methods as SumJournal reads them.
        Stmt st = db.prepare("SELECT dim, key, io, entries, amount_fen FROM agg_journal_group WHERE ledger_id = ?");
        st.bind(ledgerId);
        while (st.step()) {
            const int io = int(st.i64(2));
            if (f.io == 0 || f.io == io)
                Add(sums[st.i64(0) % 3], st.text(1), io, st.i64(4), st.i64(3));
        }
        // What lies before the period and after it.
        if (!f.sdate.empty())
            AddEntries(db, ledgerId, {}, f.sdate, true, f.io, -1, sums);
        if (!f.edate.empty())
            AddEntries(db, ledgerId, f.edate, {}, true, f.io, -1, sums);
    }
    return JournalGroupings { Sorted(sums[0]), Sorted(sums[1]), Sorted(sums[2]) };
}

} // namespace qvs
