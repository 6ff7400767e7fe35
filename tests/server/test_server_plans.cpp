// The plans of every statement the server runs, read on a file without planner statistics (a file the server
// grew itself never has any): no statement reads a whole ledger's table, or a whole ledger's range of an index,
// where it names a row or a narrower key that an index leads to. The statements are those of the migrations from
// an empty file, of every action a client sends, of --check-db, and of the tables' triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "server/db/aggregates.h"
#include "server/db/db.h"
#include "server/db/migrations.h"
#include "support/testserver.h"
#include "test_server_bill_fixture.h"

namespace {

struct Seen
{
    std::vector<std::string> plan; // EXPLAIN QUERY PLAN's detail lines, outer loop first
    bool fullPass = false; // run by a migration or --check-db, which read whole tables on purpose
    std::string grownFrom; // the statement as run, when this is it with its lists of parameters grown
};

std::mutex g_mutex;
std::map<std::string, Seen> g_seen;
bool g_fullPass = false;
bool g_paused = false; // the test's own queries

// Statements that read a whole ledger's rows on purpose, each with the reason.
const struct
{
    const char* sql; // a part of the statement's text
    const char* reason;
} kAllowed[] = {
    { "FROM agg_company_bills b WHERE b.ledger_id = ? AND b.type IN (?, ?) AND b.company_name LIKE ?",
        "a keyword over the debts: the LIKE looks at every company's few summary rows, which the primary key "
        "gives grouped by company" },
    { "SELECT ledger_id, save_key, action, reply, created_at FROM save_keys ORDER BY created_at",
        "a schema step that copies the saves' keys in the order they came, which is what it is for" },
};

std::vector<std::string> PlanOf(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> plan;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return { "(no plan)" };
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        plan.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return plan;
}

void Observe(sqlite3* db, std::string_view sql)
{
    const std::string text(sql);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_paused || g_seen.count(text))
            return;
    }
    std::vector<std::string> plan = PlanOf(db, text);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.emplace(text, Seen { std::move(plan), g_fullPass, {} });
}

// What the schema says of a table: whether it belongs to ledgers, and the keys an index leads to.
struct Table
{
    bool ledgerRows = false;
    std::string rowidColumn; // its INTEGER PRIMARY KEY, if any
    std::vector<std::vector<std::string>> keys; // the columns of each index, the primary key's included
};

std::map<std::string, Table> ReadSchema(sqlite3* db)
{
    std::map<std::string, Table> tables;
    auto rows = [db](const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        return out;
    };
    for (const auto& t : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'")) {
        Table& table = tables[t[0]];
        std::vector<std::string> pk;
        for (const auto& c : rows("PRAGMA table_info(\"" + t[0] + "\")")) {
            // cid, name, type, notnull, default, pk
            if (c[1] == "ledger_id")
                table.ledgerRows = true;
            if (c[5] != "0")
                pk.push_back(c[1]);
            if (c[5] == "1" && c[2] == "INTEGER")
                table.rowidColumn = c[1];
        }
        if (pk.size() > 1)
            table.rowidColumn.clear();
        if (!pk.empty())
            table.keys.push_back(pk);
        for (const auto& i : rows("PRAGMA index_list(\"" + t[0] + "\")")) {
            std::vector<std::string> cols;
            for (const auto& c : rows("PRAGMA index_info(\"" + i[1] + "\")"))
                cols.push_back(c[2]);
            if (!cols.empty() && !cols.front().empty())
                table.keys.push_back(cols);
        }
    }
    return tables;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The names a statement gives its tables: alias (or the table's own name) to table.
std::map<std::string, std::string> Names(const std::string& sql, const std::map<std::string, Table>& tables)
{
    static const std::set<std::string> kWords = { "where", "join", "on", "left", "inner", "cross", "group", "order",
        "limit", "using", "indexed", "natural", "union", "except", "intersect", "set", "values", "and", "or",
        "having", "window", "returning", "not", "as", "select", "default" };
    std::map<std::string, std::string> names;
    static const std::regex kRef(R"(\b(?:from|join|update|into)\s+([a-z_][a-z0-9_]*)(?:\s+(?:as\s+)?([a-z_][a-z0-9_]*))?)",
        std::regex::icase);
    const std::string low = Lower(sql);
    for (auto it = std::sregex_iterator(low.begin(), low.end(), kRef); it != std::sregex_iterator(); ++it) {
        const std::string table = (*it)[1];
        if (!tables.count(table))
            continue;
        names[table] = table;
        const std::string alias = (*it)[2];
        if (!alias.empty() && !kWords.count(alias))
            names[alias] = table;
    }
    return names;
}

// Whether `sql` compares `name`.`column` (or the column unqualified, when no other table of the statement has one
// of that name) for equality with something known before `name`'s loop runs: a parameter, a constant, a trigger's
// row, or a column of a table whose loop is outside it (`outer`).
bool Constrains(const std::string& low, const std::string& name, const std::string& column,
    const std::map<std::string, std::string>& names, const std::set<std::string>& outer, bool unqualifiedToo)
{
    const std::string ref = unqualifiedToo ? "(?:\\b" + name + "\\.|[^.a-z0-9_])" + column : "\\b" + name + "\\." + column;
    const std::regex right(ref + R"(\s*(?:=|==|\bin\b)\s*([a-z_][a-z0-9_]*\.|[?0-9'(]|new\.|old\.)?)");
    const std::regex left(R"(([a-z_][a-z0-9_]*\.)?[a-z0-9_?']*\s*(?:=|==)\s*)" + ref + R"(\b)");
    auto usable = [&](const std::string& other) {
        if (other.empty() || other.back() != '.')
            return true;
        const std::string o = other.substr(0, other.size() - 1);
        if (o == "new" || o == "old" || o == "excluded")
            return true;
        return !names.count(o) || outer.count(o);
    };
    for (auto it = std::sregex_iterator(low.begin(), low.end(), right); it != std::sregex_iterator(); ++it) {
        const std::string next = (*it)[1];
        if (next.empty() || usable(next))
            return true;
    }
    for (auto it = std::sregex_iterator(low.begin(), low.end(), left); it != std::sregex_iterator(); ++it) {
        const std::string before = (*it)[1];
        if (!before.empty() && before != name + "." && usable(before))
            return true;
    }
    return false;
}

// What is wrong with the plan of `sql`, "" when nothing.
std::string Fault(const std::string& sql, const Seen& seen, const std::map<std::string, Table>& tables)
{
    for (const auto& a : kAllowed)
        if (sql.find(a.sql) != std::string::npos || seen.grownFrom.find(a.sql) != std::string::npos)
            return {};
    // What a CASE compares is no constraint on the rows.
    static const std::regex kCase(R"(\bcase\b.*?\bend\b)");
    const std::string low = std::regex_replace(Lower(sql), kCase, "case");
    const std::map<std::string, std::string> names = Names(sql, tables);
    static const std::regex kLine(R"(^(SCAN|SEARCH) ([A-Za-z0-9_]+)(?: USING (?:COVERING )?(INDEX [A-Za-z0-9_]+|INTEGER PRIMARY KEY|PRIMARY KEY|ROWID[A-Z ]*)(?: \((.*)\))?)?)");
    std::set<std::string> outer; // names whose loops the plan has opened so far
    std::string faults;
    // A page that sorts all of a ledger's rows to show a few of them.
    const bool sortsForAPage = low.find(" limit ") != std::string::npos
        && std::find(seen.plan.begin(), seen.plan.end(), "USE TEMP B-TREE FOR ORDER BY") != seen.plan.end();
    for (const std::string& line : seen.plan) {
        std::smatch m;
        if (!std::regex_search(line, m, kLine))
            continue;
        const std::string name = Lower(m[2]);
        const auto named = names.find(name);
        const std::string table = named != names.end() ? named->second : tables.count(name) ? name : "";
        if (table.empty())
            continue; // a subquery, a CTE, a constant row
        const Table& t = tables.at(table);
        const std::string how = m[3], constraint = Lower(m[4]);
        if (m[1] == "SCAN") {
            if (t.ledgerRows && !seen.fullPass)
                faults += "  reads all of " + table + ": " + line + "\n";
            // A whole pass in an index's order fetches each row from a page of its own.
            else if (t.ledgerRows && how.rfind("INDEX", 0) == 0 && line.find("COVERING") == std::string::npos)
                faults += "  reads every row of " + table + " out of the table's order: " + line + "\n";
        } else if (how != "INTEGER PRIMARY KEY" && how.rfind("ROWID", 0) != 0) {
            // Columns the plan compares for equality.
            std::set<std::string> used;
            static const std::regex kEq(R"(([a-z0-9_]+)=\?)");
            for (auto it = std::sregex_iterator(constraint.begin(), constraint.end(), kEq); it != std::sregex_iterator();
                 ++it)
                used.insert((*it)[1]);
            std::set<std::string> sameTable;
            for (const auto& [n, tt] : names)
                if (tt != table)
                    sameTable.insert(tt);
            auto constrained = [&](const std::string& column) {
                bool unqualified = true;
                for (const std::string& other : sameTable)
                    for (const auto& k : tables.at(other).keys)
                        if (std::find(k.begin(), k.end(), column) != k.end())
                            unqualified = false;
                return Constrains(low, name, column, names, outer, unqualified);
            };
            if (used == std::set<std::string> { "ledger_id" } && sortsForAPage)
                faults += "  sorts every row of the ledger's " + table + " for one page: " + line + "\n";
            // A row named by its id, found some other way.
            if (!t.rowidColumn.empty() && constrained(t.rowidColumn))
                faults += "  " + table + "." + t.rowidColumn + " is given, yet: " + line + "\n";
            // Only the ledger compared, where another key the statement gives leads to fewer entries.
            else if (used == std::set<std::string> { "ledger_id" })
                for (const auto& k : t.keys) {
                    const std::string& lead = k[0] == "ledger_id" && k.size() > 1 ? k[1] : k[0];
                    if (!lead.empty() && lead != "ledger_id" && constrained(lead)) {
                        faults += "  " + table + "." + lead + " is given, yet only the ledger is: " + line + "\n";
                        break;
                    }
                }
        }
        outer.insert(name);
    }
    return faults;
}

// As many parameters as the largest page asks rows by id (the plan without statistics may change with the
// length of the list: a few ids are looked up one by one, many may have the planner walk a wider index).
constexpr int kGrownList = 1000;

// `sql` with each list of plain parameters, "IN (?, ?)", grown to kGrownList of them; "" when it has none.
std::string GrowLists(const std::string& sql)
{
    static const std::regex kList(R"(\bIN\s*\(\s*\?(?![0-9])(?:\s*,\s*\?(?![0-9]))*\s*\))", std::regex::icase);
    if (!std::regex_search(sql, kList))
        return {};
    std::string list = "IN (?";
    for (int k = 1; k < kGrownList; ++k)
        list += ", ?";
    return std::regex_replace(sql, kList, list + ")");
}

// The statements of each trigger, with the rows NEW and OLD as parameters.
std::vector<std::string> TriggerStatements(sqlite3* db)
{
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger'", -1, &st, nullptr);
    static const std::regex kRow(R"(\b(?:NEW|OLD)\.[A-Za-z0-9_]+)", std::regex::icase);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string low = Lower(sql);
        static const std::regex kBegin(R"(\bbegin\b)");
        std::smatch m;
        const size_t end = low.rfind("end");
        if (!std::regex_search(low, m, kBegin) || end == std::string::npos || end <= size_t(m.position(0)))
            continue;
        const size_t begin = size_t(m.position(0)) + 5;
        std::string body = std::regex_replace(sql.substr(begin, end - begin), kRow, "?");
        const char* tail = body.c_str();
        while (*tail) {
            sqlite3_stmt* one = nullptr;
            const char* start = tail;
            if (sqlite3_prepare_v2(db, start, -1, &one, &tail) != SQLITE_OK) {
                // SELECT RAISE(...) means nothing outside a trigger; skip to the next statement.
                const char* semi = std::strchr(start, ';');
                if (!semi)
                    break;
                tail = semi + 1;
                continue;
            }
            if (one)
                out.emplace_back(start, size_t(tail - start));
            sqlite3_finalize(one);
        }
    }
    sqlite3_finalize(st);
    return out;
}

class Plans : public billsrv::BillServer
{
protected:
    void SetUp() override
    {
        qvs::Db::observeStatements(Observe);
        // The migrations of a new file, and those of an older file with rows to bring up to date.
        g_fullPass = true;
        {
            qvt::TestServer folder;
            const std::string path = folder.dir() + "/old.db";
            {
                g_paused = true;
                qvs::Db d(path);
                std::vector<qvs::Migration> older(qvs::AllMigrations().begin(), qvs::AllMigrations().begin() + 9);
                qvs::ApplyMigrations(d, older);
                d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (7, '', 0);"
                       "INSERT INTO bills (id, ledger_id, uid, type, bill_no, bill_date, company_name, qty, total, "
                       "maker_id, created_at, updated_at, updated_by) VALUES (1, 7, 'u1', 'in', 'N1', '2024-01-02', "
                       "'甲', 3, 30.1, 1, 0, 0, 1), (2, 7, 'u2', 'out', 'N2', '2024-01-03', '甲', 1, 12, 1, 0, 0, 1);"
                       "INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, price, amount, data) "
                       "VALUES (1, 7, 1, 'A', '苹果', 3, 10.0333, 30.1, '{}'), (2, 7, 1, 'A', '苹果', 1, 12, 12, "
                       "'{}');"
                       "INSERT INTO journal (ledger_id, biz_date, io, category, amount_fen, company_name, maker_id, "
                       "created_at, updated_at, updated_by) VALUES (7, '2024-01-03', 2, '采购支出', 1000, '甲', 1, 0, "
                       "0, 1);");
                g_paused = false;
            }
            qvs::Database db(path);
            db.migrate();
        }
        g_fullPass = false;
        billsrv::BillServer::SetUp();
    }
    void TearDown() override
    {
        qvs::Db::observeStatements(nullptr);
        billsrv::BillServer::TearDown();
    }
};

TEST_F(Plans, NoStatementReadsAWholeLedgerWhereAKeyLeadsToItsRows)
{
    // The test's own statements are not the server's.
    auto mine = [](auto f) {
        g_paused = true;
        auto v = f();
        g_paused = false;
        return v;
    };
    const std::int64_t g1 = mine([&] { return addGoods(ledgerA, "A01", "螺丝", "M3", "个", 1, 2); });
    mine([&] { return addGoods(ledgerA, "A02", "螺母", "M3", "个", 1, 2); });
    mine([&] {
        addCompany(ledgerA, "华东商贸", "张三", "13800000000", "上海市");
        return 0;
    });
    auto call = [&](const std::string& action, const std::vector<std::string>& lines) {
        return client->call(action, lines, boss);
    };
    auto items = [&](int n) {
        qv::Json l = qv::Json::array();
        for (int i = 0; i < n; ++i) {
            qv::Json line = billsrv::Line(i % 2 ? "A02" : "A01", i % 2 ? "螺母" : "螺丝", 1 + i, 2);
            line["goods_id"] = double(g1);
            l.push_back(line);
        }
        return qv::DumpJson(l);
    };
    // Bills of every type, new (numbered by the server and typed), edited, deleted; from several connections at
    // once too, so that saves share a commit and their totals are added together.
    std::vector<std::string> uids;
    for (const char* type : { "in", "out", "pr", "sr" }) {
        billsrv::BillForm f;
        f.type = type;
        f.items = items(3);
        uids.push_back(saveOk(f, boss));
        f.billNo = std::string("NO-") + type;
        f.autoGoods = true;
        f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("NEW-" + f.type, "新货", 2, 3) }));
        uids.push_back(saveOk(f, boss));
    }
    {
        std::vector<std::thread> savers;
        for (int c = 0; c < 4; ++c)
            savers.emplace_back([&] {
                qvt::ApiClient own(server->url());
                billsrv::BillForm f;
                f.items = items(20);
                for (int i = 0; i < 5; ++i)
                    own.call("Xbill.save", f.lines(), boss);
            });
        for (std::thread& t : savers)
            t.join();
    }
    {
        billsrv::BillForm f;
        f.uid = uids[0];
        f.type = "in";
        f.date = "2024-04-01";
        f.company = "华南贸易";
        f.items = items(5);
        saveOk(f, boss);
    }
    ASSERT_EQ(call("Xbill.del", { "bill_uid=" + uids[1] }).ret(), "200");
    const std::vector<std::vector<std::string>> requests[] = {
        { { "Xbill.detail", "bill_uid=" + uids[0] }, { "Xbill.newNo", "type=out" },
            { "Xbill.debt", "company_name=华东商贸", "type=out", "bill_uid=" },
            { "Xbill.debt", "company_name=华东商贸", "type=out", "bill_uid=" + uids[2] } },
        { { "Xbill.page", "type=out", "sdate=2024-01-01", "edate=2024-12-31", "keyword=", "page=1", "perpage=30" },
            { "Xbill.page", "type=in", "sdate=", "edate=", "keyword=华东", "page=1", "perpage=30" },
            { "Xbill.page", "type=out", "sdate=", "edate=", "keyword=华东", "page=1", "perpage=30" },
            { "Xbill.page", "type=out", "sdate=2024-03-01", "edate=2024-03-31", "keyword=N", "page=2", "perpage=1" },
            { "Xbill.fieldGet" } },
        { { "Xgoods.page", "keyword=", "page=1", "perpage=40" }, { "Xgoods.page", "keyword=螺", "page=1", "perpage=40" },
            { "Xgoods.page", "keyword=A0", "page=1", "perpage=40" }, { "Xgoods.pick", "keyword=螺丝", "limit=50" },
            { "Xgoods.pick", "keyword=a", "limit=200" }, { "Xgoods.pick", "keyword=", "limit=200" },
            { "Xgoods.save", "id=0", "code=B01", "name=垫片" }, { "Xgoods.save", "id=" + std::to_string(g1),
                                                                        "code=A01", "name=螺丝钉", "spec=M3" },
            { "Xgoods.batchSave", R"(items=[{"code":"C01","name":"轴承"},{"code":"A02","name":"螺母"}])" },
            { "Xjcom.page", "keyword=", "page=1", "perpage=40" }, { "Xjcom.page", "keyword=华", "page=1", "perpage=40" },
            { "Xjcom.pick", "keyword=", "limit=200" }, { "Xjcom.pick", "keyword=东", "limit=200" },
            { "Xjcom.save", "id=0", "name=西部百货" }, { "Xjcom.batchSave", R"(items=[{"name":"北方物流"}])" } },
        { { "Xstock.page", "keyword=", "page=1", "perpage=40" }, { "Xstock.page", "keyword=螺", "page=1", "perpage=40" },
            { "Xstock.page", "keyword=", "page=3", "perpage=1" },
            { "Xstock.logs", "type=all", "sdate=", "edate=", "keyword=", "page=1", "perpage=40" },
            { "Xstock.logs", "type=out", "sdate=2024-03-01", "edate=2024-03-31", "keyword=螺", "page=1",
                "perpage=40" },
            { "Xstock.groupGet" }, { "Xstock.groupSave", R"(fields=["name","unit"])" },
            { "Xstock.page", "keyword=", "page=1", "perpage=40" }, { "Xstock.page", "keyword=螺", "page=1", "perpage=40" },
            { "Xstock.groupSave", R"(fields=["code","name","spec","unit"])" } },
        { { "Xdz.summary", "dztype=xs", "sdate=2024-01-01", "edate=2024-12-31", "keyword=", "page=1", "perpage=20" },
            { "Xdz.summary", "dztype=cg", "sdate=", "edate=", "keyword=华", "page=1", "perpage=20" },
            { "Xdz.detail", "dztype=xs", "company_name=华东商贸", "sdate=2024-01-01", "edate=2024-12-31" },
            { "Xbill.companyDebts", "type=out", "keyword=", "only_debt=1", "page=1", "perpage=40" },
            { "Xbill.companyDebts", "type=in", "keyword=华", "only_debt=0", "page=1", "perpage=40" } },
        { { "Xjz.save", "id=0", "biz_date=2024-03-05", "io=1", "category=销售收入", "amount=5", "pay_method=cash",
              "company_name=华东商贸", "remark=", "bill_uid=" + uids[2], "bill_no=" },
            { "Xjz.save", "id=0", "biz_date=2024-03-06", "io=2", "category=房租", "amount=7", "pay_method=cash",
                "company_name=", "remark=" },
            { "Xjz.page", "io=0", "sdate=2024-01-01", "edate=2024-12-31", "keyword=", "page=1", "perpage=40" },
            { "Xjz.page", "io=1", "sdate=", "edate=", "keyword=华", "page=1", "perpage=40" },
            { "Xjz.stat", "sdate=2024-01-01", "edate=2024-12-31", "io=0", "keyword=" },
            { "Xjz.stat", "sdate=2024-03-01", "edate=2024-03-31", "io=2", "keyword=房" } },
        { { "Xprint.tplGet", "tpl_key=out" }, { "Xprint.tplSave", "tpl_key=out", R"(template={"items":[]})" },
            { "Xprint.tplReset", "tpl_key=out" }, { "Xkuser.permissionList" }, { "Xkuser.listUsers" },
            { "Xkuser.addUser", "u=helper01", "p=helper123", "n=x", "ps=cg:view" },
            { "Xkuser.setEmail", "e=a@b.cn", "old_pwd=secret123" } },
    };
    for (const auto& group : requests)
        for (const auto& r : group) {
            const std::vector<std::string> lines(r.begin() + 1, r.end());
            const qvt::ApiClient::Result reply = call(r[0], lines);
            EXPECT_EQ(reply.ret(), "200") << r[0] << ": " << reply.text;
        }
    // Edits and deletes of what the requests made.
    auto value = [&](const std::string& sql) { return mine([&] { return server->queryValue(sql); }); };
    const std::string entry = value("SELECT MAX(id) FROM journal");
    EXPECT_EQ(call("Xjz.save", { "id=" + entry, "biz_date=2024-03-07", "io=1", "category=销售收入", "amount=9",
                                    "pay_method=cash", "company_name=华南贸易", "remark=" })
                  .ret(),
        "200");
    EXPECT_EQ(call("Xjz.del", { "id=" + entry }).ret(), "200");
    const std::string member = value("SELECT id FROM users WHERE username = 'helper01'");
    EXPECT_EQ(call("Xkuser.editUser", { "uid=" + member, "n=y", "ps=cg:view" }).ret(), "200");
    EXPECT_EQ(call("Xkuser.delUser", { "uid=" + member }).ret(), "200");
    EXPECT_EQ(call("Xgoods.del", { "id=" + value("SELECT id FROM goods WHERE code = 'B01'") }).ret(), "200");
    EXPECT_EQ(call("Xjcom.del", { "id=" + value("SELECT id FROM companies WHERE name = '西部百货'") }).ret(), "200");
    EXPECT_EQ(call("Xkuser.changePwd", { "old_pwd=secret123", "new_pwd=newpass123" }).ret(), "200");
    EXPECT_FALSE(client->login("boss01", "newpass123").empty());

    // --check-db's recomputation.
    {
        qvs::Db db(server->dbPath());
        g_fullPass = true;
        EXPECT_TRUE(qvs::CheckAggregates(db).empty());
        g_fullPass = false;
    }
    qvs::Db::observeStatements(nullptr);

    qvs::Db db(server->dbPath());
    ASSERT_EQ(server->queryValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), "0");
    const std::map<std::string, Table> tables = ReadSchema(db.handle());
    std::map<std::string, Seen> seen;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        seen = g_seen;
    }
    for (const std::string& sql : TriggerStatements(db.handle()))
        seen.emplace("-- in a trigger:\n" + sql, Seen { PlanOf(db.handle(), sql), false, {} });
    // A page asks its rows by the ids of its matches: as many as the page holds, where the fixture's pages hold
    // one or two.
    std::map<std::string, Seen> grown;
    for (const auto& [sql, s] : seen)
        if (const std::string g = GrowLists(sql); !g.empty())
            grown.emplace("-- with its lists grown to " + std::to_string(kGrownList) + " parameters:\n" + sql,
                Seen { PlanOf(db.handle(), g), s.fullPass, sql });
    EXPECT_FALSE(grown.empty());
    seen.insert(grown.begin(), grown.end());
    // The statements seen at all: the hot ones of saves and pages among them.
    EXPECT_GT(seen.size(), 150u);
    if (const char* dump = std::getenv("QV_PLANS_DUMP")) {
        FILE* f = std::fopen(dump, "w");
        for (const auto& [sql, s] : seen) {
            std::fprintf(f, "%s%s\n", s.fullPass ? "[full] " : "", sql.c_str());
            for (const std::string& l : s.plan)
                std::fprintf(f, "    %s\n", l.c_str());
        }
        std::fclose(f);
    }
    std::string faults;
    size_t faulty = 0;
    for (const auto& [sql, s] : seen) {
        const std::string f = Fault(sql, s, tables);
        if (f.empty())
            continue;
        ++faulty;
        std::string plan;
        for (const std::string& l : s.plan)
            plan += "    " + l + "\n";
        faults += sql + "\n" + f + "  plan:\n" + plan + "\n";
    }
    EXPECT_EQ(faulty, 0u) << faults;
}

} // namespace
