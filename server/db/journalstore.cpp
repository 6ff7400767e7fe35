#include "server/db/journalstore.h"

#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

namespace {

// The WHERE clause over journal j and its values after the ledger id (bound first).
struct Where
{
    std::string sql = " WHERE j.ledger_id = ?";
    std::vector<std::string> texts;
    int io = 0;
};

Where BuildWhere(const JournalFilter& f)
{
    Where w;
    if (!f.sdate.empty()) {
        w.sql += " AND j.biz_date >= ?";
        w.texts.push_back(f.sdate);
    }
    if (!f.edate.empty()) {
        w.sql += " AND j.biz_date <= ?";
        w.texts.push_back(f.edate);
    }
    if (!f.keyword.empty()) {
        w.sql += " AND (j.category LIKE ? ESCAPE '\\' OR j.company_name LIKE ? ESCAPE '\\' OR j.remark LIKE ? "
                 "ESCAPE '\\')";
        const std::string p = LikeContains(f.keyword);
        w.texts.insert(w.texts.end(), { p, p, p });
    }
    if (f.io == 1 || f.io == 2) {
        w.sql += " AND j.io = ?";
        w.io = f.io;
    }
    return w;
}

// Binds the ledger and the filter's values from position 1; gives the last position used.
int BindWhere(Stmt& st, std::int64_t ledgerId, const Where& w)
{
    int i = 1;
    st.bindAt(i, ledgerId);
    for (const std::string& t : w.texts)
        st.bindAt(++i, t);
    if (w.io)
        st.bindAt(++i, w.io);
    return i;
}

const char* kSumColumns = "COALESCE(SUM(CASE WHEN j.io = 1 THEN j.amount_fen END), 0), "
                          "COALESCE(SUM(CASE WHEN j.io = 2 THEN j.amount_fen END), 0), COUNT(*)";

JournalSums ReadSums(const Stmt& st, int first)
{
    return JournalSums { st.i64(first), st.i64(first + 1), st.i64(first + 2) };
}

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
    e.id = w.lastInsertId();
}

bool UpdateJournalEntry(Db& w, std::int64_t ledgerId, const JournalEntry& e)
{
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

JournalSums SumJournal(Db& db, std::int64_t ledgerId, const JournalFilter& f)
{
    const Where w = BuildWhere(f);
    Stmt st = db.prepare(std::string("SELECT ") + kSumColumns + " FROM journal j" + w.sql);
    BindWhere(st, ledgerId, w);
    return st.step() ? ReadSums(st, 0) : JournalSums {};
}

std::vector<JournalEntry> PageJournal(
    Db& db, std::int64_t ledgerId, const JournalFilter& f, std::int64_t offset, std::int64_t limit)
{
    const Where w = BuildWhere(f);
    Stmt st = db.prepare(std::string("SELECT ") + kEntryColumns
        + ", COALESCE(NULLIF(u.nickname, ''), u.username, j.maker_name) FROM journal j "
          "LEFT JOIN users u ON u.id = j.maker_id"
        + w.sql + " ORDER BY j.biz_date DESC, j.id DESC LIMIT ? OFFSET ?");
    const int i = BindWhere(st, ledgerId, w);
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
    Stmt st = db.prepare(std::string("SELECT ") + column + ", " + kSumColumns + " FROM journal j" + w.sql + " GROUP BY "
        + column + " ORDER BY SUM(j.amount_fen) DESC, " + column);
    BindWhere(st, ledgerId, w);
    std::vector<JournalGroup> out;
    while (st.step())
        out.push_back(JournalGroup { st.text(0), ReadSums(st, 1) });
    return out;
}

} // namespace qvs
