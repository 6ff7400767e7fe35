#pragma once
// Running totals of the list pages that sum a whole ledger (journal, statistics, debts, stock groups), kept by
// triggers in the same transaction as the rows they sum, as the totals of aggregates.h are:
//
// - agg_journal_day: per ledger, day and direction: entries and amount in fen (journal sums over any dates).
// - agg_journal_group: per ledger, grouping (0 other party, 1 category, 2 pay method), key and direction:
//   entries and amount in fen over all dates (statistics; a period is these minus the entries outside it).
// - ledger_changes: per ledger and kind ("journal"), a number raised by every change of that kind's rows, so a
//   result kept for a number is the result of every snapshot that reads it.
// - agg_company_debt: per ledger, side ("in" payables, "out" receivables) and company: the side's bills,
//   settled amount, bill count, latest bill date and debt (debtstore.h has the rule), kept from the running
//   totals per company; agg_debt_ledger: per ledger and side, the companies and the sums over them, over all
//   companies and over those with a debt.
// - agg_stock_group and agg_stock_ledger (a schema step made them and a later one dropped them): the stock
//   page's groups of each ledger's chosen keys, kept by triggers on the stock totals. The page now sums its
//   groups from the stock totals kept in memory (stocksearch.h), and a save writes no group.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvs {

class Db;
class Stmt;
struct AggregateDifference;

// The schema steps and their fill from the rows (inside the step's transaction).
void AddJournalTotals(Db& writer);
void AddDebtTotals(Db& writer);
void AddStockGroupTotals(Db& writer);

// The schema step's stock triggers that stand aside while agg_bills_owed holds a row: the change of a stock
// row's quantity then leaves the stock change log alone (and, while the step's stock groups were kept, their
// group), for ApplyBatchedTotals to write it once.
std::string OwedTotalsStockTriggersSql();
// A stock row's key columns, in the order of StockGroupKeyList.
using StockKey = std::array<std::string, 9>;
// A stock row whose quantity moved while those triggers stood aside.
struct StockTotalMove
{
    std::int64_t ledger, id;
};
// What the standing-aside triggers would have written for these moves: the change log, in one statement.
void AddStockTotalMoves(Db& writer, const std::vector<StockTotalMove>& moved);

// Every difference between these totals and the rows, appended to `out` (one snapshot: the caller's).
void CheckPageTotals(Db& db, std::vector<AggregateDifference>& out);

// Whether rows dated from `first` to `last` ("yyyy-mm-dd"; none when `first` is empty) have fewer days outside
// the period [sdate, edate] (empty bounds are open) than inside it: then the totals over all dates less the rows
// outside are read, else the rows inside.
bool FewerDaysOutside(
    const std::string& first, const std::string& last, const std::string& sdate, const std::string& edate);

// A period's bounds on `column` as SQL (" AND column >= ?N AND column <= ?N+1", N = `first`): from `from` to `to`,
// bounds included, or with `exclusive` left out; an empty bound is open and not written. BindPeriodBounds binds
// the bounds written.
std::string PeriodBoundsSql(
    const char* column, const std::string& from, const std::string& to, bool exclusive, int first);
void BindPeriodBounds(Stmt& st, int first, const std::string& from, const std::string& to);

// The change number of a ledger's journal in the reader's snapshot (0 before the first change).
std::int64_t LedgerChangeNumber(Db& db, std::int64_t ledgerId, const char* kind);

} // namespace qvs
