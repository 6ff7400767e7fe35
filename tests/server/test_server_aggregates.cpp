// Running totals against the rows they sum: random writes from several connections at once, then --check-db;
// a planted difference is found; an older database gets its totals built by the migration.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "core/json.h"
#include "server/db/aggregates.h"
#include "server/db/billstore.h"
#include "server/db/db.h"
#include "server/db/migrations.h"
#include "checkdb_run.h"
#include "support/testserver.h"
#include "test_server_bill_fixture.h"
#include "test_server_migrations.h"

namespace {

using qvt::MigrationsUpTo;

using qvt::CheckDb;

// What the workers share: the bills and entries that exist, to edit and delete.
struct Pool
{
    // One mutex guards all four lists, so a take or put on any of them is atomic against every
    // worker sharing this pool.
    std::mutex m;
    std::vector<std::string> bills;
    std::vector<std::string> entries;
    std::vector<std::string> goods;
    std::vector<std::string> companies;

    // Returns a random element of v, or an empty string when v is empty, which callers read as
    // "none" (save as new, or skip the delete). With remove, the last element is moved into the
    // gap and popped, so removal is constant time and the order is not kept.
    std::string take(std::vector<std::string>& v, std::mt19937& rnd, bool remove)
    {
        std::lock_guard<std::mutex> lock(m);
        if (v.empty())
            return {};
        const size_t i = rnd() % v.size();
        std::string s = v[i];
        if (remove) {
            v[i] = v.back();
            v.pop_back();
        }
        return s;
    }
    void put(std::vector<std::string>& v, std::string s)
    {
        std::lock_guard<std::mutex> lock(m);
        v.push_back(std::move(s));
    }
};

// The company names are a small fixed set shared by bills and journal entries, so each company's
// totals collect many rows from both.
const char* const kCompanies[] = { "华东商贸", "华南贸易", "北方物流", "西部百货", "东方五金", "南方电器" };
const char* const kTypes[] = { "in", "pr", "out", "sr" };
const char* const kCategories[] = { "采购支出", "采购退货", "销售收入", "销售退货", "房租", "工资" };

// Builds the items JSON of one bill. Codes G0 to G11 repeat across bills, so lines of different
// bills share stock keys. The spec and ext1 values depend only on the code, so each code always
// comes with the same key texts.
std::string RandomItems(std::mt19937& rnd)
{
    qv::Json items = qv::Json::array();
    // Now and then a long bill: its lines go to the database several to a statement.
    const int n = rnd() % 8 == 0 ? 30 + int(rnd() % 40) : 1 + int(rnd() % 5);
    for (int i = 0; i < n; ++i) {
        const int g = int(rnd() % 12);
        // The quantity (1..99999)/1000 lies between 0.001 and 99.999, and the price between 0 and
        // 999.99, so the sums carry fractions.
        qv::Json l = billsrv::Line("G" + std::to_string(g), "商品" + std::to_string(g), (1 + rnd() % 99999) / 1000.0,
            (rnd() % 100000) / 100.0);
        l["spec"] = g % 3 == 0 ? "大" : "";
        l["ext1"] = g % 4 == 0 ? "红" : "";
        items.push_back(std::move(l));
    }
    return qv::DumpJson(items);
}

// Runs ops random requests for one worker. The share of each branch of what (0–99): 40 new bill,
// 20 edit of a bill (a new one when the pool is empty), 10 bill delete, 15 journal save, 7 journal
// delete, 4 goods add and maybe delete, 3 company add and maybe delete, 1 new stock grouping.
void Work(const std::string& url, const std::string& token, Pool& pool, unsigned seed, int ops)
{
    qvt::ApiClient client(url);
    std::mt19937 rnd(seed);
    // sizeof arr / sizeof arr[0] gives the element count because arr binds by reference to a whole
    // array, not to a pointer.
    auto pick = [&](auto& arr) { return std::string(arr[rnd() % (sizeof arr / sizeof arr[0])]); };
    // Dates fall between 2024-03-10 and 2024-03-19, so bills and entries crowd onto the same days.
    auto date = [&] { return "2024-03-" + std::to_string(10 + rnd() % 10); };
    for (int op = 0; op < ops; ++op) {
        const unsigned what = rnd() % 100;
        if (what < 60) {
            // A new bill, or an edit of one: date, company, lines and total may all move.
            billsrv::BillForm f;
            if (what >= 40)
                f.uid = pool.take(pool.bills, rnd, false);
            f.type = pick(kTypes);
            f.date = date();
            f.company = pick(kCompanies);
            f.items = RandomItems(rnd);
            f.autoGoods = rnd() % 2 == 0;
            auto r = client.call("Xbill.save", f.lines(), token);
            // Only a bill saved as new enters the pool. An edit takes without removing, so its uid
            // is still there; an edit whose pool was empty saves a new bill and is added here.
            if (r.ret() == "200" && f.uid.empty())
                pool.put(pool.bills, qv::JsonStr(r.data(), "bill_uid"));
        } else if (what < 70) {
            const std::string uid = pool.take(pool.bills, rnd, true);
            if (!uid.empty())
                client.call("Xbill.del", { "bill_uid=" + uid }, token);
        } else if (what < 85) {
            const std::string id = rnd() % 3 == 0 ? pool.take(pool.entries, rnd, false) : "";
            // One entry in five has no company, so the journal totals also see entries without
            // one.
            const std::string company = rnd() % 5 == 0 ? "" : pick(kCompanies);
            auto r = client.call("Xjz.save",
                { "id=" + id, "biz_date=" + date(), "io=" + std::to_string(1 + rnd() % 2),
                    "category=" + pick(kCategories),
                    "amount=" + std::to_string(1 + rnd() % 9999) + "." + std::to_string(rnd() % 100), "pay_method=cash",
                    "company_name=" + company, "remark=" },
                token);
            // The id comes from the answer, 0 if the field is absent.
            if (r.ret() == "200" && id.empty())
                pool.put(pool.entries, std::to_string(r.data().value("id", 0)));
        } else if (what < 92) {
            const std::string id = pool.take(pool.entries, rnd, true);
            if (!id.empty())
                client.call("Xjz.del", { "id=" + id }, token);
        } else if (what < 96) {
            // The code holds both the seed and the op number, so no two workers try to save the
            // same goods code.
            auto r = client.call("Xgoods.save",
                { "code=X" + std::to_string(seed) + "-" + std::to_string(op), "name=新品" + std::to_string(op) },
                token);
            if (r.ret() == "200")
                pool.put(pool.goods, std::to_string(r.data().value("id", 0)));
            // Half the time a random goods record is deleted, possibly the one just added.
            const std::string gone = rnd() % 2 ? pool.take(pool.goods, rnd, true) : "";
            if (!gone.empty())
                client.call("Xgoods.del", { "id=" + gone }, token);
        } else if (what == 99) {
            // Another grouping of the stock: its kept groups are made again.
            const char* const keys[] = { R"(["code","name","spec","unit"])", R"(["name","ext1"])", R"(["unit"])" };
            client.call("Xstock.groupSave", { std::string("fields=") + keys[rnd() % 3] }, token);
        } else {
            // The company name also holds seed and op, so company saves never collide across
            // workers.
            auto r
                = client.call("Xjcom.save", { "name=单位" + std::to_string(seed) + "-" + std::to_string(op) }, token);
            if (r.ret() == "200")
                pool.put(pool.companies, std::to_string(r.data().value("id", 0)));
            const std::string gone = rnd() % 2 ? pool.take(pool.companies, rnd, true) : "";
            if (!gone.empty())
                client.call("Xjcom.del", { "id=" + gone }, token);
        }
    }
}

} // namespace

TEST(Aggregates, RandomWritesFromSeveralConnectionsLeaveNothingForCheckDb)
{
    auto server = std::make_unique<qvt::TestServer>();
    server->createAdmin("boss01", "secret123");
    server->createAdmin("other01", "secret123");
    qvt::ApiClient client(server->url());
    const std::string boss = client.login("boss01", "secret123");
    const std::string other = client.login("other01", "secret123");
    ASSERT_FALSE(boss.empty());

    // Pool 0 serves boss01 and pool 1 other01, so no worker edits a bill of another ledger.
    Pool pools[2];
    std::vector<std::thread> workers;
    // Six workers with seeds 1234 to 1239 and 400 operations each. Workers 2 and 5 (i % 3 == 2)
    // write to other01's ledger, the other four to boss01's.
    for (unsigned i = 0; i < 6; ++i)
        workers.emplace_back(
            [&, i] { Work(server->url(), i % 3 == 2 ? other : boss, pools[i % 3 == 2 ? 1 : 0], 1234 + i, 400); });
    for (std::thread& t : workers)
        t.join();

    // The writes reached the totals at all (a trigger that never fired would also "agree").
    EXPECT_GT(std::stoll(server->queryValue("SELECT COUNT(*) FROM bills")), 100);
    EXPECT_GT(std::stoll(server->queryValue("SELECT COUNT(*) FROM agg_stock")), 10);
    // The bill counts of all day totals add up to the number of bills, so every bill is counted on
    // exactly one day.
    EXPECT_EQ(
        server->queryValue("SELECT SUM(bills) FROM agg_bill_day"), server->queryValue("SELECT COUNT(*) FROM bills"));
    EXPECT_GT(std::stoll(server->queryValue("SELECT COUNT(*) FROM agg_company_journal")), 5);
    EXPECT_GT(std::stoll(server->queryValue("SELECT COUNT(*) FROM agg_company_debt")), 5);

    const std::string db = server->dbPath();
    const std::string dir = server->dir();
    // The server is stopped first, so --check-db reads a file that nothing else is writing.
    server->stop();
    std::string out;
    // Exit code 0 means --check-db found no total that differs from its rows.
    EXPECT_EQ(CheckDb(db, dir, out), 0) << out;

    // A planted difference in each kind of total is reported, with the table's name.
    {
        // The scope closes this handle before CheckDb runs the separate process on the same file.
        qvs::Db d(db);
        d.exec("UPDATE agg_stock SET units = units + 1");
    }
    // One planted difference turns the exit code to 1.
    EXPECT_EQ(CheckDb(db, dir, out), 1) << out;
    EXPECT_NE(out.find("agg_stock"), std::string::npos) << out;
}

TEST(Aggregates, CheckDbFindsEveryKindOfPlantedDifference)
{
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient client(server.url());
    const std::string boss = client.login("boss01", "secret123");
    // One bill, one journal entry with a company, and one goods record give every kind of total
    // table a row to spoil.
    billsrv::BillForm f;
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("A1", "苹果", 2, 3.5) }));
    ASSERT_EQ(client.call("Xbill.save", f.lines(), boss).ret(), "200");
    ASSERT_EQ(client
                  .call("Xjz.save",
                      { "biz_date=2024-03-05", "io=1", "category=销售收入", "amount=5", "company_name=华东商贸" }, boss)
                  .ret(),
        "200");
    ASSERT_EQ(client.call("Xgoods.save", { "code=B1", "name=香蕉" }, boss).ret(), "200");
    const std::string db = server.dbPath();
    server.stop();

    // Each statement spoils one kind of total: a changed sum, count or date, a deleted row, or an
    // extra row that no source row backs.
    const char* plants[] = {
        "UPDATE agg_bill_day SET total_fen = total_fen + 1",
        "UPDATE agg_bill_day SET lines = 0",
        "UPDATE agg_company_bills SET last_date = '2000-01-01'",
        "DELETE FROM agg_company_journal",
        "UPDATE agg_stock SET units = units - 1",
        "UPDATE agg_catalog SET n = n + 1 WHERE kind = 'goods'",
        "INSERT INTO agg_stock (ledger_id, code, name, spec, unit, ext1, ext2, ext3, ext4, ext5, lines, units, id) "
        "VALUES (1, 'Z', 'Z', '', '', '', '', '', '', '', 1, 1, 999)",
        "DELETE FROM agg_stock",
        // The list pages' kept totals.
        "UPDATE agg_journal_day SET amount_fen = amount_fen + 1",
        "DELETE FROM agg_journal_group WHERE dim = 2",
        "UPDATE agg_company_debt SET last_date = ''",
        "UPDATE agg_debt_ledger SET debt_companies = debt_companies + 1",
    };
    // Each plant runs in its own transaction on the connection that checks it, so CheckAggregates
    // sees the uncommitted change. The rollback restores the correct state, so each case shows
    // exactly one difference.
    for (const char* sql : plants) {
        qvs::Db d(db);
        d.exec("BEGIN");
        d.exec(sql);
        EXPECT_FALSE(qvs::CheckAggregates(d).empty()) << sql;
        d.exec("ROLLBACK");
    }
    qvs::Db d(db);
    // After all the rollbacks the file agrees again.
    EXPECT_TRUE(qvs::CheckAggregates(d).empty());
}

TEST(Aggregates, MigrationBuildsTheTotalsOfAnOlderDatabase)
{
    qvt::TestServer server; // only for its folder
    const std::string path = server.dir() + "/old.db";
    {
        qvs::Db d(path);
        // Only the first nine migrations are applied, and rows are then written straight in SQL,
        // so the totals tables added by later steps start with none of these rows counted.
        std::vector<qvs::Migration> older(qvs::AllMigrations().begin(), qvs::AllMigrations().begin() + 9);
        ASSERT_EQ(qvs::ApplyMigrations(d, older), 9);
        d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0);"
               "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, maker_id, "
               "created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', '甲', 3, 30.1, 1, 0, "
               "0, 1), (2, 7, 'u2', 'out', 'N2', '2024-01-03', '甲', 1, 12, 1, 0, 0, 1);"
               "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, price, amount, data) VALUES "
               "(1, 7, 1, 'A', '苹果', 3, 10.0333, 30.1, '{}'), (2, 7, 1, 'A', '苹果', 1, 12, 12, '{}');"
               "INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, company_name, maker_id, "
               "created_at, updated_at, updated_by) VALUES (7, '2024-01-03', 2, '采购支出', 1000, '甲', 1, 0, 0, 1);");
    }
    qvs::Database db(path);
    // migrate runs the remaining steps and returns the last version.
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto r = db.write();
    EXPECT_TRUE(qvs::CheckAggregates(*r).empty());
    qvs::Stmt st = r->prepare("SELECT lines, units FROM agg_stock WHERE ledger_id = 7 AND code = 'A'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 2);
    // Two lines of code A, 3 in and 1 out, net 2 units, stored as 2 × 10000 = 20000, so units are
    // kept in ten-thousandths.
    EXPECT_EQ(st.i64(1), 20000); // 3 in, 1 out
}

// A database made while keyword search still went through trigram indexes: opening it drops the indexes, their
// term tables and the triggers that wrote them, and every kind of write afterwards keeps the totals (no trigger
// is left writing into a table that is gone); a new file ends the same.
TEST(Aggregates, TheTrigramIndexesOfAnOlderDatabaseAreDroppedAndWritesGoOn)
{
    qvt::TestServer server; // only for its folder
    const std::string path = server.dir() + "/fts.db";
    // Lists each schema object with "fts" in its name as "type name", sorted, for both the old
    // file and the migrated one.
    auto trigramObjects = [](qvs::Db& d) {
        std::vector<std::string> names;
        qvs::Stmt st = d.prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE '%fts%' ORDER BY 1");
        while (st.step())
            names.push_back(st.text(0));
        return names;
    };
    {
        qvs::Db d(path);
        // Migrations up to step 30 give the schema that still had the trigram tables and their
        // triggers.
        ASSERT_EQ(qvs::ApplyMigrations(d, MigrationsUpTo(30)), 30);
        d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0);"
               "INSERT INTO goods (id, ledger_id, code, name, spec, barcode, created_at, updated_at) VALUES "
               "(1, 7, 'A1', '苹果', '大', '690001', 0, 0), (2, 7, 'B2', '香蕉', '', '', 0, 0);"
               "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, "
               "maker_id, created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', '甲', "
               "'加急', 3, 30, 1, 0, 0, 1);"
               "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, price, amount, data) VALUES "
               "(1, 7, 1, 'A1', '苹果', 3, 10, 30, '{}');");
        // The older schema really had them, kept by its triggers.
        const std::vector<std::string> had = trigramObjects(d);
        for (const char* name : { "table goods_fts", "table goods_fts_terms", "trigger goods_fts_ins",
                 "trigger goods_fts_del", "trigger goods_fts_upd", "table bills_fts", "table bills_fts_terms",
                 "trigger bills_fts_ins", "trigger bills_fts_del", "trigger bills_fts_upd", "table stock_fts",
                 "table stock_fts_terms", "trigger stock_fts_ins", "trigger stock_fts_del" })
            EXPECT_NE(std::find(had.begin(), had.end(), name), had.end()) << name;
    }
    qvs::Database db(path);
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto w = db.write();
    // After migration no object with "fts" in its name is left.
    EXPECT_EQ(trigramObjects(*w), std::vector<std::string> {});
    EXPECT_TRUE(qvs::CheckAggregates(*w).empty());
    const struct
    {
        const char* write;
        const char* sql;
    } kWrites[] = {
        { "a goods record added",
            "INSERT INTO goods (ledger_id, code, name, created_at, updated_at) "
            "VALUES (7, 'C3', '梨子汁', 0, 0)" },
        { "a goods record's texts changed",
            "UPDATE goods SET code = 'A9', name = '青苹果', barcode = '' WHERE id = 1" },
        { "a goods record deleted", "DELETE FROM goods WHERE id = 2" },
        { "a bill with a line of a new stock key added",
            "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, maker_id, "
            "created_at, updated_at, updated_by) VALUES (2, 7, 'u2', 'out', 'N2', '2024-01-03', '乙', 1, 12, 1, 0, "
            "0, 1); INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, price, amount, data) "
            "VALUES (2, 7, 1, 'Z9', '新货', 1, 12, 12, '{}')" },
        { "a bill's texts changed", "UPDATE bills SET bill_no = 'N7', company_name = '丙', remark = '' WHERE id = 1" },
        { "a bill deleted, its stock key with it", "DELETE FROM bills WHERE id = 2" },
    };
    // The writes run one after another on the same connection; a trigger left behind writing into
    // a dropped table would make exec throw.
    for (const auto& wr : kWrites) {
        EXPECT_NO_THROW(w->exec(wr.sql)) << wr.write;
        EXPECT_TRUE(qvs::CheckAggregates(*w).empty()) << wr.write;
    }

    // A file made now goes through the same steps and ends without them too.
    qvs::Database fresh(server.dir() + "/new.db");
    // A new file runs every step from the start and must end with none of these objects either.
    fresh.migrate();
    EXPECT_EQ(trigramObjects(*fresh.write()), std::vector<std::string> {});
}

// A database made before the trigger that moves a bill's sums was made again: after the step, edits that move
// a bill to another day, total or company still keep every total, and --check-db agrees.
TEST(Aggregates, TheBillEditTriggerMadeAgainKeepsTheTotalsOfAnOlderDatabase)
{
    qvt::TestServer server; // only for its folder
    const std::string path = server.dir() + "/older.db";
    {
        qvs::Db d(path);
        // Stopping after step 15 leaves the bill triggers as they were before the later step made
        // them again.
        ASSERT_EQ(qvs::ApplyMigrations(d, MigrationsUpTo(15)), 15);
        // Ledger 8 has a bill with the same day and company as ledger 7's first bill, so the two
        // ledgers' totals share those keys side by side.
        d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0), (8, '', 0);"
               "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, maker_id, "
               "created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', '甲', 3, 30.1, 1, 0, "
               "0, 1), (2, 7, 'u2', 'out', 'N2', '2024-01-03', '甲', 1, 12, 1, 0, 0, 1), (3, 8, 'u3', 'in', 'N1', "
               "'2024-01-02', '甲', 2, 4, 1, 0, 0, 1);"
               "INSERT INTO bill_lines (bill_id, ledger_id, line_no, goods_id, code, name, qty, price, amount, data) "
               "VALUES (1, 7, 1, 5, 'A', '苹果', 1, 10, 10, '{}'), (1, 7, 2, 5, 'A', '苹果', 2, 10.05, 20.1, '{}'), "
               "(2, 7, 1, 5, 'A', '苹果', 1, 12, 12, '{}'), (3, 8, 1, 5, 'A', '苹果', 2, 2, 4, '{}');");
    }
    qvs::Database db(path);
    // At least step 16 must run, the one that makes the bill edit trigger again.
    EXPECT_GE(db.migrate(), 16);
    auto w = db.write();
    const struct
    {
        const char* edit;
        const char* sql;
    } kEdits[] = {
        { "another day", "UPDATE bills SET bill_date = '2024-02-01' WHERE id = 1" },
        { "another total", "UPDATE bills SET total = 31 WHERE id = 1" },
        { "another company", "UPDATE bills SET company_name = '乙' WHERE id = 2" },
        { "day, total and company at once",
            "UPDATE bills SET bill_date = '2024-01-02', total = 5, company_name = '乙' "
            "WHERE id = 3" },
    };
    for (const auto& e : kEdits) {
        w->exec(e.sql);
        EXPECT_TRUE(qvs::CheckAggregates(*w).empty()) << e.edit;
    }
    // After the edits bill 1 is alone on 2024-02-01 with its two lines, so that day counts 1 bill
    // and 2 lines.
    qvs::Stmt st = w->prepare("SELECT bills, lines FROM agg_bill_day WHERE ledger_id = 7 AND bill_date = '2024-02-01'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 1);
    EXPECT_EQ(st.i64(1), 2);
}

// Lists kept between commits: each list asked, then a save, then the same list again shows the save.
TEST(Aggregates, KeptListsFollowEverySave)
{
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient client(server.url());
    const std::string boss = client.login("boss01", "secret123");
    struct ListCase
    {
        const char* action;
        std::vector<std::string> lines;
        // read picks the part of an answer that a saved bill must change: a total, a sum, or the
        // listed items.
        std::string (*read)(const qv::Json& data);
    } lists[] = {
        { "Xstock.page", { "page=1", "perpage=40" },
            [](const qv::Json& d) { return std::to_string(d.value("total", 0)) + qv::DumpJson(d["sum"]); } },
        { "Xbill.companyDebts", { "type=out", "page=1", "perpage=20" },
            [](const qv::Json& d) { return qv::DumpJson(d["sum_doc"]) + qv::DumpJson(d["items"]); } },
        { "Xdz.summary", { "dztype=xs", "page=1", "perpage=20" },
            [](const qv::Json& d) { return qv::DumpJson(d["sum"]) + qv::DumpJson(d["items"]); } },
        { "Xbill.page", { "type=out", "page=1", "perpage=20" },
            [](const qv::Json& d) { return std::to_string(d.value("total", 0)) + qv::DumpJson(d["sum"]); } },
        { "Xgoods.page", { "page=1", "perpage=20" },
            [](const qv::Json& d) { return std::to_string(d.value("total", 0)); } },
    };
    int n = 0;
    for (const ListCase& l : lists) {
        auto before = client.call(l.action, l.lines, boss);
        ASSERT_EQ(before.ret(), "200") << l.action << before.text;
        client.call(l.action, l.lines, boss); // asked twice, so that a kept answer exists
        billsrv::BillForm f;
        // A new company and code for each list, so each save moves that list's totals instead of
        // merging into earlier rows.
        f.company = "单位" + std::to_string(++n);
        f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("K" + std::to_string(n), "新货", 2, 3.5) }));
        f.autoGoods = true;
        f.type = std::string(l.action) == "Xgoods.page" ? "in" : "out"; // purchases add their goods
        ASSERT_EQ(client.call("Xbill.save", f.lines(), boss).ret(), "200");
        auto after = client.call(l.action, l.lines, boss);
        // The same request after the save must give a different answer, so a kept answer from
        // before the save was not served.
        EXPECT_NE(l.read(before.data()), l.read(after.data())) << l.action;
    }
}

// A new bill's save leaves its running totals noted for its group's commit. Whatever another holder of the same
// group does next (delete the bill, write its lines the usual way, move it to another day, add a bill of the same
// day and company) runs on totals that already hold the notes, and the group commits exact totals. Without the
// notes added first, a deleted bill's day, company and stock key would stay counted.
TEST(Aggregates, TotalsNotedByANewBillAreInTheTotalsBeforeTheNextHolderOfItsGroup)
{
    qvt::TestServer server; // only for its folder
    const struct
    {
        const char* what;
        // next is run by a second writer that joins the group while the first still holds the
        // write.
        std::function<void(qvs::Db&)> next;
    } kNext[] = {
        { "the bill deleted", [](qvs::Db& w) { w.exec("DELETE FROM bills WHERE id = 1"); } },
        { "its lines written again the usual way",
            [](qvs::Db& w) {
                qvs::BillLine l;
                l.code = "B";
                l.name = "香蕉";
                l.qty = 4;
                l.data = qv::Json::object();
                qvs::ReplaceBillLines(w, 7, 1, { l });
            } },
        { "moved to another day",
            [](qvs::Db& w) { w.exec("UPDATE bills SET bill_date = '2024-02-01' WHERE id = 1"); } },
        { "another bill of its day and company",
            [](qvs::Db& w) {
                w.exec("INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, "
                       "maker_id, created_at, updated_at, updated_by) VALUES (2, 7, 'u2', 'in', 'N2', '2024-01-02', "
                       "'甲', 1, 5.5, 1, 0, 0, 1)");
            } },
    };
    int round = 0;
    for (const auto& next : kNext) {
        // A new file for each round, so every case starts with no bills and no totals.
        qvs::Database db(server.dir() + "/batched" + std::to_string(++round) + ".db");
        db.migrate();
        db.write()->exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0)");
        std::vector<qvs::BillLine> lines(2);
        lines[0].code = "A";
        lines[0].name = "苹果";
        lines[0].qty = 1;
        lines[1] = lines[0];
        lines[1].qty = 2.5;
        for (auto& l : lines)
            l.data = qv::Json::object();

        std::vector<qvs::AggregateDifference> insideNext, afterAll;
        std::thread other;
        {
            // A batched write only notes the running totals of what it saves instead of adding
            // them at once.
            auto w = db.write(qvs::Database::Totals::Batched);
            qvs::Tx tx(*w);
            qvs::BatchedTotals noted(*w, w.batchTotals());
            w->exec("INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, "
                    "maker_id, created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', "
                    "'甲', 3.5, 30, 1, 0, 0, 1)");
            qvs::ReplaceBillLines(*w, 7, 1, lines);
            noted.end(1);
            tx.commit();
            // After the commit, bill 1 is listed as owed while the day and stock totals are still
            // empty: the totals were noted, not yet added.
            qvs::Stmt notes = w->prepare("SELECT (SELECT group_concat(bill_id) FROM agg_bills_owed), "
                                         "(SELECT COUNT(*) FROM agg_bill_day), (SELECT COUNT(*) FROM agg_stock)");
            ASSERT_TRUE(notes.step());
            EXPECT_EQ(notes.text(0), "1") << next.what;
            EXPECT_EQ(notes.i64(1), 0) << next.what;
            EXPECT_EQ(notes.i64(2), 0) << next.what;
            // The next holder waits for the writer, so it joins this group.
            other = std::thread([&] {
                auto w2 = db.write();
                next.next(*w2);
                // Checked by the second holder before it lets go, so a total that did not hold the
                // notes would show up here.
                insideNext = qvs::CheckAggregates(*w2);
            });
            // Keeps the first write held for 200 ms, so the other thread's request arrives while
            // it is still held.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        other.join();
        // Checked again once both holders are done and the group has committed.
        afterAll = qvs::CheckAggregates(*db.write());
        auto first = [](const std::vector<qvs::AggregateDifference>& d) {
            return d.empty() ? std::string() : d[0].table + " " + d[0].row;
        };
        EXPECT_TRUE(insideNext.empty()) << next.what << ": " << first(insideNext);
        EXPECT_TRUE(afterAll.empty()) << next.what << ": " << first(afterAll);
    }
}

// Adding a group's owed totals is all or nothing: when it fails part way (here a stock key refused after the day
// and company sums were added) no total keeps a part, the bill stays owed, and adding again counts it once.
TEST(Aggregates, OwedTotalsThatFailToBeAddedLeaveNoPartBehind)
{
    qvt::TestServer server; // only for its folder
    qvs::Database db(server.dir() + "/owed.db");
    db.migrate();
    auto w = db.write(qvs::Database::Totals::Batched);
    w->exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0)");
    {
        qvs::Tx tx(*w);
        qvs::BatchedTotals noted(*w, w.batchTotals());
        w->exec("INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, maker_id, "
                "created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', '甲', 3, 30, 1, 0, "
                "0, 1)");
        qvs::BillLine l;
        l.code = "A";
        l.name = "苹果";
        l.qty = 3;
        l.data = qv::Json::object();
        // Two equal lines of code A with quantity 3 each.
        qvs::ReplaceBillLines(*w, 7, 1, { l, l });
        noted.end(1);
        tx.commit();
    }
    // The temporary trigger aborts any insert into agg_stock, so adding the owed totals fails
    // after the day and company sums were written.
    w->exec("CREATE TEMP TRIGGER refuse_stock BEFORE INSERT ON agg_stock BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // ApplyBatchedTotals passes the failure on as a DbError.
    EXPECT_THROW(qvs::ApplyBatchedTotals(*w), qvs::DbError);
    {
        // Nothing of the failed attempt is kept: bill 1 is still owed, and the day and company
        // totals are empty.
        qvs::Stmt st = w->prepare("SELECT (SELECT group_concat(bill_id) FROM agg_bills_owed), "
                                  "(SELECT COUNT(*) FROM agg_bill_day), (SELECT COUNT(*) FROM agg_company_bills)");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "1");
        EXPECT_EQ(st.i64(1), 0);
        EXPECT_EQ(st.i64(2), 0);
    }
    w->exec("DROP TRIGGER refuse_stock");
    // With the trigger gone, the same call adds the owed totals in full.
    qvs::ApplyBatchedTotals(*w);
    const auto differences = qvs::CheckAggregates(*w);
    EXPECT_TRUE(differences.empty()) << (differences.empty() ? "" : differences[0].table + " " + differences[0].row);
    qvs::Stmt day = w->prepare("SELECT bills, lines, total_fen FROM agg_bill_day");
    ASSERT_TRUE(day.step());
    EXPECT_EQ(day.i64(0), 1);
    EXPECT_EQ(day.i64(1), 2);
    // One bill with two lines, and its total of 30 is stored as 3000 fen (hundredths), counted
    // once despite the earlier attempt.
    EXPECT_EQ(day.i64(2), 3000);
}
