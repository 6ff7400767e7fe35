#include "server/db/migrations.h"
#include "server/db/pagetotals.h"

#include "server/db/aggregates.h"
#include "server/db/billmatches.h"
#include "server/db/db.h"
#include "server/db/keptlogs.h"

namespace qvs {

// Add a step at the end with the next number; never edit a step that has shipped.
const std::vector<Migration>& AllMigrations()
{
    static const std::vector<Migration> steps = {
        {1, "accounts: ledgers, users, sessions, settings",
         R"SQL(
CREATE TABLE ledgers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT '2',
    permissions TEXT NOT NULL DEFAULT '[]',
    nickname TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX users_ledger ON users(ledger_id);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    created_at INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_user ON sessions(user_id);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE TABLE settings (
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (ledger_id, key)
) WITHOUT ROWID;
CREATE TABLE site_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
)SQL"},
        {2, "site: help links of the welcome page",
         // The server's operator edits this table (SQL) to change the links every client shows. color is
         // $BBGGRR written in decimal or "$" + hex; url "#" is plain text; font_delta is added to the
         // client's template font height (-20), so a negative value makes a larger text.
         R"SQL(
CREATE TABLE help_links (
    id INTEGER PRIMARY KEY,
    sort_no INTEGER NOT NULL DEFAULT 0,
    channel TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL,
    url TEXT NOT NULL DEFAULT '#',
    color TEXT NOT NULL DEFAULT '$454545',
    font_delta INTEGER NOT NULL DEFAULT 0,
    own_line INTEGER NOT NULL DEFAULT 0,
    bold INTEGER NOT NULL DEFAULT 0,
    visible INTEGER NOT NULL DEFAULT 1
);
INSERT INTO help_links (sort_no, title, url, color, font_delta, own_line, bold) VALUES
    (10, '新手入门：三步开始使用', '#', '$844818', -4, 1, 1),
    (20, '第一步：在【基础资料】中录入商品资料和往来单位（客户、供应商）', '#', '$454545', 0, 1, 0),
    (30, '第二步：在【采购管理】中开采购入库单，库存随之增加', '#', '$454545', 0, 1, 0),
    (40, '第三步：在【销售管理】中开销售出库单，保存后可直接打印', '#', '$454545', 0, 1, 0),
    (50, '小提示：应收应付和收支记账都在【财务管理】中，对账在采购、销售管理中', '#', '$227EE6', 0, 1, 0),
    (60, '常用网站', '#', '$844818', -4, 1, 1),
    (70, '国家税务总局', 'https://www.chinatax.gov.cn/', '$D9701E', 0, 0, 0),
    (80, '全国增值税发票查验平台', 'https://inv-veri.chinatax.gov.cn/', '$D9701E', 0, 0, 0),
    (90, '国家企业信用信息公示系统', 'https://www.gsxt.gov.cn/', '$D9701E', 0, 0, 0);
)SQL"},
        {3, "business: goods, companies, bills and bill lines",
         // Stock, debts and reconciliation are summed from bills and lines when asked; nothing here keeps a
         // running total. goods.code is never empty (the server makes one), so it can be unique per ledger.
         // A line keeps the object the client sent in data (unknown members too); the columns beside it are
         // what stock, grouping and lookups query.
         R"SQL(
CREATE TABLE goods (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    code TEXT NOT NULL COLLATE NOCASE,
    name TEXT NOT NULL,
    spec TEXT NOT NULL DEFAULT '',
    unit TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    barcode TEXT NOT NULL DEFAULT '',
    cost_price REAL NOT NULL DEFAULT 0,
    sale_price REAL NOT NULL DEFAULT 0,
    remark TEXT NOT NULL DEFAULT '',
    ext1 TEXT NOT NULL DEFAULT '',
    ext2 TEXT NOT NULL DEFAULT '',
    ext3 TEXT NOT NULL DEFAULT '',
    ext4 TEXT NOT NULL DEFAULT '',
    ext5 TEXT NOT NULL DEFAULT '',
    status INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX goods_code ON goods(ledger_id, code);
CREATE INDEX goods_name ON goods(ledger_id, name, spec, unit);
CREATE INDEX goods_barcode ON goods(ledger_id, barcode) WHERE barcode <> '';
CREATE TABLE companies (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    name TEXT NOT NULL,
    contact TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    status INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX companies_name ON companies(ledger_id, name);
CREATE TABLE bills (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    uid TEXT NOT NULL UNIQUE,
    type TEXT NOT NULL CHECK (type IN ('in', 'pr', 'out', 'sr')),
    bill_no TEXT NOT NULL,
    bill_date TEXT NOT NULL,
    company_name TEXT NOT NULL,
    receiver TEXT NOT NULL DEFAULT '',
    tel TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    salesman TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    ext1 TEXT NOT NULL DEFAULT '',
    ext2 TEXT NOT NULL DEFAULT '',
    ext3 TEXT NOT NULL DEFAULT '',
    ext4 TEXT NOT NULL DEFAULT '',
    ext5 TEXT NOT NULL DEFAULT '',
    qty REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    maker_id INTEGER NOT NULL,
    maker_name TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    updated_by INTEGER NOT NULL
);
CREATE UNIQUE INDEX bills_no ON bills(ledger_id, bill_no);
CREATE INDEX bills_type_date ON bills(ledger_id, type, bill_date);
CREATE INDEX bills_company ON bills(ledger_id, company_name, type);
CREATE TABLE bill_lines (
    id INTEGER PRIMARY KEY,
    bill_id INTEGER NOT NULL REFERENCES bills(id) ON DELETE CASCADE,
    ledger_id INTEGER NOT NULL,
    line_no INTEGER NOT NULL,
    goods_id INTEGER NOT NULL DEFAULT 0,
    code TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    spec TEXT NOT NULL DEFAULT '',
    unit TEXT NOT NULL DEFAULT '',
    qty REAL NOT NULL DEFAULT 0,
    price REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    remark TEXT NOT NULL DEFAULT '',
    ext1 TEXT NOT NULL DEFAULT '',
    ext2 TEXT NOT NULL DEFAULT '',
    ext3 TEXT NOT NULL DEFAULT '',
    ext4 TEXT NOT NULL DEFAULT '',
    ext5 TEXT NOT NULL DEFAULT '',
    data TEXT NOT NULL
);
CREATE INDEX bill_lines_bill ON bill_lines(bill_id, line_no);
CREATE INDEX bill_lines_goods ON bill_lines(ledger_id, goods_id);
)SQL"},
        {4, "bill lists: count and sum of a page's range from one index",
         // The bill list counts and sums every bill of a type in a date range on each page request; with the
         // amount in the index that never touches the table.
         R"SQL(
CREATE INDEX bills_list ON bills(ledger_id, type, bill_date, total);
)SQL"},
        {5, "print templates per ledger and bill type",
         R"SQL(
CREATE TABLE print_templates (
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    tpl_key TEXT NOT NULL,
    template TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    updated_by INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, tpl_key)
);
)SQL"},
        {6, "cash journal entries",
         // Amounts in whole fen, so income, expense and balance sums are exact. bill_uid and bill_no name the
         // bill an entry pays or receives for (empty when none); a deleted bill leaves them as they were.
         R"SQL(
CREATE TABLE journal (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    biz_date TEXT NOT NULL,
    io INTEGER NOT NULL CHECK (io IN (1, 2)),
    category TEXT NOT NULL,
    amount_fen INTEGER NOT NULL CHECK (amount_fen > 0),
    pay_method TEXT NOT NULL DEFAULT 'cash',
    company_name TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    bill_uid TEXT NOT NULL DEFAULT '',
    bill_no TEXT NOT NULL DEFAULT '',
    maker_id INTEGER NOT NULL,
    maker_name TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    updated_by INTEGER NOT NULL
);
CREATE INDEX journal_list ON journal(ledger_id, biz_date, io, amount_fen);
CREATE INDEX journal_bill ON journal(ledger_id, bill_uid) WHERE bill_uid <> '';
)SQL"},
        {7, "password recovery: pending one-time passwords",
         // One row per account at most; the one-time password is kept as its Argon2id hash until it is used
         // or expires.
         R"SQL(
CREATE TABLE password_resets (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    code_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
)SQL"},
        {8, "stock log: bills of every type in date order",
         // The movement log pages through every bill type by date; without this it sorts all of a ledger's
         // lines for each page.
         R"SQL(
CREATE INDEX bills_date ON bills(ledger_id, bill_date);
)SQL"},
        {9, "debts and reconciliation: companies' bills and settling entries from the indexes alone",
         // Receivables and payables sum every company's bills and payments at each request; with the dates and
         // amounts in the indexes that never reads the tables. bills_company keeps its leading columns.
         R"SQL(
DROP INDEX bills_company;
CREATE INDEX bills_company ON bills(ledger_id, company_name, type, bill_date, total);
CREATE INDEX journal_company ON journal(ledger_id, company_name, io, category, amount_fen) WHERE company_name <> '';
)SQL"},
        {10, "saves repeated after a lost reply: the first save's reply per ledger and key",
         R"SQL(
CREATE TABLE save_keys (
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    save_key TEXT NOT NULL,
    action TEXT NOT NULL,
    reply TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (ledger_id, save_key)
) WITHOUT ROWID;
CREATE INDEX save_keys_age ON save_keys(created_at);
)SQL"},
        {11, "running totals for lists at scale, kept by triggers with the rows they sum",
         // An existing ledger gets them filled from its rows; quorvane-server --check-db compares them again.
         kAggregatesSchemaSql, RebuildAggregates},
        {12, "bill numbers: the highest sequence of a day from one index",
         // The next number looks up the top of each tail length instead of reading every number of the day.
         R"SQL(
CREATE INDEX bills_no_len ON bills(ledger_id, length(bill_no), bill_no);
)SQL"},
        {13, "keyword search: trigram indexes of the goods and the bills",
         // A keyword of two characters or more finds its rows through these instead of reading every row;
         // triggers keep them with their tables. Every text is indexed with char(1) appended (see
         // catalogquery.h); the index keeps no copy of the texts. The _terms tables list its trigrams.
         R"SQL(
CREATE VIRTUAL TABLE goods_fts USING fts5(code, name, spec, barcode, content='', tokenize='trigram');
CREATE VIRTUAL TABLE goods_fts_terms USING fts5vocab(goods_fts, 'row');
CREATE TRIGGER goods_fts_ins AFTER INSERT ON goods BEGIN
    INSERT INTO goods_fts(rowid, code, name, spec, barcode)
    VALUES (NEW.id, NEW.code || char(1), NEW.name || char(1), NEW.spec || char(1), NEW.barcode || char(1));
END;
CREATE TRIGGER goods_fts_del AFTER DELETE ON goods BEGIN
    INSERT INTO goods_fts(goods_fts, rowid, code, name, spec, barcode)
    VALUES ('delete', OLD.id, OLD.code || char(1), OLD.name || char(1), OLD.spec || char(1), OLD.barcode || char(1));
END;
CREATE TRIGGER goods_fts_upd AFTER UPDATE OF code, name, spec, barcode ON goods BEGIN
    INSERT INTO goods_fts(goods_fts, rowid, code, name, spec, barcode)
    VALUES ('delete', OLD.id, OLD.code || char(1), OLD.name || char(1), OLD.spec || char(1), OLD.barcode || char(1));
    INSERT INTO goods_fts(rowid, code, name, spec, barcode)
    VALUES (NEW.id, NEW.code || char(1), NEW.name || char(1), NEW.spec || char(1), NEW.barcode || char(1));
END;
INSERT INTO goods_fts(rowid, code, name, spec, barcode)
SELECT id, code || char(1), name || char(1), spec || char(1), barcode || char(1) FROM goods;

CREATE VIRTUAL TABLE bills_fts USING fts5(bill_no, company_name, remark, content='', tokenize='trigram');
CREATE VIRTUAL TABLE bills_fts_terms USING fts5vocab(bills_fts, 'row');
CREATE TRIGGER bills_fts_ins AFTER INSERT ON bills BEGIN
    INSERT INTO bills_fts(rowid, bill_no, company_name, remark)
    VALUES (NEW.id, NEW.bill_no || char(1), NEW.company_name || char(1), NEW.remark || char(1));
END;
CREATE TRIGGER bills_fts_del AFTER DELETE ON bills BEGIN
    INSERT INTO bills_fts(bills_fts, rowid, bill_no, company_name, remark)
    VALUES ('delete', OLD.id, OLD.bill_no || char(1), OLD.company_name || char(1), OLD.remark || char(1));
END;
CREATE TRIGGER bills_fts_upd AFTER UPDATE OF bill_no, company_name, remark ON bills BEGIN
    INSERT INTO bills_fts(bills_fts, rowid, bill_no, company_name, remark)
    VALUES ('delete', OLD.id, OLD.bill_no || char(1), OLD.company_name || char(1), OLD.remark || char(1));
    INSERT INTO bills_fts(rowid, bill_no, company_name, remark)
    VALUES (NEW.id, NEW.bill_no || char(1), NEW.company_name || char(1), NEW.remark || char(1));
END;
INSERT INTO bills_fts(rowid, bill_no, company_name, remark)
SELECT id, bill_no || char(1), company_name || char(1), remark || char(1) FROM bills;
)SQL"},
        {14, "goods picker: the names' index carries the codes",
         // A picker keyword that many names begin with ranks those names by their codes from this index alone.
         R"SQL(
DROP INDEX goods_name;
CREATE INDEX goods_name ON goods(ledger_id, name, spec, unit, code);
)SQL"},
        {15, "bill lists: a log of the bills each commit changed",
         // Kept keyword searches are brought up to date from it (see billmatches.h); it starts empty.
         kBillChangesSql},
        {16, "running totals: a bill's lines counted through their bill's index",
         // An edit that moved a bill to another day counted its lines by reading every line of the ledger.
         kBillsUpdateTriggerSql},
        {20, "journal page and statistics: sums per day and per group, kept with the entries",
         // The journal's sums over any dates and the statistics over a long period read these instead of every
         // entry; an existing ledger gets them filled from its entries.
         "", AddJournalTotals},
        {21, "receivables and payables: each company's debt kept with its bills and entries",
         "", AddDebtTotals},
        {22, "stock page: the groups of each ledger's chosen keys, kept with the stock totals",
         "", AddStockGroupTotals},
        {23, "reconciliation: a period's bills with their company and total from one index",
         R"SQL(
CREATE INDEX bills_period ON bills(ledger_id, type, bill_date, company_name, total);
)SQL"},
        {30, "keyword search: logs of the goods and stock totals each commit changed",
         // The rows kept in memory for keyword search are brought up to date from them (see keptrows.h).
         kKeptLogsSql},
        {31, "keyword search: the trigram indexes no search reads any more go",
         // Keyword search runs over the rows kept in memory; the indexes of steps 11 and 13 only cost every save
         // their writes. Triggers first: the tables they write into are dropped after them.
         R"SQL(
DROP TRIGGER IF EXISTS goods_fts_ins;
DROP TRIGGER IF EXISTS goods_fts_del;
DROP TRIGGER IF EXISTS goods_fts_upd;
DROP TRIGGER IF EXISTS bills_fts_ins;
DROP TRIGGER IF EXISTS bills_fts_del;
DROP TRIGGER IF EXISTS bills_fts_upd;
DROP TRIGGER IF EXISTS stock_fts_ins;
DROP TRIGGER IF EXISTS stock_fts_del;
DROP TABLE IF EXISTS goods_fts_terms;
DROP TABLE IF EXISTS bills_fts_terms;
DROP TABLE IF EXISTS stock_fts_terms;
DROP TABLE IF EXISTS goods_fts;
DROP TABLE IF EXISTS bills_fts;
DROP TABLE IF EXISTS stock_fts;
)SQL"},
        {32, "running totals: a group of new bills adds its sums and its lines' stock changes once per day, company and key",
         // A 20-line save moved twenty stock rows, their groups, the ledger's sums and the change log one line at
         // a time; a group of saves of the same goods now moves each of them once (see aggregates.cpp).
         kBatchedTotalsSql},
        {33, "running totals: a new bill owes its sums by its id alone, read from its rows when its group adds them",
         // Noting a save's sums wrote a row per line into tables of notes and read them back; the group now
         // reads the bills' own rows once, and moves the stock groups and the stock change log once per key.
         kOwedTotalsSql, [](Db& w) { w.exec(OwedTotalsStockTriggersSql()); }},
        {34, "saves repeated after a lost reply: keys in a table of rows in the order they came, found by an index",
         // Keyed by the editors' random keys, every save wrote its row, and its age entry, into a page of its
         // own; now a group of saves appends its rows to one page, and only the small key entries scatter.
         R"SQL(
CREATE TABLE save_keys_by_row (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    save_key TEXT NOT NULL,
    action TEXT NOT NULL,
    reply TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
INSERT INTO save_keys_by_row (ledger_id, save_key, action, reply, created_at)
    SELECT ledger_id, save_key, action, reply, created_at FROM save_keys ORDER BY created_at;
DROP TABLE save_keys;
ALTER TABLE save_keys_by_row RENAME TO save_keys;
CREATE UNIQUE INDEX save_keys_key ON save_keys(ledger_id, save_key);
CREATE INDEX save_keys_age ON save_keys(created_at);
)SQL"},
        {35, "bill numbers: the last automatic number handed out per ledger, type prefix and day",
         // A number given to an editor is never given to another one, whether or not its bill is saved.
         R"SQL(
CREATE TABLE IF NOT EXISTS bill_no_reserved (
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    stem TEXT NOT NULL,
    last_tail TEXT NOT NULL,
    PRIMARY KEY (ledger_id, stem)
) WITHOUT ROWID;
)SQL"},
        {36, "sessions: the client address each was opened from",
         // A name that signed in from an address before is not held back by other names' failures there.
         "", [](Db& w) {
             // Run again over a file that has the column (a test re-runs the later steps), it adds nothing.
             bool has = false;
             {
                 Stmt st = w.prepare("SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'address_key'");
                 has = st.step() && st.i64(0) > 0;
             }
             if (!has)
                 w.exec("ALTER TABLE sessions ADD COLUMN address_key TEXT NOT NULL DEFAULT ''");
         }},
        {37, "bill lines: a deleted goods record's lines lose their link when read, not through an index of every line",
         // The (ledger, goods) index of the lines took an entry at a random place of it for every line saved, only for
         // the rare delete of a goods record. A deleted record's id is noted here instead, and no new record takes an
         // id up to the highest noted.
         R"SQL(
CREATE TABLE IF NOT EXISTS goods_gone (
    goods_id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL
);
DROP INDEX IF EXISTS bill_lines_goods;
)SQL"},
        {38, "site: the welcome page's third step says that printing goes through the preview",
         // "保存并打印" opens the print preview, it does not print. A text the operator changed stays as it is.
         R"SQL(
UPDATE help_links SET title = '第三步：在【销售管理】中开销售出库单，“保存并打印”保存后打开打印预览'
    WHERE title = '第三步：在【销售管理】中开销售出库单，保存后可直接打印';
)SQL"},
        {39, "stock page: the groups no longer kept in the file, summed from the stock totals kept in memory",
         // Each line saved moved its group's row at a random place of a table as large as the stock totals, only
         // for the page without a keyword; the chosen keys stay in the ledger's settings. Triggers first: the tables
         // they write into are dropped after them.
         R"SQL(
DROP TRIGGER IF EXISTS agg_stock_group_ins;
DROP TRIGGER IF EXISTS agg_stock_group_del;
DROP TRIGGER IF EXISTS agg_stock_group_units;
DROP TRIGGER IF EXISTS agg_stock_group_keys;
DROP TRIGGER IF EXISTS agg_stock_ledger_ins;
DROP TRIGGER IF EXISTS agg_stock_ledger_del;
DROP TRIGGER IF EXISTS agg_stock_ledger_upd;
DROP TABLE IF EXISTS agg_stock_group;
DROP TABLE IF EXISTS agg_stock_ledger;
)SQL"},
        {40, "keyword search: a log of the customers and suppliers each commit changed",
         // The picker and page of customers and suppliers search the entries kept in memory (see keptrows.h);
         // the log keeps about its last 20000 entries. Run again over a file that has them, it adds nothing.
         R"SQL(
CREATE TABLE IF NOT EXISTS company_changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    ledger_id INTEGER NOT NULL,
    company_id INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS company_changes_ins AFTER INSERT ON companies BEGIN
    INSERT INTO company_changes (ledger_id, company_id) VALUES (NEW.ledger_id, NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS company_changes_del AFTER DELETE ON companies BEGIN
    INSERT INTO company_changes (ledger_id, company_id) VALUES (OLD.ledger_id, OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS company_changes_upd AFTER UPDATE OF id, ledger_id, name, contact, phone ON companies
WHEN OLD.id IS NOT NEW.id OR OLD.ledger_id IS NOT NEW.ledger_id OR OLD.name IS NOT NEW.name
    OR OLD.contact IS NOT NEW.contact OR OLD.phone IS NOT NEW.phone
BEGIN
    INSERT INTO company_changes (ledger_id, company_id) VALUES (OLD.ledger_id, OLD.id);
    INSERT INTO company_changes (ledger_id, company_id) VALUES (NEW.ledger_id, NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS company_changes_trim AFTER INSERT ON company_changes WHEN NEW.seq % 1024 = 0 BEGIN
    DELETE FROM company_changes WHERE seq <= NEW.seq - 20000;
END;
)SQL"},
    };
    return steps;
}

int SchemaVersion(Db& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
            "applied_at INTEGER NOT NULL)");
    Stmt st = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return st.step() ? static_cast<int>(st.i64(0)) : 0;
}

int ApplyMigrations(Db& db) { return ApplyMigrations(db, AllMigrations()); }

int ApplyMigrations(Db& db, const std::vector<Migration>& steps)
{
    int current = SchemaVersion(db);
    int newest = steps.empty() ? 0 : steps.back().version;
    if (current > newest)
        throw DbError(0, "the database has schema version " + std::to_string(current) +
                             ", newer than this server knows (" + std::to_string(newest) + ")");
    for (const Migration& m : steps) {
        if (m.version <= current)
            continue;
        Tx tx(db);
        if (m.sql && *m.sql)
            db.exec(m.sql);
        if (m.code)
            m.code(db);
        db.prepare("INSERT INTO schema_version (version, name, applied_at) VALUES (?, ?, ?)")
            .bind(m.version, m.name, NowSeconds())
            .run();
        tx.commit();
        current = m.version;
    }
    return current;
}

} // namespace qvs
