/*
 * Sums each company's debt and reconciliation figures for one side of a ledger, either from raw
 * bills and journal entries or, when no filter needs raw rows, from the running totals in the agg_
 * tables. QueryDebts does the work behind CompanyDebts and DebtOfCompany. A CompanyScope chooses
 * the extra WHERE conditions, and a Binder then fills the placeholders in the order they appear in
 * the assembled SQL. The Kept* page readers first read counts and sums from agg_debt_ledger, and
 * they skip the row query when the offset is past that count. ReconcileSummary sends the work
 * either to KeptPeriodSummary or to ReconcileSummaryRows.
 */
#include "server/db/debtstore.h"
#include "server/db/keptperiods.h"

#include <unordered_map>

#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/pagetotals.h"

namespace qvs {

namespace {

// Binds values in order from position 1.
struct Binder
{
    Stmt& st;
    // Starts at 0, so the first call binds position 1. Each later call binds the next position, so
    // callers must bind in the same order as the ? marks appear in the SQL text.
    int i = 0;
    template <class T> Binder& operator()(const T& v)
    {
        st.bindAt(++i, v);
        return *this;
    }
};

// A bill total (stored rounded to the fen) in whole fen.
const char* kTotalFen = "CAST(ROUND(b.total * 100) AS INTEGER)";

// Which companies a debt query covers: all, those whose name holds a keyword, or one by name.
struct CompanyScope
{
    enum Kind { All, Like, Exact } kind = All;
    std::string value;
    std::string excludeBillUid;
};

// A company's debt from the columns name, bills, settled, bill count and latest bill date.
CompanyDebt ReadCompanyDebt(const Stmt& st)
{
    CompanyDebt d;
    d.companyName = st.text(0);
    d.billFen = st.i64(1);
    d.settledFen = st.i64(2);
    d.billCount = st.i64(3);
    d.lastBillDate = st.text(4);
    return d;
}

// For an Exact scope with an excluded bill, the binds are as follows: the forward key, then
// ledgerId, forward key and back key, then the name and the uid. After those come the forward
// journal io and category, then ledgerId and the forward and back io and category pairs, and the
// name again. That is 14 in all.
std::vector<CompanyDebt> QueryDebts(Db& db, std::int64_t ledgerId, DebtSide side, const CompanyScope& scope)
{
    const SideTypes t = TypesOf(side);
    std::string billWhere = " WHERE b.ledger_id = ? AND b.type IN (?, ?)";
    // Entries with an empty company name are dropped, so unnamed journal lines never count as
    // settling a company.
    std::string entryWhere = " WHERE j.ledger_id = ? AND j.company_name <> '' AND ((j.io = ? AND j.category = ?) OR "
                             "(j.io = ? AND j.category = ?))";
    if (scope.kind == CompanyScope::Exact) {
        billWhere += " AND b.company_name = ?";
        entryWhere += " AND j.company_name = ?";
    } else if (scope.kind == CompanyScope::Like) {
        billWhere += " AND b.company_name LIKE ? ESCAPE '\\'";
        entryWhere += " AND j.company_name LIKE ? ESCAPE '\\'";
    }
    if (!scope.excludeBillUid.empty())
        billWhere += " AND b.uid <> ?";

    // The running totals per company answer unless one bill must be left out; they have the columns the rows'
    // query reads, summed.
    const bool totals = scope.excludeBillUid.empty();
    // The raw bills keep totals in yuan, so these are converted to fen per row. For example, 12.5
    // becomes 1250.
    const std::string fen = totals ? "b.total_fen" : kTotalFen;
    const std::string bills = totals ? " FROM agg_company_bills b" : " FROM bills b";
    // Bills and entries grouped apart and then joined by name: a company may have only one of the two.
    Stmt st = db.prepare(std::string("SELECT name, SUM(bill_fen), SUM(settled_fen), SUM(n), MAX(last_date) FROM (")
        + "SELECT b.company_name AS name, SUM(CASE WHEN b.type = ? THEN " + fen + " ELSE -" + fen
        + " END) AS bill_fen, 0 AS settled_fen, " + (totals ? "SUM(b.bills)" : "COUNT(*)") + " AS n, MAX("
        + (totals ? "b.last_date" : "b.bill_date") + ") AS last_date" + bills + billWhere
        + " GROUP BY b.company_name UNION ALL "
          "SELECT j.company_name, 0, SUM(CASE WHEN j.io = ? AND j.category = ? THEN j.amount_fen ELSE -j.amount_fen "
          "END), 0, NULL FROM "
        + (totals ? "agg_company_journal j" : "journal j") + entryWhere + " GROUP BY j.company_name) GROUP BY name");

    // Only the Like scope wraps the value with LikeContains. Exact compares the name as given.
    const std::string scopeValue = scope.kind == CompanyScope::Like ? LikeContains(scope.value) : scope.value;
    Binder b { st };
    // The CASE type in the select list comes before billWhere in the text, so it is bound first.
    b(t.forward->key);
    b(ledgerId)(t.forward->key)(t.back->key);
    if (scope.kind != CompanyScope::All)
        b(scopeValue);
    if (!scope.excludeBillUid.empty())
        b(scope.excludeBillUid);
    // The journal CASE pair sits before entryWhere, matching the order in the UNION's second
    // SELECT.
    b(t.forward->journalIo)(t.forward->journalCategory);
    b(ledgerId)(t.forward->journalIo)(t.forward->journalCategory)(t.back->journalIo)(t.back->journalCategory);
    if (scope.kind != CompanyScope::All)
        b(scopeValue);

    std::vector<CompanyDebt> out;
    // The outer query has no ORDER BY, so rows come back in whatever order SQLite groups them.
    while (st.step())
        out.push_back(ReadCompanyDebt(st));
    return out;
}

// Must be used with BindPeriod on the same filter. Both test the same two fields, so the number of
// placeholders and binds agree. Dates are compared as yyyy-mm-dd strings.
std::string PeriodSql(const PeriodFilter& p)
{
    std::string sql;
    if (!p.sdate.empty())
        sql += " AND b.bill_date >= ?";
    if (!p.edate.empty())
        sql += " AND b.bill_date <= ?";
    return sql;
}

void BindPeriod(Binder& b, const PeriodFilter& p)
{
    if (!p.sdate.empty())
        b(p.sdate);
    if (!p.edate.empty())
        b(p.edate);
}

} // namespace

SideTypes TypesOf(DebtSide side)
{
    // The forward type comes first and its return second. Every query in this file relies on that
    // order for its signs.
    return side == DebtSide::Purchase ? SideTypes { qv::FindBillType("in"), qv::FindBillType("pr") }
                                      : SideTypes { qv::FindBillType("out"), qv::FindBillType("sr") };
}

DebtSide SideOfBillType(const qv::BillTypeInfo& type)
{
    // Any type whose purchase flag is false counts as the sales side.
    return type.purchase ? DebtSide::Purchase : DebtSide::Sales;
}

// An empty keyword leaves the scope as All, so every company on the side is returned.
std::vector<CompanyDebt> CompanyDebts(Db& db, std::int64_t ledgerId, DebtSide side, std::string_view keyword)
{
    CompanyScope scope;
    if (!keyword.empty()) {
        scope.kind = CompanyScope::Like;
        scope.value = std::string(keyword);
    }
    return QueryDebts(db, ledgerId, side, scope);
}

DebtPage KeptDebtPage(
    Db& db, std::int64_t ledgerId, DebtSide side, bool onlyDebt, std::int64_t offset, std::int64_t limit)
{
    // The agg tables identify a side by the key of its forward bill type.
    const char* sideKey = TypesOf(side).forward->key;
    DebtPage page;
    Stmt sums = db.prepare(onlyDebt
            ? "SELECT debt_companies, debt_bill_fen, debt_settled_fen FROM agg_debt_ledger WHERE ledger_id = ? AND "
              "side = ?"
            : "SELECT companies, bill_fen, settled_fen FROM agg_debt_ledger WHERE ledger_id = ? AND side = ?");
    // If agg_debt_ledger has no row, total stays 0. Any offset of 0 or more then returns an empty
    // page.
    sums.bind(ledgerId, sideKey);
    if (sums.step()) {
        page.total = sums.i64(0);
        page.billFen = sums.i64(1);
        page.settledFen = sums.i64(2);
    }
    if (offset >= page.total)
        return page;
    // The company name breaks ties between equal debts, which keeps paging with LIMIT/OFFSET
    // stable.
    Stmt st = db.prepare(std::string("SELECT company_name, bill_fen, settled_fen, bills, last_date FROM "
                                     "agg_company_debt WHERE ledger_id = ? AND side = ?")
        + (onlyDebt ? " AND debt_fen <> 0" : "") + " ORDER BY debt_fen DESC, company_name LIMIT ? OFFSET ?");
    st.bind(ledgerId, sideKey, limit, offset);
    while (st.step())
        page.rows.push_back(ReadCompanyDebt(st));
    return page;
}

CompanyDebt DebtOfCompany(
    Db& db, std::int64_t ledgerId, DebtSide side, std::string_view companyName, std::string_view excludeBillUid)
{
    CompanyScope scope;
    scope.kind = CompanyScope::Exact;
    scope.value = std::string(companyName);
    scope.excludeBillUid = std::string(excludeBillUid);
    std::vector<CompanyDebt> rows = QueryDebts(db, ledgerId, side, scope);
    // A company with no bills or entries gets a zero debt that still carries the requested name.
    if (rows.empty()) {
        CompanyDebt none;
        none.companyName = std::string(companyName);
        return none;
    }
    // The Exact scope groups by a single name, so there is at most one row.
    return std::move(rows.front());
}

namespace {

// The side's first and last bill dates ("" when it has none), from the bills per type and day.
void SideSpan(Db& db, std::int64_t ledgerId, const SideTypes& t, std::string& first, std::string& last)
{
    // Four scalar subqueries return the earliest and latest date of each type, with NULL for a
    // type without bills. The outer MIN and MAX ignore those NULLs. The numbered ?1, ?2 and ?3 let
    // one bind serve several placeholders.
    Stmt span = db.prepare("SELECT MIN(d), MAX(d) FROM (SELECT (SELECT MIN(bill_date) FROM agg_bill_day WHERE "
                           "ledger_id = ?1 AND type = ?2) AS d UNION ALL SELECT (SELECT MAX(bill_date) FROM "
                           "agg_bill_day WHERE ledger_id = ?1 AND type = ?2) UNION ALL SELECT (SELECT MIN(bill_date) "
                           "FROM agg_bill_day WHERE ledger_id = ?1 AND type = ?3) UNION ALL SELECT (SELECT "
                           "MAX(bill_date) FROM agg_bill_day WHERE ledger_id = ?1 AND type = ?3))");
    span.bind(ledgerId, t.forward->key, t.back->key);
    // Cleared first, so a side with no bills reports "" even if the caller's strings held values.
    first = last = std::string();
    if (span.step()) {
        first = span.text(0);
        last = span.text(1);
    }
}

} // namespace

std::vector<ReconcileCompany> ReconcileSummary(
    Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::string_view keyword)
{
    // The kept periods are used only without a keyword and with at least one bound. An all-time
    // request without a keyword instead reaches ReconcileSummaryRows, which reads the running
    // totals.
    if (keyword.empty() && !(period.sdate.empty() && period.edate.empty()))
        return KeptPeriodSummary(db, ledgerId, side, period)->rows;
    return ReconcileSummaryRows(db, ledgerId, side, period, keyword);
}

bool KeptReconcilePage(Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::int64_t offset,
    std::int64_t limit, ReconcilePage& page)
{
    const SideTypes t = TypesOf(side);
    std::string first, last;
    SideSpan(db, ledgerId, t, first, last);
    // Reset before any return, so on false or an empty side the caller sees no rows from an
    // earlier call.
    page = ReconcilePage {};
    if (first.empty())
        return true; // no bills of the side at all
    // The running totals cover all time, so they match the period only if it includes the side's
    // first and last bill dates. A start after the first bill, or an end before the last, means
    // some bill would wrongly be counted.
    if ((!period.sdate.empty() && period.sdate > first) || (!period.edate.empty() && period.edate < last))
        return false;
    Stmt sums
        = db.prepare("SELECT bill_companies, forward_fen, back_fen FROM agg_debt_ledger WHERE ledger_id = ? AND side = ?");
    sums.bind(ledgerId, t.forward->key);
    if (sums.step()) {
        page.total = sums.i64(0);
        page.forwardFen = sums.i64(1);
        page.backFen = sums.i64(2);
    }
    if (offset >= page.total)
        return true;
    // The net amount of a company's bills is its bill_fen.
    Stmt st = db.prepare("SELECT company_name, bills, forward_fen, back_fen FROM agg_company_debt WHERE ledger_id = ? "
                         "AND side = ? AND bills > 0 ORDER BY bill_fen DESC, company_name LIMIT ? OFFSET ?");
    st.bind(ledgerId, t.forward->key, limit, offset);
    while (st.step()) {
        ReconcileCompany c;
        c.companyName = st.text(0);
        c.billCount = st.i64(1);
        c.forwardFen = st.i64(2);
        c.backFen = st.i64(3);
        page.rows.push_back(std::move(c));
    }
    return true;
}

std::vector<ReconcileCompany> ReconcileSummaryRows(
    Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::string_view keyword)
{
    const SideTypes t = TypesOf(side);
    // Over all time and without a keyword the running totals per company hold the answer.
    const bool totals = period.sdate.empty() && period.edate.empty() && keyword.empty();
    const std::string fen = totals ? "b.total_fen" : kTotalFen;
    const std::string where = " WHERE b.ledger_id = ? AND b.type IN (?, ?)" + PeriodSql(period);
    // COALESCE turns a type with no bills into 0 instead of NULL. A company with only returns
    // therefore gets forwardFen 0.
    std::string sql = std::string("SELECT b.company_name, ") + (totals ? "SUM(b.bills)" : "COUNT(*)")
        + ", COALESCE(SUM(CASE WHEN b.type = ? THEN " + fen + " END), 0), COALESCE(SUM(CASE WHEN b.type = ? THEN " + fen
        + " END), 0) FROM " + (totals ? "agg_company_bills b" : "bills b") + where
        // Not in the companies' order: the bills of the two types come from their own ranges of an index, not
        // from every bill of the ledger.
        + " GROUP BY +b.company_name";
    if (!keyword.empty())
        sql += " HAVING b.company_name LIKE ? ESCAPE '\\' OR MAX(b.bill_no LIKE ? ESCAPE '\\')";
    Stmt st = db.prepare(sql);
    Binder b { st };
    // The two CASE types come first because they appear in the select list, before the WHERE
    // clause's ledger, types and period.
    b(t.forward->key)(t.back->key);
    b(ledgerId)(t.forward->key)(t.back->key);
    BindPeriod(b, period);
    if (!keyword.empty()) {
        const std::string p = LikeContains(keyword);
        b(p)(p);
    }
    std::vector<ReconcileCompany> out;
    while (st.step()) {
        ReconcileCompany c;
        c.companyName = st.text(0);
        c.billCount = st.i64(1);
        c.forwardFen = st.i64(2);
        c.backFen = st.i64(3);
        out.push_back(std::move(c));
    }
    return out;
}

bool ReconcileBill::isReturn() const
{
    // A null type is not a return. Otherwise the type is compared with the return type of its own
    // side.
    return type && type == TypesOf(SideOfBillType(*type)).back;
}

std::vector<ReconcileBill> ReconcileBills(
    Db& db, std::int64_t ledgerId, DebtSide side, std::string_view companyName, const PeriodFilter& period)
{
    const SideTypes t = TypesOf(side);
    Stmt st = db.prepare(std::string("SELECT b.uid, b.bill_no, b.bill_date, b.type, b.qty, ") + kTotalFen
        + ", b.remark FROM bills b WHERE b.ledger_id = ? AND b.company_name = ? AND b.type IN (?, ?)"
        // The company's bills through its index; sorting them by date costs less than walking every bill of the
        // ledger in date order.
        + PeriodSql(period) + " ORDER BY +b.bill_date, b.id");
    Binder b { st };
    // These binds follow the WHERE clause's order, and the period bounds come last.
    b(ledgerId)(companyName)(t.forward->key)(t.back->key);
    BindPeriod(b, period);
    std::vector<ReconcileBill> out;
    while (st.step()) {
        ReconcileBill b;
        b.uid = st.text(0);
        b.billNo = st.text(1);
        b.billDate = st.text(2);
        b.type = qv::FindBillType(st.text(3));
        b.qty = st.f64(4);
        b.totalFen = st.i64(5);
        b.remark = st.text(6);
        out.push_back(std::move(b));
    }
    return out;
}

} // namespace qvs
