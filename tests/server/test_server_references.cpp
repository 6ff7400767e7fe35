// --check-db and the references between tables: a row whose owner is gone (or of another ledger) is named by
// table and row, every declared foreign key is among the references checked, and each check reads its table
// once and finds owners by their keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "checkdb_run.h"
#include "core/json.h"
#include "server/db/db.h"
#include "server/db/references.h"
#include "support/testserver.h"
#include "test_server_bill_fixture.h"

namespace {

// A ledger with a bill whose line names its goods, a cash entry, a member signed in, and a second ledger.
class References : public ::testing::Test
{
protected:
    // Builds one bill line that refers to a goods row, then stops the server so each test can open
    // the database file by itself.
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        server.createAdmin("other01", "secret123");
        server.createMember("boss01", "clerk01", "secret123", { "xs:add" });
        qvt::ApiClient client(server.url());
        const std::string boss = client.login("boss01", "secret123");
        ASSERT_FALSE(client.login("clerk01", "secret123").empty());
        auto goods = client.call("Xgoods.save", { "code=A1", "name=苹果" }, boss);
        ASSERT_EQ(goods.ret(), "200") << goods.text;
        const std::string goodsId = server.queryValue("SELECT id FROM goods WHERE code = 'A1'");
        billsrv::BillForm f;
        qv::Json line = billsrv::Line("A1", "苹果", 2, 3.5);
        // Sets the line's goods_id so that a goods reference exists for the cases below to break.
        line["goods_id"] = std::stoll(goodsId);
        f.items = qv::DumpJson(qv::Json::array({ line }));
        ASSERT_EQ(client.call("Xbill.save", f.lines(), boss).ret(), "200");
        ASSERT_EQ(client
                      .call("Xjz.save",
                          { "biz_date=2024-03-05", "io=1", "category=销售收入", "amount=5", "company_name=华东商贸" },
                          boss)
                      .ret(),
            "200");
        // Confirms exactly one line refers to goods, which the goods cases depend on.
        ASSERT_EQ(server.queryValue("SELECT COUNT(*) FROM bill_lines WHERE goods_id <> 0"), "1");
        db = server.dbPath();
        server.stop();
    }

    qvt::TestServer server;
    std::string db;
};

TEST_F(References, CheckDbNamesALineWhoseBillIsGone)
{
    std::string out;
    // A fresh database must pass the check with exit code 0 before anything is broken.
    ASSERT_EQ(qvt::CheckDb(db, server.dir(), out), 0) << out;
    {
        qvs::Db d(db);
        // Turns off enforcement so SQLite accepts a row whose bill does not exist.
        d.exec("PRAGMA foreign_keys = OFF");
        // The line's triggers find no bill and leave every total as it is.
        d.exec("INSERT INTO bill_lines (id, bill_id, ledger_id, line_no, code, name, qty, data) "
               "VALUES (777, 999, 1, 1, 'X1', '梨', 2, '{}')");
    }
    // Exit code 1 means at least one broken reference was found; the report must name the table,
    // the row id, the column value and the missing owner table.
    EXPECT_EQ(qvt::CheckDb(db, server.dir(), out), 1) << out;
    EXPECT_NE(out.find("bill_lines: row id 777: bill_id 999 names no row of bills"), std::string::npos) << out;
}

TEST_F(References, EveryKindOfBrokenReferenceIsFound)
{
    struct Case
    {
        const char* plant;
        // Lists only the findings that must appear; further findings from a case do not fail it.
        std::set<std::pair<std::string, std::string>> found; // (table, column) reported
    };
    // A case that deletes an owner, such as the ledger, is expected to orphan the rows in several
    // referring tables at once.
    const Case cases[] = {
        { "UPDATE bill_lines SET bill_id = bill_id + 1000", { { "bill_lines", "bill_id" } } },
        { "DELETE FROM goods", { { "bill_lines", "goods_id" } } },
        { "INSERT INTO goods_gone VALUES (999, 42)", { { "goods_gone", "ledger_id" } } },
        { "UPDATE bill_lines SET goods_id = goods_id + 1000", { { "bill_lines", "goods_id" } } },
        { "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, data) "
          "SELECT id, ledger_id + 1, 2, 'A1', '苹果', 1, '{}' FROM bills",
            { { "bill_lines", "ledger_id" } } },
        { "INSERT INTO goods (ledger_id, code, name, created_at, updated_at) VALUES (42, 'Z', 'Z', 0, 0)",
            { { "goods", "ledger_id" } } },
        { "DELETE FROM ledgers WHERE id = (SELECT ledger_id FROM users WHERE username = 'boss01')",
            { { "users", "ledger_id" }, { "sessions", "ledger_id" }, { "goods", "ledger_id" },
                { "bills", "ledger_id" }, { "journal", "ledger_id" } } },
        { "INSERT INTO companies (ledger_id, name, created_at, updated_at) VALUES (42, 'Z', 0, 0)",
            { { "companies", "ledger_id" } } },
        { "DELETE FROM users WHERE username = 'clerk01'", { { "sessions", "user_id" } } },
        { "UPDATE sessions SET ledger_id = (SELECT ledger_id FROM users WHERE username = 'other01') "
          "WHERE user_id = (SELECT id FROM users WHERE username = 'clerk01')",
            { { "sessions", "ledger_id" } } },
        { "INSERT INTO password_resets VALUES (999, 'x', 0, 0)", { { "password_resets", "user_id" } } },
        { "INSERT INTO settings VALUES (42, 'k', 'v')", { { "settings", "ledger_id" } } },
        { "INSERT INTO print_templates VALUES (42, 'out', '{}', 0, 0)", { { "print_templates", "ledger_id" } } },
        { "INSERT INTO save_keys (ledger_id, save_key, action, reply, created_at) VALUES (42, 'k', 'a', '', 0)",
            { { "save_keys", "ledger_id" } } },
        { "INSERT INTO bill_no_reserved VALUES (42, 'XS20240305', '0001')", { { "bill_no_reserved", "ledger_id" } } },
    };
    qvs::Db d(db);
    d.exec("PRAGMA foreign_keys = OFF");
    // Checks a clean baseline with enforcement off, so each finding below comes from its own
    // planted statement.
    ASSERT_TRUE(qvs::CheckReferences(d).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plant);
        // Each case runs inside a transaction that is rolled back, so every case starts from the
        // clean state.
        d.exec("BEGIN");
        d.exec(c.plant);
        std::set<std::pair<std::string, std::string>> found;
        for (const qvs::BrokenReference& b : qvs::CheckReferences(d)) {
            found.emplace(b.table, b.column);
            // Each finding must identify the offending row.
            EXPECT_FALSE(b.row.empty());
        }
        for (const auto& want : c.found)
            EXPECT_TRUE(found.count(want)) << want.first << "." << want.second;
        d.exec("ROLLBACK");
    }
}

TEST_F(References, EveryDeclaredForeignKeyIsCheckedAndEachCheckReadsItsTableOnce)
{
    qvs::Db d(db);
    std::set<std::pair<std::string, std::string>> checked;
    for (const qvs::Reference& r : qvs::TableReferences())
        checked.emplace(std::string(r.table) + "." + r.column, r.owner);
    qvs::Stmt fk = d.prepare("SELECT m.name, p.\"from\", p.\"table\" FROM sqlite_master m, "
                             "pragma_foreign_key_list(m.name) p WHERE m.type = 'table'");
    int declared = 0;
    while (fk.step()) {
        ++declared;
        EXPECT_TRUE(checked.count({ fk.text(0) + "." + fk.text(1), fk.text(2) }))
            << fk.text(0) << "." << fk.text(1) << " -> " << fk.text(2);
    }
    // Guards against the query silently returning no rows, which would make the loop above pass
    // vacuously.
    EXPECT_GT(declared, 5);

    // The file has no planner statistics, as one the server grew: one pass over the referring table, each owner
    // found by its key (a scan of the owner's table per row would take hours on a large ledger).
    for (const qvs::Reference& r : qvs::TableReferences()) {
        SCOPED_TRACE(r.broken);
        qvs::Stmt plan = d.prepare("EXPLAIN QUERY PLAN " + r.broken);
        int scans = 0;
        std::string all;
        while (plan.step()) {
            // Column 3 of EXPLAIN QUERY PLAN is the detail text; a lookup by key shows as
            // "SEARCH", while a full pass over a table shows as "SCAN".
            const std::string detail = plan.text(3);
            all += detail + "\n";
            // rfind with position 0 matches only the prefix, so only lines that begin with "SCAN"
            // are counted.
            if (detail.rfind("SCAN", 0) == 0)
                ++scans;
        }
        // Exactly one scan means the referring table is read once; a second scan would mean the
        // owner table is scanned for every row.
        EXPECT_EQ(scans, 1) << all;
    }
}

} // namespace
