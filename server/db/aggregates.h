#pragma once
// Running totals the lists read instead of summing every row at each request. Triggers keep them in the same
// transaction as the rows they sum (whatever writes the rows), and each one has a query that recomputes it from
// the rows: the migration fills the tables with it and CheckAggregates compares.
//
// - agg_bill_day: per ledger, bill type and day: bills, lines, total in fen (bill lists, movement log counts).
// - agg_company_bills: per ledger, company and bill type: bills, total in fen, latest date (debts).
// - agg_company_journal: per ledger, company, direction and category: entries, amount in fen (debts).
// - agg_stock: per ledger and the finest line key (code, name, spec, unit, ext1..ext5): lines and signed
//   quantity in ten-thousandths; any coarser stock grouping sums these rows; the kept rows of the stock
//   page's keyword search name each by its id.
// - agg_catalog: per ledger, records of "goods" and of "companies".
#include <cstdint>
#include <string>
#include <vector>

namespace qvs {

class Db;

// The schema step: the tables and the triggers that keep them (all but kBillsUpdateTriggerSql's).
extern const char* const kAggregatesSchemaSql;

// The trigger that moves a bill's sums when its day, total or company changes, in a schema step of its own: it
// replaces the one of older databases, which counted a bill's lines by reading every line of its ledger.
extern const char* const kBillsUpdateTriggerSql;

// The schema step that let a new bill's save note its sums and its lines' stock changes in tables of notes for
// its group's commit to add at once (the triggers noted instead of adding while agg_lines_batch held a row).
extern const char* const kBatchedTotalsSql;
// The step that replaced those notes: a new bill's save leaves its id in agg_bills_owed, and while that table
// holds a row the bills' and lines' triggers stand aside.
extern const char* const kOwedTotalsSql;

// Adds the sums of every owed bill (its day's and company's, its lines' stock keys) to the totals and clears
// agg_bills_owed, inside the writer's open transaction: all of it, or nothing when it throws.
void ApplyBatchedTotals(Db& writer);

// Refills every aggregate table from the rows (inside the caller's transaction).
void RebuildAggregates(Db& writer);

struct AggregateDifference
{
    std::string table;
    std::string row; // the row as stored or as recomputed, columns separated by "|"
    bool stored = false; // true: a stored row the rows do not give; false: a recomputed row that is not stored
};

// Every difference between the stored aggregates (and the keyword indexes) and the rows, from one snapshot;
// empty when none. `db` must be a connection that may write (nothing is written).
std::vector<AggregateDifference> CheckAggregates(Db& db);

// Adds to `out` every row of `stored` (a query over the kept table `table`) that `fromRows` (the same columns
// recomputed from the rows) does not give, and every recomputed row that is not stored. Each side is computed
// once.
void CompareWithRows(Db& db, const std::string& table, const std::string& stored, const std::string& fromRows,
    std::vector<AggregateDifference>& out);

} // namespace qvs
