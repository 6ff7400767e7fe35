#include "server/db/aggregates.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "server/db/db.h"
#include "server/db/pagetotals.h"

namespace qvs {

// Money in whole fen and quantities in ten-thousandths, so that sums stay exact through any number of changes.
#define QV_FEN(t) "CAST(ROUND(" t " * 100) AS INTEGER)"
#define QV_SIGN(type)                                                                                                  \
    "(CASE " type " WHEN 'in' THEN 1 WHEN 'sr' THEN 1 WHEN 'out' THEN -1 WHEN 'pr' THEN -1 ELSE 0 END)"
#define QV_UNITS(q) "CAST(ROUND(" q " * 10000) AS INTEGER)"
#define QV_STOCK_KEY "code, name, spec, unit, ext1, ext2, ext3, ext4, ext5"
#define QV_STOCK_MATCH(r)                                                                                              \
    "ledger_id = " r ".ledger_id AND code = " r ".code AND name = " r ".name AND spec = " r ".spec AND unit = " r      \
    ".unit AND ext1 = " r ".ext1 AND ext2 = " r ".ext2 AND ext3 = " r ".ext3 AND ext4 = " r ".ext4 AND ext5 = " r      \
    ".ext5"
// The lines of bill `b`, found through their bill's index: the ledger is only checked ("+" keeps the planner
// off the (ledger, goods) index, which would read every line of the ledger for each bill).
#define QV_LINES_OF(b) "(SELECT COUNT(*) FROM bill_lines WHERE bill_id = " b ".id AND +ledger_id = " b ".ledger_id)"
#define QV_BILL_OF(r)                                                                                                  \
    "(SELECT ledger_id, type, bill_date FROM bills WHERE id = " r ".bill_id AND ledger_id = " r ".ledger_id)"

// A line joins its bill's day and its stock key; a line going out leaves them (the bill still signs it).
// clang-format off
#define QV_LINE_IN                                                                                                     \
    "UPDATE agg_bill_day SET lines = lines + 1 WHERE (ledger_id, type, bill_date) = " QV_BILL_OF("NEW") ";\n"         \
    "INSERT INTO agg_stock (ledger_id, code, name, spec, unit, ext1, ext2, ext3, ext4, ext5, lines, units, id) "       \
    "SELECT NEW.ledger_id, NEW.code, NEW.name, NEW.spec, NEW.unit, NEW.ext1, NEW.ext2, NEW.ext3, NEW.ext4, NEW.ext5, " \
    "1, " QV_SIGN("b.type") " * " QV_UNITS("NEW.qty") ", (SELECT COALESCE(MAX(id), 0) + 1 FROM agg_stock) "            \
    "FROM bills b "                                                                                                    \
    "WHERE b.id = NEW.bill_id AND b.ledger_id = NEW.ledger_id "                                                        \
    "ON CONFLICT DO UPDATE SET lines = lines + 1, units = units + excluded.units;\n"
#define QV_LINE_OUT                                                                                                    \
    "UPDATE agg_bill_day SET lines = lines - 1 WHERE (ledger_id, type, bill_date) = " QV_BILL_OF("OLD") ";\n"         \
    "UPDATE agg_stock SET lines = lines - 1, units = units - (SELECT " QV_SIGN("b.type") " FROM bills b "              \
    "WHERE b.id = OLD.bill_id AND b.ledger_id = OLD.ledger_id) * " QV_UNITS("OLD.qty")                                 \
    " WHERE " QV_STOCK_MATCH("OLD")                                                                                    \
    " AND EXISTS (SELECT 1 FROM bills b WHERE b.id = OLD.bill_id AND b.ledger_id = OLD.ledger_id);\n"                 \
    "DELETE FROM agg_stock WHERE " QV_STOCK_MATCH("OLD") " AND lines = 0;\n"
// A new bill joins its day's and its company's sums.
#define QV_BILL_IN                                                                                                     \
    "INSERT INTO agg_bill_day VALUES (NEW.ledger_id, NEW.type, NEW.bill_date, 1, 0, " QV_FEN("NEW.total") ") "         \
    "ON CONFLICT DO UPDATE SET bills = bills + 1, total_fen = total_fen + excluded.total_fen;\n"                       \
    "INSERT INTO agg_company_bills VALUES (NEW.ledger_id, NEW.company_name, NEW.type, 1, " QV_FEN("NEW.total")         \
    ", NEW.bill_date) ON CONFLICT DO UPDATE SET bills = bills + 1, total_fen = total_fen + excluded.total_fen, "      \
    "last_date = MAX(last_date, excluded.last_date);\n"
// clang-format on
// A journal entry naming a company joins, or leaves, its company's sums.
#define QV_ENTRY_IN                                                                                                    \
    "INSERT INTO agg_company_journal VALUES (NEW.ledger_id, NEW.company_name, NEW.io, NEW.category, 1, "               \
    "NEW.amount_fen) ON CONFLICT DO UPDATE SET entries = entries + 1, amount_fen = amount_fen + "                      \
    "excluded.amount_fen;\n"
#define QV_ENTRY_OUT                                                                                                   \
    "UPDATE agg_company_journal SET entries = entries - 1, amount_fen = amount_fen - OLD.amount_fen "                  \
    "WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name AND io = OLD.io AND category = "              \
    "OLD.category;\n"                                                                                                  \
    "DELETE FROM agg_company_journal WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name "             \
    "AND io = OLD.io AND category = OLD.category AND entries = 0;\n"

const char* const kAggregatesSchemaSql = R"SQL(
CREATE TABLE agg_bill_day (
    ledger_id INTEGER NOT NULL,
    type TEXT NOT NULL,
    bill_date TEXT NOT NULL,
    bills INTEGER NOT NULL,
    lines INTEGER NOT NULL,
    total_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, type, bill_date)
) WITHOUT ROWID;
CREATE TABLE agg_company_bills (
    ledger_id INTEGER NOT NULL,
    company_name TEXT NOT NULL,
    type TEXT NOT NULL,
    bills INTEGER NOT NULL,
    total_fen INTEGER NOT NULL,
    last_date TEXT NOT NULL,
    PRIMARY KEY (ledger_id, company_name, type)
) WITHOUT ROWID;
CREATE TABLE agg_company_journal (
    ledger_id INTEGER NOT NULL,
    company_name TEXT NOT NULL,
    io INTEGER NOT NULL,
    category TEXT NOT NULL,
    entries INTEGER NOT NULL,
    amount_fen INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, company_name, io, category)
) WITHOUT ROWID;
-- Stored in key order (pages of groups stream from it); id names a row (the kept rows of keyword search and
-- stock_changes know it by that).
CREATE TABLE agg_stock (
    ledger_id INTEGER NOT NULL,
    code TEXT NOT NULL, name TEXT NOT NULL, spec TEXT NOT NULL, unit TEXT NOT NULL,
    ext1 TEXT NOT NULL, ext2 TEXT NOT NULL, ext3 TEXT NOT NULL, ext4 TEXT NOT NULL, ext5 TEXT NOT NULL,
    lines INTEGER NOT NULL,
    units INTEGER NOT NULL,
    id INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, code, name, spec, unit, ext1, ext2, ext3, ext4, ext5)
) WITHOUT ROWID;
CREATE UNIQUE INDEX agg_stock_id ON agg_stock(id);
-- The stock page's keyword once went through this trigram index of each key's texts; a later step drops it.
CREATE VIRTUAL TABLE stock_fts USING fts5(code, name, ext1, ext2, ext3, ext4, ext5, content='', tokenize='trigram');
CREATE VIRTUAL TABLE stock_fts_terms USING fts5vocab(stock_fts, 'row');
CREATE TRIGGER stock_fts_ins AFTER INSERT ON agg_stock BEGIN
    INSERT INTO stock_fts(rowid, code, name, ext1, ext2, ext3, ext4, ext5) VALUES (NEW.id, NEW.code || char(1),
        NEW.name || char(1), NEW.ext1 || char(1), NEW.ext2 || char(1), NEW.ext3 || char(1), NEW.ext4 || char(1),
        NEW.ext5 || char(1));
END;
CREATE TRIGGER stock_fts_del AFTER DELETE ON agg_stock BEGIN
    INSERT INTO stock_fts(stock_fts, rowid, code, name, ext1, ext2, ext3, ext4, ext5) VALUES ('delete', OLD.id,
        OLD.code || char(1), OLD.name || char(1), OLD.ext1 || char(1), OLD.ext2 || char(1), OLD.ext3 || char(1),
        OLD.ext4 || char(1), OLD.ext5 || char(1));
END;
CREATE TABLE agg_catalog (
    ledger_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, kind)
) WITHOUT ROWID;

-- A bill's type and ledger are its own for life: the sums of its lines are signed and placed by them.
CREATE TRIGGER bills_fixed BEFORE UPDATE OF type, ledger_id ON bills
WHEN OLD.type IS NOT NEW.type OR OLD.ledger_id IS NOT NEW.ledger_id
BEGIN SELECT RAISE(ABORT, 'a bill keeps its type and ledger'); END;

CREATE TRIGGER agg_bills_ins AFTER INSERT ON bills BEGIN
)SQL" QV_BILL_IN R"SQL(END;

-- Lines go first, through their own trigger, while the bill that signs them is still there.
CREATE TRIGGER agg_bills_del_lines BEFORE DELETE ON bills BEGIN
    DELETE FROM bill_lines WHERE bill_id = OLD.id;
END;

CREATE TRIGGER agg_bills_del AFTER DELETE ON bills BEGIN
    UPDATE agg_bill_day SET bills = bills - 1, total_fen = total_fen - )SQL" QV_FEN("OLD.total") R"SQL(
    WHERE ledger_id = OLD.ledger_id AND type = OLD.type AND bill_date = OLD.bill_date;
    DELETE FROM agg_bill_day WHERE ledger_id = OLD.ledger_id AND type = OLD.type AND bill_date = OLD.bill_date
        AND bills = 0;
    UPDATE agg_company_bills SET bills = bills - 1, total_fen = total_fen - )SQL" QV_FEN("OLD.total") R"SQL(,
        last_date = COALESCE((SELECT MAX(bill_date) FROM bills WHERE ledger_id = OLD.ledger_id
            AND company_name = OLD.company_name AND type = OLD.type), '')
    WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name AND type = OLD.type;
    DELETE FROM agg_company_bills WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name
        AND type = OLD.type AND bills = 0;
END;

-- agg_bills_upd: see kBillsUpdateTriggerSql.

CREATE TRIGGER agg_lines_ins AFTER INSERT ON bill_lines BEGIN
)SQL" QV_LINE_IN R"SQL(END;

CREATE TRIGGER agg_lines_del AFTER DELETE ON bill_lines BEGIN
)SQL" QV_LINE_OUT R"SQL(END;

CREATE TRIGGER agg_lines_upd AFTER UPDATE OF bill_id, ledger_id, qty, code, name, spec, unit, ext1, ext2, ext3, ext4,
    ext5 ON bill_lines BEGIN
)SQL" QV_LINE_OUT QV_LINE_IN R"SQL(END;

CREATE TRIGGER agg_journal_ins AFTER INSERT ON journal WHEN NEW.company_name <> '' BEGIN
)SQL" QV_ENTRY_IN R"SQL(END;

CREATE TRIGGER agg_journal_del AFTER DELETE ON journal WHEN OLD.company_name <> '' BEGIN
)SQL" QV_ENTRY_OUT R"SQL(END;

CREATE TRIGGER agg_journal_upd_old AFTER UPDATE OF ledger_id, company_name, io, category, amount_fen ON journal
WHEN OLD.company_name <> '' BEGIN
)SQL" QV_ENTRY_OUT R"SQL(END;

CREATE TRIGGER agg_journal_upd_new AFTER UPDATE OF ledger_id, company_name, io, category, amount_fen ON journal
WHEN NEW.company_name <> '' BEGIN
)SQL" QV_ENTRY_IN R"SQL(END;

CREATE TRIGGER agg_goods_ins AFTER INSERT ON goods BEGIN
    INSERT INTO agg_catalog VALUES (NEW.ledger_id, 'goods', 1) ON CONFLICT DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER agg_goods_del AFTER DELETE ON goods BEGIN
    UPDATE agg_catalog SET n = n - 1 WHERE ledger_id = OLD.ledger_id AND kind = 'goods';
END;
CREATE TRIGGER agg_companies_ins AFTER INSERT ON companies BEGIN
    INSERT INTO agg_catalog VALUES (NEW.ledger_id, 'companies', 1) ON CONFLICT DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER agg_companies_del AFTER DELETE ON companies BEGIN
    UPDATE agg_catalog SET n = n - 1 WHERE ledger_id = OLD.ledger_id AND kind = 'companies';
END;
CREATE TRIGGER catalog_ledger_fixed_goods BEFORE UPDATE OF ledger_id ON goods WHEN OLD.ledger_id IS NOT NEW.ledger_id
BEGIN SELECT RAISE(ABORT, 'a record keeps its ledger'); END;
CREATE TRIGGER catalog_ledger_fixed_companies BEFORE UPDATE OF ledger_id ON companies
WHEN OLD.ledger_id IS NOT NEW.ledger_id BEGIN SELECT RAISE(ABORT, 'a record keeps its ledger'); END;

-- The stock page's keyword and the debts list read these in key order.
CREATE INDEX agg_company_bills_type ON agg_company_bills(ledger_id, type, company_name);
)SQL";

// A bill moving to another day, total or company moves its sums; its lines are counted through QV_LINES_OF.
const char* const kBillsUpdateTriggerSql = R"SQL(
DROP TRIGGER IF EXISTS agg_bills_upd;
CREATE TRIGGER agg_bills_upd AFTER UPDATE OF bill_date, total, company_name ON bills
WHEN OLD.bill_date IS NOT NEW.bill_date OR OLD.total IS NOT NEW.total OR OLD.company_name IS NOT NEW.company_name
BEGIN
    UPDATE agg_bill_day SET bills = bills - 1, total_fen = total_fen - )SQL" QV_FEN("OLD.total") R"SQL(,
        lines = lines - )SQL" QV_LINES_OF("OLD") R"SQL(
    WHERE ledger_id = OLD.ledger_id AND type = OLD.type AND bill_date = OLD.bill_date;
    DELETE FROM agg_bill_day WHERE ledger_id = OLD.ledger_id AND type = OLD.type AND bill_date = OLD.bill_date
        AND bills = 0;
    INSERT INTO agg_bill_day VALUES (NEW.ledger_id, NEW.type, NEW.bill_date, 1,
        )SQL" QV_LINES_OF("NEW") R"SQL(, )SQL" QV_FEN("NEW."
                                                      "total") R"SQL()
    ON CONFLICT DO UPDATE SET bills = bills + 1, lines = lines + excluded.lines,
        total_fen = total_fen + excluded.total_fen;
    UPDATE agg_company_bills SET bills = bills - 1, total_fen = total_fen - )SQL" QV_FEN("OLD.total") R"SQL(
    WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name AND type = OLD.type;
    DELETE FROM agg_company_bills WHERE ledger_id = OLD.ledger_id AND company_name = OLD.company_name
        AND type = OLD.type AND bills = 0;
    INSERT INTO agg_company_bills VALUES (NEW.ledger_id, NEW.company_name, NEW.type, 1, )SQL" QV_FEN("NEW.total") R"SQL(, NEW.bill_date)
    ON CONFLICT DO UPDATE SET bills = bills + 1, total_fen = total_fen + excluded.total_fen;
    UPDATE agg_company_bills SET last_date = COALESCE((SELECT MAX(b.bill_date) FROM bills b
            WHERE b.ledger_id = agg_company_bills.ledger_id AND b.company_name = agg_company_bills.company_name
            AND b.type = agg_company_bills.type), '')
    WHERE ledger_id = NEW.ledger_id AND type = NEW.type AND company_name IN (OLD.company_name, NEW.company_name);
END;
)SQL";

namespace {

struct Aggregate
{
    const char* table;
    const char* columns;
    const char* fromRows; // the table's rows recomputed, in `columns` order
};

// Counts of zero are rows the triggers remove; agg_catalog keeps its rows (a ledger's count may be 0). Every line
// is read in the table's own order (NOT INDEXED): through an index the planner may take for the grouping, each
// line would be a read of its own page.
const Aggregate kAggregates[] = {
    { "agg_bill_day", "ledger_id, type, bill_date, bills, lines, total_fen",
        "SELECT b.ledger_id, b.type, b.bill_date, COUNT(*), SUM(" QV_LINES_OF("b") "), SUM(" QV_FEN(
            "b.total") ") FROM bills b GROUP BY 1, 2, 3" },
    { "agg_company_bills", "ledger_id, company_name, type, bills, total_fen, last_date",
        "SELECT ledger_id, company_name, type, COUNT(*), SUM(" QV_FEN("total") "), MAX(bill_date) FROM bills "
                                                                               "GROUP BY 1, 2, 3" },
    { "agg_company_journal", "ledger_id, company_name, io, category, entries, amount_fen",
        "SELECT ledger_id, company_name, io, category, COUNT(*), SUM(amount_fen) FROM journal "
        "WHERE company_name <> '' GROUP BY 1, 2, 3, 4" },
    { "agg_stock", "ledger_id, " QV_STOCK_KEY ", lines, units",
        "SELECT l.ledger_id, l.code, l.name, l.spec, l.unit, l.ext1, l.ext2, l.ext3, l.ext4, l.ext5, COUNT(*), "
        "SUM(" QV_SIGN("b.type") " * " QV_UNITS(
            "l.qty") ") FROM bill_lines l NOT INDEXED JOIN bills b ON b.id = l.bill_id "
                     "AND b.ledger_id = l.ledger_id GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10" },
    { "agg_catalog", "ledger_id, kind, n",
        "SELECT ledger_id, 'goods', COUNT(*) FROM goods GROUP BY 1 UNION ALL "
        "SELECT ledger_id, 'companies', COUNT(*) FROM companies GROUP BY 1" },
};

} // namespace

// Schema step 32 let a new bill's save note its sums in tables of notes; step 33 (kOwedTotalsSql) replaced the
// notes with the bill's id: the sums are read from the bill and its lines when its group adds them.
// clang-format off
#define QV_BATCHED "EXISTS (SELECT 1 FROM agg_lines_batch)"
#define QV_LINE_NOTE(r, n, q)                                                                                          \
    "INSERT INTO agg_stock_pending SELECT " r ".ledger_id, " r ".code, " r ".name, " r ".spec, " r ".unit, "           \
    r ".ext1, " r ".ext2, " r ".ext3, " r ".ext4, " r ".ext5, " n ", " q " FROM bills b "                              \
    "WHERE b.id = " r ".bill_id AND b.ledger_id = " r ".ledger_id;\n"
// The bills' and lines' triggers of either way, before one of them is made.
#define QV_DROP_BILL_TRIGGERS                                                                                          \
    "DROP TRIGGER IF EXISTS agg_bills_ins;\nDROP TRIGGER IF EXISTS agg_bills_ins_batched;\n"                          \
    "DROP TRIGGER IF EXISTS agg_lines_ins;\nDROP TRIGGER IF EXISTS agg_lines_del;\n"                                  \
    "DROP TRIGGER IF EXISTS agg_lines_ins_batched;\nDROP TRIGGER IF EXISTS agg_lines_del_batched;\n"
// clang-format on
const char* const kBatchedTotalsSql = R"SQL(
CREATE TABLE IF NOT EXISTS agg_lines_batch (saving INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agg_stock_pending (
    ledger_id INTEGER NOT NULL,
    code TEXT NOT NULL, name TEXT NOT NULL, spec TEXT NOT NULL, unit TEXT NOT NULL,
    ext1 TEXT NOT NULL, ext2 TEXT NOT NULL, ext3 TEXT NOT NULL, ext4 TEXT NOT NULL, ext5 TEXT NOT NULL,
    lines INTEGER NOT NULL,
    units INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS agg_bill_pending (
    ledger_id INTEGER NOT NULL,
    type TEXT NOT NULL,
    bill_date TEXT NOT NULL,
    company_name TEXT NOT NULL,
    bills INTEGER NOT NULL,
    lines INTEGER NOT NULL,
    total_fen INTEGER NOT NULL
);
)SQL" QV_DROP_BILL_TRIGGERS R"SQL(CREATE TRIGGER agg_bills_ins AFTER INSERT ON bills WHEN NOT )SQL" QV_BATCHED
                                      R"SQL( BEGIN
)SQL" QV_BILL_IN R"SQL(END;
CREATE TRIGGER agg_bills_ins_batched AFTER INSERT ON bills WHEN )SQL" QV_BATCHED R"SQL( BEGIN
    INSERT INTO agg_bill_pending
    VALUES (NEW.ledger_id, NEW.type, NEW.bill_date, NEW.company_name, 1, 0, )SQL" QV_FEN("NEW.total") R"SQL();
END;
CREATE TRIGGER agg_lines_ins AFTER INSERT ON bill_lines WHEN NOT )SQL" QV_BATCHED R"SQL( BEGIN
)SQL" QV_LINE_IN R"SQL(END;
CREATE TRIGGER agg_lines_del AFTER DELETE ON bill_lines WHEN NOT )SQL" QV_BATCHED R"SQL( BEGIN
)SQL" QV_LINE_OUT R"SQL(END;
CREATE TRIGGER agg_lines_ins_batched AFTER INSERT ON bill_lines WHEN )SQL" QV_BATCHED R"SQL( BEGIN
)SQL" QV_LINE_NOTE("NEW", "1", QV_SIGN("b.type") " * " QV_UNITS("NEW.qty")) R"SQL(END;
CREATE TRIGGER agg_lines_del_batched AFTER DELETE ON bill_lines WHEN )SQL" QV_BATCHED R"SQL( BEGIN
)SQL" QV_LINE_NOTE("OLD", "-1", "-(" QV_SIGN("b.type") " * " QV_UNITS("OLD.qty") ")") R"SQL(END;
)SQL";

// A new bill's save does not move the running totals row by row: its id in agg_bills_owed (a row of the save's
// own savepoint) sets the bill's and its lines' triggers aside, and ApplyBatchedTotals later adds the sums of
// every owed bill of the group at once, one row per day, company and stock key, reading them from the bills and
// lines with the triggers' own arithmetic. Any other writer finds the table empty and the triggers do what they
// always did.
#define QV_OWED "EXISTS (SELECT 1 FROM agg_bills_owed)"
const char* const kOwedTotalsSql = R"SQL(
CREATE TABLE IF NOT EXISTS agg_bills_owed (bill_id INTEGER PRIMARY KEY);
)SQL" QV_DROP_BILL_TRIGGERS R"SQL(CREATE TRIGGER agg_bills_ins AFTER INSERT ON bills WHEN NOT )SQL" QV_OWED R"SQL( BEGIN
)SQL" QV_BILL_IN R"SQL(END;
CREATE TRIGGER agg_lines_ins AFTER INSERT ON bill_lines WHEN NOT )SQL" QV_OWED R"SQL( BEGIN
)SQL" QV_LINE_IN R"SQL(END;
CREATE TRIGGER agg_lines_del AFTER DELETE ON bill_lines WHEN NOT )SQL" QV_OWED R"SQL( BEGIN
)SQL" QV_LINE_OUT R"SQL(END;
DROP TABLE IF EXISTS agg_lines_batch;
DROP TABLE IF EXISTS agg_stock_pending;
DROP TABLE IF EXISTS agg_bill_pending;
)SQL";

namespace {

// The day and company sums of the owed bills, and their lines' stock keys, each added once.
struct OwedSums
{
    struct Bills
    {
        std::int64_t bills = 0, lines = 0, totalFen = 0;
        std::string lastDate;
    };
    struct Stock
    {
        std::int64_t lines = 0, units = 0;
    };
    using Key = std::tuple<std::int64_t, std::string, std::string>;
    std::map<Key, Bills> days; // ledger, type, day
    std::map<Key, Bills> companies; // ledger, company, type
    std::map<std::pair<std::int64_t, StockKey>, Stock> stock; // ledger, key
};

// What the bill's triggers and its lines' would have added. A line counts only under a bill of its own ledger.
void SumOwedBill(Db& writer, std::int64_t billId, OwedSums& sums)
{
    Stmt bill = writer.prepare(
        "SELECT ledger_id, type, bill_date, company_name, " QV_FEN("total") " FROM bills WHERE id = ?");
    bill.bind(billId);
    if (!bill.step())
        return;
    const std::int64_t ledger = bill.i64(0);
    const std::string type = bill.text(1), day = bill.text(2);
    std::int64_t lines = 0;
    {
        // The lines of the bill just read, under its own ledger, with its type's sign: what the lines' triggers
        // add, without looking the bill up again for each line. "+" keeps the index on the bill's id the
        // planner's only choice.
        Stmt st = writer.prepare("SELECT ledger_id, " QV_STOCK_KEY ", " QV_SIGN("?") " * " QV_UNITS(
            "qty") " FROM bill_lines WHERE bill_id = ? AND +ledger_id = ?");
        st.bind(type, billId, ledger);
        std::pair<std::int64_t, StockKey> key;
        while (st.step()) {
            ++lines;
            key.first = st.i64(0);
            for (int c = 0; c < 9; ++c)
                key.second[size_t(c)] = st.text(c + 1);
            OwedSums::Stock& s = sums.stock[key];
            s.lines += 1;
            s.units += st.i64(10);
        }
    }
    OwedSums::Bills& d = sums.days[{ ledger, type, day }];
    d.bills += 1;
    d.lines += lines;
    d.totalFen += bill.i64(4);
    OwedSums::Bills& c = sums.companies[{ ledger, bill.text(3), type }];
    c.bills += 1;
    c.totalFen += bill.i64(4);
    c.lastDate = std::max(c.lastDate, day);
}

void AddOwedSums(Db& writer, const OwedSums& sums)
{
    for (const auto& [key, d] : sums.days) {
        Stmt add = writer.prepare("INSERT INTO agg_bill_day VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET "
                                  "bills = bills + excluded.bills, lines = lines + excluded.lines, "
                                  "total_fen = total_fen + excluded.total_fen");
        add.bind(std::get<0>(key), std::get<1>(key), std::get<2>(key), d.bills, d.lines, d.totalFen).run();
    }
    for (const auto& [key, c] : sums.companies) {
        Stmt add = writer.prepare("INSERT INTO agg_company_bills VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET "
                                  "bills = bills + excluded.bills, total_fen = total_fen + excluded.total_fen, "
                                  "last_date = MAX(last_date, excluded.last_date)");
        add.bind(std::get<0>(key), std::get<1>(key), std::get<2>(key), c.bills, c.totalFen, c.lastDate).run();
    }
    if (sums.stock.empty())
        return;
    // A new key gets the next free id, and its own triggers log it. A key already there moves here: while bills
    // are owed its update trigger leaves the change log alone, and it is written once below.
    std::int64_t nextId = 0;
    {
        Stmt last = writer.prepare("SELECT COALESCE(MAX(id), 0) FROM agg_stock");
        if (last.step())
            nextId = last.i64(0);
    }
    // Several keys per statement (chunks of 32, 16, ... 1): one statement's own costs instead of one per key.
    static const std::array<std::string, 6> kUpsertSql = [] {
        std::array<std::string, 6> t;
        for (size_t k = 0; k < t.size(); ++k) {
            t[k] = "INSERT INTO agg_stock (ledger_id, " QV_STOCK_KEY ", lines, units, id) VALUES ";
            for (size_t r = 0; r < (size_t(1) << k); ++r)
                t[k] += r ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?)";
            // Only the row's number and ledger come back: handing back the nine texts of each key cost more
            // than the rest of its upsert.
            t[k] += " ON CONFLICT DO UPDATE SET lines = lines + excluded.lines, units = units + excluded.units "
                    "RETURNING id, ledger_id";
        }
        return t;
    }();
    std::vector<StockTotalMove> moved;
    const std::int64_t firstNew = nextId + 1;
    for (auto it = sums.stock.begin(); it != sums.stock.end();) {
        size_t k = kUpsertSql.size() - 1;
        while ((size_t(1) << k) > size_t(std::distance(it, sums.stock.end())))
            --k;
        const size_t rows = size_t(1) << k;
        Stmt add = writer.prepare(kUpsertSql[k]);
        for (size_t r = 0; r < rows; ++r, ++it) {
            const auto& [key, s] = *it;
            const int base = int(r * 13);
            add.bindAt(base + 1, key.first);
            for (int c = 0; c < 9; ++c)
                add.bindKept(base + c + 2, key.second[size_t(c)]);
            add.bindAt(base + 11, s.lines).bindAt(base + 12, s.units).bindAt(base + 13, ++nextId);
        }
        size_t returned = 0;
        while (add.step()) {
            ++returned;
            const std::int64_t id = add.i64(0);
            if (id >= firstNew && id <= nextId)
                continue; // added with the id it was given: its own insert triggers placed it
            // Moved: the conflict was on the key, as the new ids lie past every id there is.
            moved.push_back({ add.i64(1), id });
        }
        if (returned != rows)
            throw DbError(1, "a stock total was neither added nor moved"); // SQLITE_ERROR
    }
    AddStockTotalMoves(writer, moved);
}

} // namespace

void ApplyBatchedTotals(Db& writer)
{
    // All of it or nothing: after a failure the owed bills stay owed, and no total holds part of them.
    // Prepared statements, kept in the writer's cache: every group's commit runs these three.
    writer.prepare("SAVEPOINT owed_totals").run();
    try {
        std::vector<std::int64_t> owed;
        {
            Stmt st = writer.prepare("SELECT bill_id FROM agg_bills_owed");
            while (st.step())
                owed.push_back(st.i64(0));
        }
        if (!owed.empty()) {
            OwedSums sums;
            for (std::int64_t id : owed)
                SumOwedBill(writer, id, sums);
            AddOwedSums(writer, sums);
            writer.prepare("DELETE FROM agg_bills_owed").run();
        }
    } catch (...) {
        writer.exec("ROLLBACK TO owed_totals; RELEASE owed_totals");
        throw;
    }
    writer.prepare("RELEASE owed_totals").run();
}

void RebuildAggregates(Db& writer)
{
    for (const Aggregate& a : kAggregates) {
        writer.exec(std::string("DELETE FROM ") + a.table);
        // Stock rows are numbered: the kept rows of keyword search name them by it.
        const bool numbered = std::string(a.table) == "agg_stock";
        writer.exec(std::string("INSERT INTO ") + a.table + " (" + a.columns + (numbered ? ", id) " : ") ")
            + (numbered ? std::string("SELECT *, ROW_NUMBER() OVER () FROM (") + a.fromRows + ")" : a.fromRows));
    }
}

void CompareWithRows(Db& db, const std::string& table, const std::string& stored, const std::string& fromRows,
    std::vector<AggregateDifference>& out)
{
    // Each side computed once (the recomputation reads every row of its table) and compared both ways.
    Stmt st = db.prepare("WITH s AS MATERIALIZED (" + stored + "), r AS MATERIALIZED (" + fromRows
        + ") SELECT 1, * FROM (SELECT * FROM s EXCEPT SELECT * FROM r) UNION ALL SELECT 0, * FROM (SELECT * FROM r "
          "EXCEPT SELECT * FROM s)");
    while (st.step()) {
        AggregateDifference d;
        d.table = table;
        d.stored = st.i64(0) == 1;
        for (int c = 1; c < st.columnCount(); ++c)
            d.row += (c > 1 ? "|" : "") + st.text(c);
        out.push_back(std::move(d));
    }
}

std::vector<AggregateDifference> CheckAggregates(Db& db)
{
    std::vector<AggregateDifference> out;
    // One snapshot for all of them; a savepoint also works inside a caller's transaction.
    db.exec("SAVEPOINT check_aggregates");
    try {
        for (const Aggregate& a : kAggregates) {
            // A count of 0 kept as a row equals no row at all.
            const std::string stored = std::string("SELECT ") + a.columns + " FROM " + a.table;
            const std::string keptZero = std::string(a.table) == "agg_catalog" ? " WHERE n <> 0" : "";
            CompareWithRows(db, a.table, stored + keptZero, a.fromRows, out);
        }
        CheckPageTotals(db, out);
        // The sums a group of new bills owes are added before the group commits: no owed bill is ever stored.
        CompareWithRows(db, "agg_bills_owed", "SELECT bill_id FROM agg_bills_owed", "SELECT 0 WHERE false", out);
    } catch (...) {
        db.exec("ROLLBACK TO check_aggregates; RELEASE check_aggregates");
        throw;
    }
    db.exec("RELEASE check_aggregates");
    return out;
}

} // namespace qvs
