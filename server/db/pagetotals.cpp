/*
 * Creates the running totals that schema steps keep beside the journal, the companies' debts and
 * the stock groups, and fills them from the rows a file already has. Each total is written three
 * ways: triggers that move it row by row, a query that recomputes it from the source rows, and a
 * fill that runs that query once. CheckPageTotals compares the stored tables with those same
 * queries. The debt rows are rebuilt whole from agg_company_bills and agg_company_journal, and
 * agg_debt_ledger follows them through its own triggers. The rest builds and binds date bounds and
 * reads the per-ledger change counters the journal triggers raise.
 */
#include "server/db/pagetotals.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/billtypes.h"
#include "server/db/aggregates.h"
#include "server/db/db.h"
#include "server/db/debtstore.h"
#include "server/db/stockstore.h"

namespace qvs {

namespace {

// ---- Journal ----

// clang-format off
#define QV_JOURNAL_GROUP_IN(dim, col)                                                                                  \
    "INSERT INTO agg_journal_group VALUES (NEW.ledger_id, " dim ", NEW." col ", NEW.io, 1, NEW.amount_fen) "          \
    "ON CONFLICT DO UPDATE SET entries = entries + 1, amount_fen = amount_fen + excluded.amount_fen;\n"
// The row is decremented first and then deleted once its entries reach 0, so a group with no
// entries leaves no row; the query from the journal yields no such group either, which is why the
// check needs no filter for this table.
#define QV_JOURNAL_GROUP_OUT(dim, col)                                                                                 \
    "UPDATE agg_journal_group SET entries = entries - 1, amount_fen = amount_fen - OLD.amount_fen "                   \
    "WHERE ledger_id = OLD.ledger_id AND dim = " dim " AND key = OLD." col " AND io = OLD.io;\n"                      \
    "DELETE FROM agg_journal_group WHERE ledger_id = OLD.ledger_id AND dim = " dim " AND key = OLD." col              \
    " AND io = OLD.io AND entries = 0;\n"
// One entry joins its day row and one row in each dimension: 0 is the company, 1 the category and
// 2 the pay method. The upsert depends on the tables' primary keys to find an existing row.
#define QV_JOURNAL_IN                                                                                                  \
    "INSERT INTO agg_journal_day VALUES (NEW.ledger_id, NEW.biz_date, NEW.io, 1, NEW.amount_fen) "                    \
    "ON CONFLICT DO UPDATE SET entries = entries + 1, amount_fen = amount_fen + excluded.amount_fen;\n"               \
    QV_JOURNAL_GROUP_IN("0", "company_name") QV_JOURNAL_GROUP_IN("1", "category")                                      \
    QV_JOURNAL_GROUP_IN("2", "pay_method")
// An update runs this before QV_JOURNAL_IN, so an entry that changed its day, group or io leaves
// the old rows and then joins the new ones.
#define QV_JOURNAL_OUT                                                                                                 \
    "UPDATE agg_journal_day SET entries = entries - 1, amount_fen = amount_fen - OLD.amount_fen "                     \
    "WHERE ledger_id = OLD.ledger_id AND biz_date = OLD.biz_date AND io = OLD.io;\n"                                  \
    "DELETE FROM agg_journal_day WHERE ledger_id = OLD.ledger_id AND biz_date = OLD.biz_date AND io = OLD.io "        \
    "AND entries = 0;\n"                                                                                               \
    QV_JOURNAL_GROUP_OUT("0", "company_name") QV_JOURNAL_GROUP_OUT("1", "category")                                    \
    QV_JOURNAL_GROUP_OUT("2", "pay_method")
// Raises the ledger's 'journal' counter by one. An update raises it for both OLD and NEW, so an
// edit within one ledger adds 2. LedgerChangeNumber reads the counter.
#define QV_JOURNAL_CHANGED(r)                                                                                          \
    "INSERT INTO ledger_changes VALUES (" r ".ledger_id, 'journal', 1) ON CONFLICT DO UPDATE SET n = n + 1;\n"
// clang-format on

const char* const kJournalTotalsSql = R"SQL(
CREATE TABLE agg_journal_day (
    ledger_id INTEGER NOT NULL,
    biz_date TEXT NOT NULL,
    io INTEGER NOT NULL,
    entries INTEGER NOT NULL,
    amount_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, biz_date, io)
) WITHOUT ROWID;
CREATE TABLE agg_journal_group (
    ledger_id INTEGER NOT NULL,
    dim INTEGER NOT NULL,
    key TEXT NOT NULL,
    io INTEGER NOT NULL,
    entries INTEGER NOT NULL,
    amount_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, dim, key, io)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ledger_changes (
    ledger_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, kind)
) WITHOUT ROWID;
-- The page's order (newest day, then the later entry), and a period's entries with every column the statistics
-- group by, from the index alone.
DROP INDEX journal_list;
CREATE INDEX journal_list ON journal(ledger_id, biz_date, id, io, amount_fen, company_name, category, pay_method);
CREATE TRIGGER agg_journal_totals_ins AFTER INSERT ON journal BEGIN
)SQL" QV_JOURNAL_IN QV_JOURNAL_CHANGED("NEW") R"SQL(END;
CREATE TRIGGER agg_journal_totals_del AFTER DELETE ON journal BEGIN
)SQL" QV_JOURNAL_OUT QV_JOURNAL_CHANGED("OLD") R"SQL(END;
CREATE TRIGGER agg_journal_totals_upd AFTER UPDATE ON journal BEGIN
)SQL" QV_JOURNAL_OUT QV_JOURNAL_IN QV_JOURNAL_CHANGED("OLD") QV_JOURNAL_CHANGED("NEW") R"SQL(END;
)SQL";

// Its column order matches agg_journal_day. It serves both the fill and the check, so both compare
// against the same definition.
const char* const kJournalDayRows
    = "SELECT ledger_id, biz_date, io, COUNT(*), SUM(amount_fen) FROM journal GROUP BY 1, 2, 3";
// The dimension numbers must match those in QV_JOURNAL_IN. Each part groups by ledger, key and io,
// skipping the constant column.
const char* const kJournalGroupRows
    = "SELECT ledger_id, 0, company_name, io, COUNT(*), SUM(amount_fen) FROM journal GROUP BY 1, 3, 4 UNION ALL "
      "SELECT ledger_id, 1, category, io, COUNT(*), SUM(amount_fen) FROM journal GROUP BY 1, 3, 4 UNION ALL "
      "SELECT ledger_id, 2, pay_method, io, COUNT(*), SUM(amount_fen) FROM journal GROUP BY 1, 3, 4";

// ---- Debts ----

std::string Quoted(const char* text)
{
    // Produces an SQL string literal with each single quote doubled: a'b becomes 'a''b'.
    std::string q = "'";
    for (const char* p = text; *p; ++p)
        q += *p == '\'' ? std::string("''") : std::string(1, *p);
    return q + "'";
}

// The side's words in SQL: its key, its two bill types and whether an entry (io, category) settles for it.
struct SideSql
{
    // key and forward hold the same quoted bill-type key. settles and forwardEntry are conditions
    // over whatever io and category expressions were passed in.
    std::string key, forward, back, settles, forwardEntry;
};

// io and category are SQL expressions for an entry's columns, such as "io" inside a query or
// "NEW.io" inside a trigger.
SideSql SideWords(DebtSide side, const std::string& io, const std::string& category)
{
    const SideTypes t = TypesOf(side);
    SideSql s;
    s.key = Quoted(t.forward->key);
    s.forward = s.key;
    s.back = Quoted(t.back->key);
    // An entry that settles bills of the forward type, as opposed to the returns.
    s.forwardEntry = "(" + io + " = " + std::to_string(t.forward->journalIo) + " AND " + category + " = "
        + Quoted(t.forward->journalCategory) + ")";
    // An entry counts for the side when it matches either the forward type's or the back type's io
    // and category.
    s.settles = "(" + s.forwardEntry + " OR (" + io + " = " + std::to_string(t.back->journalIo) + " AND " + category
        + " = " + Quoted(t.back->journalCategory) + "))";
    return s;
}

// Reads one company's row again from the running totals per company (`r` names the row that changed), when
// `only` (an SQL condition) holds.
std::string RefreshDebt(DebtSide side, const std::string& r, const std::string& only = "1")
{
    // Deletes the company's row for this side, then inserts it again from the per-company totals.
    // Both statements are guarded by `only`. The insert runs only when bills or settling entries
    // remain, so a company with none loses its row. Example: forward bills 500 and returns 120
    // give bill_fen 380, forward_fen 500 and back_fen 120. Forward entries 300 and back entries 50
    // give settled 250, so debt_fen is 130.
    const SideSql s = SideWords(side, "io", "category");
    // b and j are aggregates without GROUP BY, so each yields exactly one row, and their cross
    // join yields one row even when the company has nothing left.
    const std::string where = " WHERE ledger_id = " + r + ".ledger_id AND company_name = " + r + ".company_name";
    return "DELETE FROM agg_company_debt" + where + " AND side = " + s.key + " AND " + only + ";\n"
        + "INSERT INTO agg_company_debt SELECT " + r + ".ledger_id, " + s.key + ", " + r
        + ".company_name, b.fen, j.fen, b.n, COALESCE(b.last, ''), b.fen - j.fen, b.fwd, b.fwd - b.fen FROM "
          "(SELECT COALESCE(SUM(CASE type WHEN "
        + s.forward + " THEN total_fen ELSE -total_fen END), 0) AS fen, COALESCE(SUM(IIF(type = " + s.forward
        + ", total_fen, 0)), 0) AS fwd, COALESCE(SUM(bills), 0) AS n, "
          "MAX(last_date) AS last, COUNT(*) AS kept FROM agg_company_bills"
        + where + " AND type IN (" + s.forward + ", " + s.back + ")) b, (SELECT COALESCE(SUM(CASE WHEN "
        + s.forwardEntry + " THEN amount_fen ELSE -amount_fen END), 0) AS fen, COUNT(*) AS kept FROM "
          "agg_company_journal"
        + where + " AND " + s.settles + ") j WHERE b.kept + j.kept > 0 AND " + only + ";\n";
}

// Creates the per-company and per-ledger debt tables, then twelve triggers: for each side, insert,
// delete and update triggers on agg_company_bills and on agg_company_journal. agg_company_debt
// itself only ever has rows deleted and inserted, so agg_debt_ledger needs no update trigger.
std::string DebtTotalsSql()
{
    std::string sql = R"SQL(
CREATE TABLE agg_company_debt (
    ledger_id INTEGER NOT NULL,
    side TEXT NOT NULL,
    company_name TEXT NOT NULL,
    bill_fen INTEGER NOT NULL,
    settled_fen INTEGER NOT NULL,
    bills INTEGER NOT NULL,
    last_date TEXT NOT NULL,
    debt_fen INTEGER NOT NULL,
    forward_fen INTEGER NOT NULL, -- the bills apart: the forward type's, and the returns' as positive amounts
    back_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, side, company_name)
) WITHOUT ROWID;
-- The debts page's order: the largest debt first, then the name; reconciliation over all dates: the companies
-- with bills, the largest net amount (bill_fen) first.
CREATE INDEX agg_company_debt_order ON agg_company_debt(ledger_id, side, debt_fen DESC, company_name);
CREATE INDEX agg_company_debt_net ON agg_company_debt(ledger_id, side, bill_fen DESC, company_name) WHERE bills > 0;
CREATE TABLE agg_debt_ledger (
    ledger_id INTEGER NOT NULL,
    side TEXT NOT NULL,
    companies INTEGER NOT NULL,
    bill_fen INTEGER NOT NULL,
    settled_fen INTEGER NOT NULL,
    debt_companies INTEGER NOT NULL,
    debt_bill_fen INTEGER NOT NULL,
    debt_settled_fen INTEGER NOT NULL,
    bill_companies INTEGER NOT NULL,
    forward_fen INTEGER NOT NULL,
    back_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, side)
) WITHOUT ROWID;
CREATE TRIGGER agg_debt_ledger_ins AFTER INSERT ON agg_company_debt BEGIN
    INSERT INTO agg_debt_ledger VALUES (NEW.ledger_id, NEW.side, 1, NEW.bill_fen, NEW.settled_fen,
        NEW.debt_fen <> 0, IIF(NEW.debt_fen <> 0, NEW.bill_fen, 0), IIF(NEW.debt_fen <> 0, NEW.settled_fen, 0),
        NEW.bills > 0, NEW.forward_fen, NEW.back_fen)
    ON CONFLICT DO UPDATE SET companies = companies + 1, bill_fen = bill_fen + excluded.bill_fen,
        settled_fen = settled_fen + excluded.settled_fen, debt_companies = debt_companies + excluded.debt_companies,
        debt_bill_fen = debt_bill_fen + excluded.debt_bill_fen,
        debt_settled_fen = debt_settled_fen + excluded.debt_settled_fen,
        bill_companies = bill_companies + excluded.bill_companies, forward_fen = forward_fen + excluded.forward_fen,
        back_fen = back_fen + excluded.back_fen;
END;
CREATE TRIGGER agg_debt_ledger_del AFTER DELETE ON agg_company_debt BEGIN
    UPDATE agg_debt_ledger SET companies = companies - 1, bill_fen = bill_fen - OLD.bill_fen,
        settled_fen = settled_fen - OLD.settled_fen, debt_companies = debt_companies - (OLD.debt_fen <> 0),
        debt_bill_fen = debt_bill_fen - IIF(OLD.debt_fen <> 0, OLD.bill_fen, 0),
        debt_settled_fen = debt_settled_fen - IIF(OLD.debt_fen <> 0, OLD.settled_fen, 0),
        bill_companies = bill_companies - (OLD.bills > 0), forward_fen = forward_fen - OLD.forward_fen,
        back_fen = back_fen - OLD.back_fen
    WHERE ledger_id = OLD.ledger_id AND side = OLD.side;
END;
)SQL";
    // "in" and "out" serve only as suffixes of the trigger names.
    for (DebtSide side : { DebtSide::Purchase, DebtSide::Sales }) {
        const std::string name = side == DebtSide::Purchase ? "in" : "out";
        // Only the key and the two bill types are used from this result. The entry conditions come
        // from the calls that pass real column names.
        const SideSql bills = SideWords(side, "", "");
        const std::string billTypes = "IN (" + bills.forward + ", " + bills.back + ")";
        for (const char* r : { "NEW", "OLD" }) {
            // NEW goes with inserts and OLD with deletes, so each trigger reads the row that
            // exists in its event.
            const std::string event = std::string(r) == "NEW" ? "INSERT" : "DELETE";
            const std::string suffix = name + "_" + (std::string(r) == "NEW" ? "ins" : "del");
            sql += "CREATE TRIGGER agg_debt_bills_" + suffix + " AFTER " + event + " ON agg_company_bills WHEN "
                + r + ".type " + billTypes + " BEGIN\n" + RefreshDebt(side, r) + "END;\n";
            // The WHEN clause tests the changed entry's own io and category, so entries that
            // settle nothing for this side fire nothing.
            const SideSql entries = SideWords(side, std::string(r) + ".io", std::string(r) + ".category");
            sql += "CREATE TRIGGER agg_debt_journal_" + suffix + " AFTER " + event + " ON agg_company_journal WHEN "
                + entries.settles + " BEGIN\n" + RefreshDebt(side, r) + "END;\n";
        }
        // A changed row: its company read again under its new key, and under its old one when that differs (the
        // totals' own triggers only change the sums).
        const std::string moved = "(OLD.ledger_id IS NOT NEW.ledger_id OR OLD.company_name IS NOT NEW.company_name)";
        // The old company is read again only when the row moved to another ledger or name; the new
        // one is always read again. A type change into or out of the side also fires, because
        // either the old or the new type may match.
        sql += "CREATE TRIGGER agg_debt_bills_" + name + "_upd AFTER UPDATE ON agg_company_bills WHEN OLD.type "
            + billTypes + " OR NEW.type " + billTypes + " BEGIN\n" + RefreshDebt(side, "OLD", moved)
            + RefreshDebt(side, "NEW") + "END;\n";
        // Built from both OLD and NEW columns, so an entry whose io or category changed fires the
        // trigger when either version settles for the side.
        const SideSql oldEntry = SideWords(side, "OLD.io", "OLD.category");
        const SideSql newEntry = SideWords(side, "NEW.io", "NEW.category");
        sql += "CREATE TRIGGER agg_debt_journal_" + name + "_upd AFTER UPDATE ON agg_company_journal WHEN "
            + oldEntry.settles + " OR " + newEntry.settles + " BEGIN\n" + RefreshDebt(side, "OLD", moved)
            + RefreshDebt(side, "NEW") + "END;\n";
    }
    return sql;
}

// Every company's debt per side recomputed from the bills and journal entries themselves.
std::string DebtRows()
{
    // Recomputes every company's debt from the bills and the journal directly rather than from the
    // per-company totals, so the check also catches drift in those totals. Bill totals are REAL
    // and are turned into whole fen with ROUND(total * 100).
    std::string parts;
    for (DebtSide side : { DebtSide::Purchase, DebtSide::Sales }) {
        const SideSql b = SideWords(side, "io", "category");
        if (!parts.empty())
            parts += " UNION ALL ";
        // The journal half contributes 0 bills, a NULL date and 0 forward amount, so a company
        // with only entries gets bills 0 and last_date ''.
        parts += "SELECT ledger_id, " + b.key + " AS side, company_name AS name, SUM(CASE type WHEN " + b.forward
            + " THEN CAST(ROUND(total * 100) AS INTEGER) ELSE -CAST(ROUND(total * 100) AS INTEGER) END) AS bill_fen, "
              "0 AS settled_fen, COUNT(*) AS n, MAX(bill_date) AS last, SUM(IIF(type = "
            + b.forward + ", CAST(ROUND(total * 100) AS INTEGER), 0)) AS fwd FROM bills WHERE type IN (" + b.forward
            + ", " + b.back + ") GROUP BY 1, 3 UNION ALL SELECT ledger_id, " + b.key
            + ", company_name, 0, SUM(CASE WHEN " + b.forwardEntry
            + " THEN amount_fen ELSE -amount_fen END), 0, NULL, 0 FROM journal WHERE company_name <> '' AND "
            + b.settles + " GROUP BY 1, 3";
    }
    // Adds up the bill part and the entry part per ledger, side and company. back_fen is fwd minus
    // bill_fen, which is the returns' total as a positive amount, as in RefreshDebt.
    return "SELECT ledger_id, side, name, SUM(bill_fen), SUM(settled_fen), SUM(n), COALESCE(MAX(last), ''), "
           "SUM(bill_fen) - SUM(settled_fen), SUM(fwd), SUM(fwd) - SUM(bill_fen) FROM ("
        + parts + ") GROUP BY 1, 2, 3";
}

// Recomputes the ledger rows from the company rows. The delete trigger leaves a ledger row with
// all zeros rather than removing it, so the check leaves out stored rows with no companies.
const char* const kDebtLedgerRows
    = "SELECT ledger_id, side, COUNT(*), SUM(bill_fen), SUM(settled_fen), SUM(debt_fen <> 0), "
      "SUM(IIF(debt_fen <> 0, bill_fen, 0)), SUM(IIF(debt_fen <> 0, settled_fen, 0)), SUM(bills > 0), "
      "SUM(forward_fen), SUM(back_fen) FROM agg_company_debt GROUP BY 1, 2";

// ---- Stock groups ----
// The schema steps that kept the stock page's groups in tables (22, and 33's trigger); a later step drops them.

// The mask of a list of stock group keys (unknown keys add nothing).
int StockGroupMask(const std::vector<std::string>& keys)
{
    // Bit i stands for the i-th key of StockGroupKeyList. A key listed twice sets its bit once.
    // Example: keys at positions 0 and 2 give mask 5.
    int mask = 0;
    const std::vector<std::string>& all = StockGroupKeyList();
    for (size_t i = 0; i < all.size(); ++i)
        for (const std::string& k : keys)
            if (k == all[i])
                mask |= 1 << i;
    return mask;
}

// A key column of the group: the row's value when the ledger's mask `m` chooses it, else ''.
std::string GroupColumns(const std::string& r, const std::string& m, bool named = false)
{
    // A key the mask leaves out becomes '', so rows differing only in unchosen keys fall into one
    // group. `named` adds aliases so the caller can select the columns by name.
    std::string cols;
    int bit = 1;
    for (const std::string& k : StockGroupKeyList()) {
        cols += (cols.empty() ? "" : ", ") + std::string("IIF(") + m + " & " + std::to_string(bit) + ", " + r + "." + k
            + ", '')" + (named ? " AS " + k : "");
        bit <<= 1;
    }
    return cols;
}

// Finds the group row whose key columns equal the masked values of row r, as GroupColumns would
// compute them.
std::string GroupMatch(const std::string& r, const std::string& m)
{
    std::string match = "ledger_id = " + r + ".ledger_id";
    int bit = 1;
    for (const std::string& k : StockGroupKeyList()) {
        match += " AND " + k + " = IIF(" + m + " & " + std::to_string(bit) + ", " + r + "." + k + ", '')";
        bit <<= 1;
    }
    return match;
}

// The group of a stock row follows its quantity; `unless` holds while the trigger stands aside.
std::string GroupUnitsTrigger(const std::string& unless)
{
    // Fires only when the ledger and every key column are unchanged; then only the units
    // difference moves to the group. Other changes go to agg_stock_group_keys. `unless` lets the
    // trigger stand aside while its condition holds.
    const std::string mask = "(SELECT mask FROM agg_stock_ledger WHERE ledger_id = NEW.ledger_id)";
    std::string same;
    for (const std::string& k : StockGroupKeyList())
        same += (same.empty() ? "" : " AND ") + ("OLD." + k + " IS NEW." + k);
    same = "OLD.ledger_id IS NEW.ledger_id AND " + same;
    return "CREATE TRIGGER agg_stock_group_units AFTER UPDATE OF units ON agg_stock WHEN " + same
        + (unless.empty() ? "" : " AND NOT " + unless) + " BEGIN\n"
        + "UPDATE agg_stock_group SET units = units + NEW.units - OLD.units WHERE " + GroupMatch("NEW", mask)
        + ";\nEND;\n";
}

std::string StockGroupTotalsSql()
{
    // The mask is read from the ledger's row in agg_stock_ledger at the time the trigger runs, so
    // it matches the mask the group was built with.
    const std::string oldMask = "(SELECT mask FROM agg_stock_ledger WHERE ledger_id = OLD.ledger_id)";
    // The first insert creates the ledger's row with the default mask. ON CONFLICT DO NOTHING
    // keeps a mask already chosen. Each new group row then raises the ledger's counts through
    // agg_stock_ledger_ins.
    const std::string groupIn = "INSERT INTO agg_stock_ledger VALUES (NEW.ledger_id, "
        + std::to_string(StockGroupMask(DefaultStockGroup()))
        + ", 0, 0) ON CONFLICT DO NOTHING;\nINSERT INTO agg_stock_group SELECT NEW.ledger_id, "
        + GroupColumns("NEW", "m.mask")
        + ", 1, NEW.units FROM agg_stock_ledger m WHERE m.ledger_id = NEW.ledger_id ON CONFLICT DO UPDATE SET "
          "parts = parts + 1, units = units + excluded.units;\n";
    // A group whose part count reaches 0 is deleted, and agg_stock_ledger_del takes its share off
    // the ledger row.
    const std::string groupOut = "UPDATE agg_stock_group SET parts = parts - 1, units = units - OLD.units WHERE "
        + GroupMatch("OLD", oldMask) + ";\nDELETE FROM agg_stock_group WHERE " + GroupMatch("OLD", oldMask)
        + " AND parts = 0;\n";
    std::string keys, same;
    for (const std::string& k : StockGroupKeyList()) {
        keys += (keys.empty() ? "" : ", ") + k;
        same += (same.empty() ? "" : " AND ") + ("OLD." + k + " IS NEW." + k);
    }
    same = "OLD.ledger_id IS NEW.ledger_id AND " + same;
    // A change of ledger or of any key takes the row out of its old group and puts it into its new
    // one.
    return R"SQL(
CREATE TABLE agg_stock_ledger (
    ledger_id INTEGER PRIMARY KEY,
    mask INTEGER NOT NULL,
    groups INTEGER NOT NULL,
    units INTEGER NOT NULL
);
CREATE TABLE agg_stock_group (
    ledger_id INTEGER NOT NULL,
    code TEXT NOT NULL, name TEXT NOT NULL, spec TEXT NOT NULL, unit TEXT NOT NULL,
    ext1 TEXT NOT NULL, ext2 TEXT NOT NULL, ext3 TEXT NOT NULL, ext4 TEXT NOT NULL, ext5 TEXT NOT NULL,
    parts INTEGER NOT NULL,
    units INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, code, name, spec, unit, ext1, ext2, ext3, ext4, ext5)
) WITHOUT ROWID;
CREATE TRIGGER agg_stock_ledger_ins AFTER INSERT ON agg_stock_group BEGIN
    UPDATE agg_stock_ledger SET groups = groups + 1, units = units + NEW.units WHERE ledger_id = NEW.ledger_id;
END;
CREATE TRIGGER agg_stock_ledger_del AFTER DELETE ON agg_stock_group BEGIN
    UPDATE agg_stock_ledger SET groups = groups - 1, units = units - OLD.units WHERE ledger_id = OLD.ledger_id;
END;
CREATE TRIGGER agg_stock_ledger_upd AFTER UPDATE OF units ON agg_stock_group BEGIN
    UPDATE agg_stock_ledger SET units = units + NEW.units - OLD.units WHERE ledger_id = NEW.ledger_id;
END;
CREATE TRIGGER agg_stock_group_ins AFTER INSERT ON agg_stock BEGIN
)SQL" + groupIn
        + "END;\nCREATE TRIGGER agg_stock_group_del AFTER DELETE ON agg_stock BEGIN\n" + groupOut
        + "END;\n-- The common change: a line's quantity moves its group's.\n" + GroupUnitsTrigger("")
        + "CREATE TRIGGER agg_stock_group_keys AFTER UPDATE OF ledger_id, " + keys
        + " ON agg_stock WHEN NOT ("
        + same + ") BEGIN\n" + groupOut + groupIn + "END;\n";
}

// The GROUP BY names the first ten columns, as many as agg_stock_group's primary key. `where` must
// start with a space and may use ?1.
std::string StockGroupRows(const std::string& where)
{
    std::string keys;
    for (const std::string& k : StockGroupKeyList())
        keys += ", " + k;
    return "SELECT ledger_id" + keys + ", COUNT(*), SUM(units) FROM (SELECT s.ledger_id, " + GroupColumns("s", "m.mask", true)
        + ", s.units FROM agg_stock s JOIN agg_stock_ledger m ON m.ledger_id = s.ledger_id" + where
        + ") GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
}

// Refills a ledger's stock groups for `keys` (the schema step that made them).
void RebuildStockGroups(Db& w, std::int64_t ledgerId, const std::vector<std::string>& keys)
{
    // When the kept mask already equals the chosen one, nothing is rebuilt. A ledger without a row
    // falls through and gets one.
    const int mask = StockGroupMask(keys);
    Stmt kept = w.prepare("SELECT mask FROM agg_stock_ledger WHERE ledger_id = ?");
    kept.bind(ledgerId);
    if (kept.step() && kept.i64(0) == mask)
        return;
    // The read statement is reset before the writes that follow.
    kept.reset();
    w.prepare("DELETE FROM agg_stock_group WHERE ledger_id = ?").bind(ledgerId).run();
    // The ledger's counts are set to 0 before the groups are inserted, because
    // agg_stock_ledger_ins adds each inserted group back to them. Without the reset the counts
    // would be doubled.
    w.prepare("INSERT INTO agg_stock_ledger VALUES (?1, ?2, 0, 0) ON CONFLICT DO UPDATE SET mask = ?2, groups = 0, "
              "units = 0")
        .bind(ledgerId, mask)
        .run();
    w.prepare("INSERT INTO agg_stock_group " + StockGroupRows(" WHERE s.ledger_id = ?1")).bind(ledgerId).run();
}

} // namespace

// Replaces the units trigger and the stock change log's update trigger with versions that stand
// aside while agg_bills_owed has rows. A group of saves then writes the log itself through
// AddStockTotalMoves.
std::string OwedTotalsStockTriggersSql()
{
    const std::string owed = "EXISTS (SELECT 1 FROM agg_bills_owed)";
    // The log records the old row, and also the new one when the update changed its id or ledger.
    return "DROP TRIGGER IF EXISTS agg_stock_group_units;\n" + GroupUnitsTrigger(owed)
        + "DROP TRIGGER IF EXISTS stock_changes_upd;\n"
          "CREATE TRIGGER stock_changes_upd AFTER UPDATE ON agg_stock WHEN NOT "
        + owed
        + " BEGIN\n"
          "    INSERT INTO stock_changes (ledger_id, row_id) VALUES (OLD.ledger_id, OLD.id);\n"
          "    INSERT INTO stock_changes (ledger_id, row_id)\n"
          "    SELECT NEW.ledger_id, NEW.id WHERE NEW.id IS NOT OLD.id OR NEW.ledger_id IS NOT OLD.ledger_id;\n"
          "END;\n";
}

// Writes one log entry per moved row, in statements of at most 100 rows (200 parameters each).
// Example: 250 moves give statements of 100, 100 and 50 rows; an empty list writes nothing.
void AddStockTotalMoves(Db& writer, const std::vector<StockTotalMove>& moved)
{
    // The change log: one entry per moved row, as its update trigger writes it.
    constexpr size_t kLogRows = 100;
    for (size_t at = 0; at < moved.size(); at += kLogRows) {
        const size_t rows = std::min(kLogRows, moved.size() - at);
        std::string sql = "INSERT INTO stock_changes (ledger_id, row_id) VALUES ";
        for (size_t r = 0; r < rows; ++r)
            sql += r ? ",(?, ?)" : "(?, ?)";
        Stmt log = writer.prepare(sql);
        for (size_t r = 0; r < rows; ++r)
            log.bindAt(int(2 * r + 1), moved[at + r].ledger).bindAt(int(2 * r + 2), moved[at + r].id);
        log.run();
    }
}

// The fill writes into the total tables directly, so the new triggers on journal do not fire and
// ledger_changes starts without a row for the ledger.
void AddJournalTotals(Db& w)
{
    w.exec(kJournalTotalsSql);
    w.exec(std::string("INSERT INTO agg_journal_day ") + kJournalDayRows);
    w.exec(std::string("INSERT INTO agg_journal_group ") + kJournalGroupRows);
}

void AddDebtTotals(Db& w)
{
    // The triggers are created on agg_company_bills and agg_company_journal, so those tables must
    // already exist when this runs.
    w.exec(DebtTotalsSql());
    // Each company row inserted fires agg_debt_ledger_ins, which fills agg_debt_ledger with no
    // query of its own.
    w.exec("INSERT INTO agg_company_debt " + DebtRows());
}

void AddStockGroupTotals(Db& w)
{
    w.exec(StockGroupTotalsSql());
    std::vector<std::int64_t> ledgers;
    // Covers every ledger that has stock rows or has chosen group keys in its settings.
    Stmt st = w.prepare("SELECT DISTINCT ledger_id FROM agg_stock UNION SELECT ledger_id FROM settings WHERE key = ?");
    st.bind(kStockGroupSettingKey);
    while (st.step())
        ledgers.push_back(st.i64(0));
    // All ledgers are read and the statement is reset before any rebuild writes.
    st.reset();
    for (std::int64_t l : ledgers)
        RebuildStockGroups(w, l, ReadStockGroup(w, l));
}

// Each stored table is compared with the query that recomputes it, and any difference is appended
// to `out`.
void CheckPageTotals(Db& db, std::vector<AggregateDifference>& out)
{
    struct Total
    {
        const char* table;
        std::string columns;
        std::string fromRows;
        std::string keptZero; // a condition that leaves out stored rows equal to no row
    };
    const Total totals[] = {
        { "agg_journal_day", "ledger_id, biz_date, io, entries, amount_fen", kJournalDayRows, "" },
        { "agg_journal_group", "ledger_id, dim, key, io, entries, amount_fen", kJournalGroupRows, "" },
        { "agg_company_debt",
            "ledger_id, side, company_name, bill_fen, settled_fen, bills, last_date, debt_fen, forward_fen, back_fen",
            DebtRows(), "" },
        { "agg_debt_ledger",
            "ledger_id, side, companies, bill_fen, settled_fen, debt_companies, debt_bill_fen, debt_settled_fen, "
            "bill_companies, forward_fen, back_fen",
            kDebtLedgerRows, " WHERE companies <> 0" },
    };
    for (const Total& t : totals)
        CompareWithRows(db, t.table, "SELECT " + t.columns + " FROM " + t.table + t.keptZero, t.fromRows, out);
}

namespace {

// Days since 1970-01-01 of a "yyyy-mm-dd" date (the civil calendar's count).
std::int64_t DayNumber(const std::string& date)
{
    // Expects the year at positions 0–3, the month at 5–6 and the day at 8–9. Example: 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 × 146097 + 135080 − 719468 = 0.
    int y = std::atoi(date.substr(0, 4).c_str());
    const int m = std::atoi(date.substr(5, 2).c_str());
    const int d = std::atoi(date.substr(8, 2).c_str());
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return std::int64_t(era) * 146097 + doe - 719468;
}

} // namespace

// True when the days of [first, last] that fall outside the requested period are fewer than the
// days inside it. Example with day numbers: a 100, z 130, s 104, e 130 gives 4 outside and 27
// inside, so true. An empty first, or a period that misses the range, gives false.
bool FewerDaysOutside(const std::string& first, const std::string& last, const std::string& sdate,
    const std::string& edate)
{
    if (first.empty())
        return false;
    const std::int64_t a = DayNumber(first), z = DayNumber(last);
    const std::int64_t s = sdate.empty() ? a : std::max(a, DayNumber(sdate));
    const std::int64_t e = edate.empty() ? z : std::min(z, DayNumber(edate));
    if (s > e)
        return false;
    return (s - a) + (z - e) < e - s + 1;
}

// Uses the numbered parameters ?first and ?first+1. `to` always takes first+1, even when `from` is
// empty, and BindPeriodBounds follows the same numbering. Example: "biz_date" with first 3 gives "
// AND biz_date >= ?3 AND biz_date <= ?4".
std::string PeriodBoundsSql(
    const char* column, const std::string& from, const std::string& to, bool exclusive, int first)
{
    std::string sql;
    if (!from.empty())
        sql += std::string(" AND ") + column + (exclusive ? " > ?" : " >= ?") + std::to_string(first);
    if (!to.empty())
        sql += std::string(" AND ") + column + (exclusive ? " < ?" : " <= ?") + std::to_string(first + 1);
    return sql;
}

// Binds only the bounds that PeriodBoundsSql wrote, at the same positions.
void BindPeriodBounds(Stmt& st, int first, const std::string& from, const std::string& to)
{
    if (!from.empty())
        st.bindAt(first, from);
    if (!to.empty())
        st.bindAt(first + 1, to);
}

// Gives 0 when the ledger has no row for the kind, that is, before any trigger has counted a
// change.
std::int64_t LedgerChangeNumber(Db& db, std::int64_t ledgerId, const char* kind)
{
    Stmt st = db.prepare("SELECT n FROM ledger_changes WHERE ledger_id = ? AND kind = ?");
    st.bind(ledgerId, kind);
    return st.step() ? st.i64(0) : 0;
}

} // namespace qvs
