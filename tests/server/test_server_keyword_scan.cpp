// Keyword search on the lists the client searches (bill list, goods page and picker, stock page, customers and
// suppliers page and picker) answers
// what a plain LIKE over the rows answers: the same rows in the same order, the same counts and sums, for
// keywords of one, two and four characters, Chinese and ASCII in either case, % _ \ and quotes; also after
// random saves, edits and deletes (through the actions and straight in SQL) and after the change logs lost
// what the kept rows need. A NUL inside a keyword is text like any other character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "server/db/aggregates.h"
#include "server/db/db.h"
#include "server/db/keptrows.h"
#include "server/db/migrations.h"
#include "test_server_keyword_fixture.h"

namespace {

// The keywords are one, two and four characters long, in both cases, and include LIKE's special
// characters and a lone quote. The long ones pair with the goods rows whose codes and names share
// their first 8 bytes, added in fill.
const char* const kKeywords[] = { "螺", "丝", "螺丝", "螺丝垫片", "a", "A", "g0", "G0", "Ab", "aBcD", "abc1", "%", "_",
    "\\", "'", "50%", "a_b", "加急", "急件", "华东", "单位1", "XS", "xsck", "规格", "x\\y", "不存在的词", "longcode",
    "LongCode-1", "longname" };
const char* const kNames[]
    = { "螺丝", "螺丝垫片", "AbCd扳手", "abcd扳手", "打折50%", "a_b型", "x\\y件", "O'Neil钳", "华东螺母", "规格外" };
const char* const kSpecs[] = { "", "规格1", "M8", "m8", "50%" };
const char* const kRemarks[] = { "", "加急", "加急件", "打折50%", "a_b", "x\\y", "AbC货", "普通", "O'Neil" };
const char* const kCompanies[] = { "华东商贸", "华南贸易", "往来单位12", "往来单位1", "ABC公司", "abc1号" };
const char* const kContacts[] = { "", "张三", "Ab", "a_b", "华东", "O'Neil", "x\\y" };
const char* const kPhones[] = { "", "13800138000", "50%", "G0-1", "021-1" };

using kwsrv::AnyLike;
using kwsrv::Like;
using kwsrv::Quoted;

class KeywordScan : public kwsrv::KeywordLists
{
protected:
    // A fixed seed, so every run makes the same writes and searches and a failure can be replayed.
    std::mt19937 rnd { 20261213 };
    // These are the rows this test made, for later edits and deletes. Goods and companies are kept
    // by id, bills by the uid saveOk returns. Deleted entries stay listed, so later writes may aim
    // at rows that are gone.
    std::vector<std::int64_t> goods;
    std::vector<std::string> bills;
    std::vector<std::int64_t> companies;

    template <class T, size_t N> std::string pick(T (&arr)[N]) { return arr[rnd() % N]; }

    // Codes are "G0" or "g0" followed by 0..11, so the same code turns up in both cases and
    // case-insensitive matches are exercised. ext1 is left blank two times in three.
    std::string line(int n)
    {
        qv::Json lines = qv::Json::array();
        for (int i = 0; i < n; ++i) {
            qv::Json l
                = billsrv::Line(rnd() % 2 ? "G0" + std::to_string(rnd() % 12) : "g0" + std::to_string(rnd() % 12),
                    pick(kNames), 1 + rnd() % 9, 2.5);
            l["spec"] = pick(kSpecs);
            l["ext1"] = rnd() % 3 ? "" : pick(kRemarks);
            lines.push_back(l);
        }
        return qv::DumpJson(lines);
    }

    void addGoodsRow()
    {
        // The number comes from goods.size(), so codes differ from one another. For example, with
        // 7 rows already listed the code is "G07", "g07", "G07Ab" or "g07Ab".
        const std::string code = (rnd() % 2 ? "G0" : "g0") + std::to_string(goods.size()) + (rnd() % 3 ? "" : "Ab");
        server->exec("INSERT INTO goods (ledger_id, code, name, spec, unit, barcode, created_at, updated_at) VALUES ("
            + std::to_string(rnd() % 5 ? ledgerA : ledgerB) + ", " + Quoted(code) + ", " + Quoted(pick(kNames)) + ", "
            + Quoted(pick(kSpecs)) + ", '个', " + Quoted(rnd() % 2 ? "69" + std::to_string(rnd() % 1000) : "")
            + ", 0, 0)");
        // The new row's id is read back as the largest id in goods.
        goods.push_back(std::stoll(server->queryValue("SELECT max(id) FROM goods")));
    }

    // An entry of the customers and suppliers in SQL (a name the ledger has already is left as it is).
    void addCompanyRow(const std::string& name)
    {
        const std::string ledger = std::to_string(rnd() % 5 ? ledgerA : ledgerB);
        server->exec("INSERT OR IGNORE INTO companies (ledger_id, name, contact, phone, created_at, updated_at) VALUES ("
            + ledger + ", " + Quoted(name) + ", " + Quoted(pick(kContacts)) + ", " + Quoted(pick(kPhones)) + ", 0, 0)");
        // The id is read by ledger and name, so a duplicate name that INSERT OR IGNORE left alone
        // yields the existing row. The find below keeps each id listed once.
        const std::int64_t id = std::stoll(
            server->queryValue("SELECT id FROM companies WHERE ledger_id = " + ledger + " AND name = " + Quoted(name)));
        if (std::find(companies.begin(), companies.end(), id) == companies.end())
            companies.push_back(id);
    }

    void addBill()
    {
        billsrv::BillForm f;
        f.type = rnd() % 2 ? "out" : "in";
        f.date = "2024-03-0" + std::to_string(1 + rnd() % 9);
        f.company = pick(kCompanies);
        f.remark = pick(kRemarks);
        f.items = line(1 + int(rnd() % 3));
        // Five saves in six go through boss, whose ledger the comparisons read as ledgerA; the
        // rest go through other.
        bills.push_back(saveOk(f, rnd() % 6 ? boss : other));
    }

    void fill()
    {
        for (int i = 0; i < 40; ++i)
            addGoodsRow();
        // Codes and names alike in their first 8 bytes (in either case), shorter and longer than 8, added out of
        // their order.
        for (const char* row : { "'longcodes', 'longnam'", "'longcode-2', 'LONGNAME-9'", "'LongCod', 'longname2'",
                 "'LONGCODE-1', 'LongName'", "'LongCode', 'longname'" }) {
            server->exec("INSERT INTO goods (ledger_id, code, name, created_at, updated_at) VALUES ("
                + std::to_string(ledgerA) + ", " + row + ", 0, 0)");
            goods.push_back(std::stoll(server->queryValue("SELECT max(id) FROM goods")));
        }
        for (int i = 0; i < 30; ++i)
            addBill();
        for (const char* name : kCompanies)
            addCompanyRow(name);
        // Single letters, LIKE's special characters and a lone quote as whole names, so a company
        // pick's exact-name and prefix ranks meet them.
        for (const char* name : { "A", "a", "ab", "华东", "单位1", "50%", "a_b", "x\\y", "'", "longname" })
            addCompanyRow(name);
        for (int i = 0; i < 30; ++i)
            addCompanyRow((rnd() % 2 ? pick(kNames) : pick(kCompanies)) + std::to_string(i));
    }

    // One random write: a bill or goods added, changed or deleted, through the actions or in SQL; now and then
    // the change logs forget what they held.
    void write()
    {
        // The 125 outcomes split into bills (0–49), goods (50–94), log trimming (95–100) and
        // companies (101–124). An empty list falls through to the next branch: with no bills, what
        // = 30 fails both bill tests and adds a goods row instead.
        const unsigned what = rnd() % 125;
        if (what < 25) {
            addBill();
        } else if (what < 35 && !bills.empty()) {
            const std::string uid = bills[rnd() % bills.size()];
            // The delete is sent with both tokens, so the bill's own ledger is reached whichever
            // it is; the replies are not checked.
            client->call("Xbill.del", { "bill_uid=" + uid }, boss);
            client->call("Xbill.del", { "bill_uid=" + uid }, other);
        } else if (what < 50 && !bills.empty()) {
            // One of these is applied to a random bill. The bill_no form puts "ab" and "_" into
            // the number, so "a", "Ab" and "_" meet bill numbers too.
            const std::string set[]
                = { "remark = " + Quoted(pick(kRemarks)), "company_name = " + Quoted(pick(kCompanies)),
                      "bill_date = '2024-03-0" + std::to_string(1 + rnd() % 9) + "'",
                      "total = " + std::to_string(rnd() % 999), "bill_no = 'XSab_' || id",
                      // Dates of another form: one within the dated searches' bounds as text, one after them.
                      "bill_date = '2024-03-04 '", "bill_date = '2024-3-4'" };
            server->exec("UPDATE bills SET " + set[rnd() % std::size(set)] + " WHERE uid = "
                + Quoted(bills[rnd() % bills.size()]));
        } else if (what < 60) {
            addGoodsRow();
        } else if (what < 75 && !goods.empty()) {
            // An edit through the goods editor's save: code and name may both move.
            const std::int64_t id = goods[rnd() % goods.size()];
            // Both tokens try the same save, with replies unchecked, so the goods row is edited
            // whichever ledger holds it.
            for (const std::string& token : { boss, other })
                client->call("Xgoods.save",
                    { "id=" + std::to_string(id), "code=K" + std::to_string(rnd() % 100) + (rnd() % 2 ? "ab" : "AB"),
                        "name=" + pick(kNames) },
                    token);
        } else if (what < 85 && !goods.empty()) {
            const std::int64_t id = goods[rnd() % goods.size()];
            client->call("Xgoods.del", { "id=" + std::to_string(id) }, boss);
        } else if (what < 95 && !goods.empty()) {
            server->exec("UPDATE goods SET " + std::string(rnd() % 2 ? "spec = " : "barcode = ") + Quoted(pick(kSpecs))
                + " WHERE id = " + std::to_string(goods[rnd() % goods.size()]));
        } else if (what < 101) {
            // Each change log keeps only its newest row, so kept rows built before the removed
            // changes cannot be patched from the log.
            for (const char* log : { "bill_changes", "goods_changes", "stock_changes", "company_changes" })
                server->exec(std::string("DELETE FROM ") + log + " WHERE seq < (SELECT MAX(seq) FROM " + log + ")");
        } else if (what < 106) {
            addCompanyRow((rnd() % 2 ? pick(kNames) : pick(kCompanies)) + (rnd() % 2 ? "" : std::to_string(rnd() % 100)));
        } else if (what < 114 && !companies.empty()) {
            // An edit through the editor's save: name, contact and phone may all move.
            const std::int64_t id = companies[rnd() % companies.size()];
            for (const std::string& token : { boss, other })
                client->call("Xjcom.save",
                    { "id=" + std::to_string(id), "name=" + pick(kCompanies) + std::to_string(rnd() % 50),
                        "contact=" + pick(kContacts), "phone=" + pick(kPhones) },
                    token);
        } else if (what < 118 && !companies.empty()) {
            client->call("Xjcom.del", { "id=" + std::to_string(companies[rnd() % companies.size()]) }, boss);
        } else if (!companies.empty()) {
            server->exec("UPDATE companies SET " + std::string(rnd() % 2 ? "contact = " + Quoted(pick(kContacts))
                                                                            : "phone = " + Quoted(pick(kPhones)))
                + " WHERE id = " + std::to_string(companies[rnd() % companies.size()]));
        }
    }

    void compareGoodsPage(const std::string& keyword, int page, int perPage)
    {
        // The clause starts at FROM, so the same text serves both the row query and the COUNT(*)
        // below.
        const std::string where = " FROM goods WHERE ledger_id = " + std::to_string(ledgerA) + " AND "
            + AnyLike({ "code", "name", "barcode" }, keyword);
        // The list is expected in code order with id breaking ties, and page n starts at (n − 1) ×
        // perPage; page 2 of 4 skips 4 rows.
        const auto rows = server->query("SELECT id" + where + " ORDER BY code, id LIMIT " + std::to_string(perPage)
            + " OFFSET " + std::to_string((page - 1) * perPage));
        auto r = client->call("Xgoods.page",
            { "keyword=" + keyword, "page=" + std::to_string(page), "perpage=" + std::to_string(perPage) }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        const std::string what = "Xgoods.page [" + keyword + "] page " + std::to_string(page);
        EXPECT_EQ(r.data().value("total", std::int64_t(-1)), std::stoll(server->queryValue("SELECT COUNT(*)" + where)))
            << what;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"])
            shown.push_back(
                qv::JsonStr(item, "id") + " " + qv::JsonStr(item, "code") + " " + qv::JsonStr(item, "name"));
        // Code and name are read back for each expected id, so a reply row with the right id but a
        // stale code or name still fails.
        for (const auto& row : rows)
            expected.push_back(
                row[0] + " " + server->queryValue("SELECT code || ' ' || name FROM goods WHERE id = " + row[0]));
        EXPECT_EQ(shown, expected) << what;
    }

    void compareGoodsPick(const std::string& keyword, int limit)
    {
        const std::string kw = Quoted(keyword);
        const std::string prefix = Like(keyword, false) + " ESCAPE '\\'";
        // Pick searches spec where the page searches barcode. Rank 0 is an exact code (=,
        // case-sensitive), 1 a name equal without case, 2 a code prefix, 3 a name prefix, 4
        // anything else; code and id order each rank. For "螺丝", name "螺丝" ranks 1 and "螺丝垫片" ranks
        // 3.
        const auto rows = server->query("SELECT id FROM goods WHERE ledger_id = " + std::to_string(ledgerA) + " AND "
            + AnyLike({ "code", "name", "spec" }, keyword) + " ORDER BY CASE WHEN code = " + kw
            + " THEN 0 WHEN name = " + kw + " COLLATE NOCASE THEN 1 WHEN code LIKE " + prefix
            + " THEN 2 WHEN name LIKE " + prefix + " THEN 3 ELSE 4 END, code, id LIMIT " + std::to_string(limit));
        auto r = client->call("Xgoods.pick", { "keyword=" + keyword, "limit=" + std::to_string(limit) }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"])
            shown.push_back(qv::JsonStr(item, "id"));
        for (const auto& row : rows)
            expected.push_back(row[0]);
        EXPECT_EQ(shown, expected) << "Xgoods.pick [" << keyword << "] limit " << limit;
    }

    void compareCompanyPage(const std::string& keyword, int page, int perPage)
    {
        const std::string where = " FROM companies WHERE ledger_id = " + std::to_string(ledgerA) + " AND "
            + AnyLike({ "name", "contact", "phone" }, keyword);
        // The company page is ordered by name, then id; id and name are compared together.
        const auto rows = server->query("SELECT id, name" + where + " ORDER BY name, id LIMIT " + std::to_string(perPage)
            + " OFFSET " + std::to_string((page - 1) * perPage));
        auto r = client->call("Xjcom.page",
            { "keyword=" + keyword, "page=" + std::to_string(page), "perpage=" + std::to_string(perPage) }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        const std::string what = "Xjcom.page [" + keyword + "] page " + std::to_string(page);
        EXPECT_EQ(r.data().value("total", std::int64_t(-1)), std::stoll(server->queryValue("SELECT COUNT(*)" + where)))
            << what;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"])
            shown.push_back(qv::JsonStr(item, "id") + " " + qv::JsonStr(item, "name"));
        for (const auto& row : rows)
            expected.push_back(row[0] + " " + row[1]);
        EXPECT_EQ(shown, expected) << what;
    }

    void compareCompanyPick(const std::string& keyword, int limit)
    {
        // Rank 0 is a name equal to the keyword without case, 1 a name starting with it, 2 a match
        // only elsewhere; then name and id. With limit 3 a rank-2 row only shows when fewer than 3
        // rank higher.
        const auto rows = server->query("SELECT id, name FROM companies WHERE ledger_id = " + std::to_string(ledgerA)
            + " AND " + AnyLike({ "name", "contact", "phone" }, keyword) + " ORDER BY CASE WHEN name = "
            + Quoted(keyword) + " COLLATE NOCASE THEN 0 WHEN name LIKE " + Like(keyword, false)
            + " ESCAPE '\\' THEN 1 ELSE 2 END, name, id LIMIT " + std::to_string(limit));
        auto r = client->call("Xjcom.pick", { "keyword=" + keyword, "limit=" + std::to_string(limit) }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"])
            shown.push_back(qv::JsonStr(item, "id") + " " + qv::JsonStr(item, "name"));
        for (const auto& row : rows)
            expected.push_back(row[0] + " " + row[1]);
        EXPECT_EQ(shown, expected) << "Xjcom.pick [" << keyword << "] limit " << limit;
    }

    void compareStock(const std::string& keyword, int page)
    {
        // With no stock_group_fields setting, the totals are grouped by code, name, spec and unit.
        // Otherwise they are grouped by name alone, the only other grouping these tests save.
        const std::string cols = server
                                     ->queryValue("SELECT value FROM settings WHERE ledger_id = "
                                         + std::to_string(ledgerA) + " AND key = 'stock_group_fields'")
                                     .empty()
            ? "code, name, spec, unit"
            : "name";
        // AnyLike's opening parenthesis becomes MAX's argument list. LIKE yields 0 or 1, so a
        // group is kept when any of its totals matches in any of the seven columns.
        const std::string groups = "SELECT " + cols
            + ", SUM(units) AS units FROM agg_stock WHERE ledger_id = " + std::to_string(ledgerA) + " GROUP BY " + cols
            + " HAVING MAX" + AnyLike({ "code", "name", "ext1", "ext2", "ext3", "ext4", "ext5" }, keyword);
        // The count and the units summed over the matching groups, for the reply's total and
        // sum.qty.
        const auto counted = server->query("SELECT COUNT(*), COALESCE(SUM(units), 0) FROM (" + groups + ")");
        const auto rows = server->query(
            "SELECT * FROM (" + groups + ") ORDER BY " + cols + " LIMIT 40 OFFSET " + std::to_string((page - 1) * 40));
        auto r
            = client->call("Xstock.page", { "keyword=" + keyword, "page=" + std::to_string(page), "perpage=40" }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        const std::string what = "Xstock.page (" + cols + ") [" + keyword + "] page " + std::to_string(page);
        EXPECT_EQ(r.data().value("total", std::int64_t(-1)), std::stoll(counted[0][0])) << what;
        // The quantity is scaled by 10000 and rounded before comparing with the summed units, so
        // the check is exact in integers.
        EXPECT_EQ(std::llround(r.data()["sum"].value("qty", -1.0) * 10000), std::stoll(counted[0][1])) << what;
        std::vector<std::string> shown, expected;
        for (const auto& item : r.data()["items"]) {
            std::string s;
            // Each reply row is its group fields, in the order the reply lists them, joined by
            // "|", then its qty × 10000. The expected row joins the query's group columns the same
            // way, so the two orders must agree.
            for (const auto& k : r.data()["fields"])
                s += qv::JsonStr(item, k.get<std::string>().c_str()) + "|";
            shown.push_back(s + std::to_string(std::llround(item.value("qty", 0.0) * 10000)));
        }
        for (const auto& row : rows) {
            std::string s;
            for (size_t c = 0; c + 1 < row.size(); ++c)
                s += row[c] + "|";
            expected.push_back(s + row.back());
        }
        EXPECT_EQ(shown, expected) << what;
    }

    // Every list for one keyword. The bill list is checked whole in both types, with and without
    // dates, and at page 2 of 3. The pages are checked at a large page and at page 2 of 4. The
    // picks are checked at a wide and a 3-row limit, so the rank order decides what is cut.
    void compareAll(const std::string& keyword)
    {
        for (const char* type : { "in", "out" })
            for (bool dated : { false, true })
                compareBills(boss, ledgerA, type, keyword, dated, 1, 1000);
        compareBills(boss, ledgerA, "out", keyword, false, 2, 3);
        compareGoodsPage(keyword, 1, 40);
        compareGoodsPage(keyword, 2, 4);
        compareGoodsPick(keyword, 50);
        compareGoodsPick(keyword, 3);
        compareStock(keyword, 1);
        compareCompanyPage(keyword, 1, 40);
        compareCompanyPage(keyword, 2, 4);
        compareCompanyPick(keyword, 200);
        compareCompanyPick(keyword, 3);
    }
};

// First the seeded data searched with every keyword, then the same searches over the stock page
// after its grouping is switched to name alone.
TEST_F(KeywordScan, EveryListAnswersAsThePlainScan)
{
    fill();
    for (const char* keyword : kKeywords) {
        compareAll(keyword);
        if (HasFailure())
            FAIL() << "keyword " << keyword;
    }
    // Another grouping of the stock page groups the same totals anew.
    ASSERT_EQ(client->call("Xstock.groupSave", { "fields=[\"name\"]" }, boss).ret(), "200");
    for (const char* keyword : kKeywords)
        compareStock(keyword, 1);
}

TEST_F(KeywordScan, EveryListStaysExactThroughRandomWrites)
{
    fill();
    // 200 random writes, each followed by two random comparisons; every 30th write also checks
    // every list with five keywords.
    for (int op = 0; op < 200; ++op) {
        write();
        // A few searches after every write, so that the kept rows are brought up to date from few changes.
        for (int k = 0; k < 2; ++k) {
            const std::string keyword = pick(kKeywords);
            // Six equally likely checks: bills, goods page, goods pick, company page, company
            // pick, stock.
            switch (rnd() % 6) {
            case 0:
                compareBills(boss, ledgerA, rnd() % 2 ? "in" : "out", keyword, rnd() % 2, 1 + int(rnd() % 2), 5);
                break;
            case 1:
                compareGoodsPage(keyword, 1 + int(rnd() % 2), 5);
                break;
            case 2:
                compareGoodsPick(keyword, 1 + int(rnd() % 50));
                break;
            case 3:
                compareCompanyPage(keyword, 1 + int(rnd() % 2), 5);
                break;
            case 4:
                compareCompanyPick(keyword, 1 + int(rnd() % 50));
                break;
            default:
                compareStock(keyword, 1);
            }
        }
        if (op % 30 == 29)
            for (const char* keyword : { "螺丝", "a", "G0", "加急", "%" })
                compareAll(keyword);
        if (HasFailure())
            FAIL() << "after operation " << op;
    }
}

// Saves that only move the quantities of stock totals already there (their keys unchanged): the groups' sums
// follow each move, under the default grouping and another one, searched between the saves and after many of
// them at once.
TEST_F(KeywordScan, StockSumsFollowSavesThatOnlyMoveQuantities)
{
    fill();
    // The totals' keys, read in id order, for the check at the end that none was added or changed.
    const std::string totals = "SELECT code, name, spec, ext1 FROM agg_stock WHERE ledger_id = "
        + std::to_string(ledgerA) + " ORDER BY id";
    const auto keys = server->query(totals);
    ASSERT_GT(keys.size(), 5u);
    const char* stockKeywords[] = { "螺丝", "g0", "a", "规格", "%", "加急", "不存在的词" };
    // The grouping switches to name at round 40, so half the rounds use each grouping.
    for (int op = 0; op < 80; ++op) {
        if (op == 40) {
            ASSERT_EQ(client->call("Xstock.groupSave", { "fields=[\"name\"]" }, boss).ret(), "200");
        }
        billsrv::BillForm f;
        f.type = rnd() % 2 ? "in" : "out";
        qv::Json lines = qv::Json::array();
        for (int n = 0; n < 1 + int(rnd() % 3); ++n) {
            const auto& k = keys[rnd() % keys.size()];
            // Each line reuses an existing total's code, name, spec and ext1 with 1..7 units, so
            // only that total's quantity changes.
            qv::Json l = billsrv::Line(k[0], k[1], 1 + rnd() % 7, 2);
            l["spec"] = k[2];
            l["ext1"] = k[3];
            lines.push_back(l);
        }
        f.items = qv::DumpJson(lines);
        saveOk(f, boss);
        // Straight in SQL too, one total's quantity alone.
        if (op % 3 == 0)
            server->exec("UPDATE agg_stock SET units = units + " + std::to_string(1 + rnd() % 90000)
                + " WHERE id = (SELECT id FROM agg_stock WHERE ledger_id = " + std::to_string(ledgerA)
                + " ORDER BY id LIMIT 1 OFFSET " + std::to_string(rnd() % keys.size()) + ")");
        // Most rounds search right after the save; some let several saves pile up first.
        if (op % 5 != 4)
            compareStock(stockKeywords[rnd() % std::size(stockKeywords)], 1);
        if (HasFailure())
            FAIL() << "after operation " << op;
    }
    // Both the saves and the SQL updates kept every key, so the key list is unchanged.
    EXPECT_EQ(server->query(totals), keys) << "only quantities moved";
    for (const char* keyword : stockKeywords)
        compareStock(keyword, 1);
}

// A ledger written while the trigram indexes of older schemas were still kept: dropping them at start-up changes
// no keyword answer (the very same replies, still those of the plain scan), and saves, edits and deletes after
// it go on with every list exact.
TEST_F(KeywordScan, DroppingTheOldTrigramIndexesKeepsEveryAnswer)
{
    // The file as an older schema left it: its indexes and the triggers that kept them, the last step not run.
    const auto& steps = qvs::AllMigrations();
    // The migration that creates goods_fts is found by searching the SQL text and run again,
    // bringing back the older trigram indexes and their triggers.
    const auto trigrams = std::find_if(steps.begin(), steps.end(), [](const qvs::Migration& m) {
        return m.sql && std::string(m.sql).find("CREATE VIRTUAL TABLE goods_fts") != std::string::npos;
    });
    ASSERT_NE(trigrams, steps.end());
    server->exec(trigrams->sql);
    // The stock totals' index came with the running totals' step (no total exists yet to fill it with).
    const std::string totalsStep = qvs::kAggregatesSchemaSql;
    // The part of the aggregates schema from stock_fts up to agg_catalog is cut out and run on its
    // own.
    const size_t from = totalsStep.find("CREATE VIRTUAL TABLE stock_fts");
    ASSERT_NE(from, std::string::npos);
    ASSERT_EQ(server->queryValue("SELECT COUNT(*) FROM agg_stock"), "0");
    server->exec(totalsStep.substr(from, totalsStep.find("CREATE TABLE agg_catalog") - from));
    // And the stock page's groups, kept in tables of their own until a later step.
    const auto groups = std::find_if(steps.begin(), steps.end(), [](const qvs::Migration& m) { return m.version == 22; });
    ASSERT_NE(groups, steps.end());
    groups->code(*server->database().write());
    // Forgets every step above 30, so ApplyMigrations below runs them again, including the one
    // that drops the trigram indexes.
    server->exec("DELETE FROM schema_version WHERE version > 30");
    fill();
    for (int op = 0; op < 40; ++op)
        write();
    // Before the step, the count of objects named like fts is checked.
    ASSERT_EQ(server->queryValue("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%fts%'"), "26");

    // Every list's reply to every keyword, word for word, before the step and after it.
    auto replies = [this] {
        std::vector<std::string> out;
        for (const char* keyword : kKeywords)
            for (const auto& [action, params] : std::vector<std::pair<std::string, std::vector<std::string>>> {
                     { "Xbill.page", { "type=out", "page=1", "perpage=1000" } },
                     { "Xbill.page", { "type=in", "page=1", "perpage=1000" } },
                     { "Xgoods.page", { "page=1", "perpage=1000" } },
                     { "Xgoods.pick", { "limit=50" } },
                     { "Xjcom.page", { "page=1", "perpage=1000" } },
                     { "Xjcom.pick", { "limit=200" } },
                     { "Xstock.page", { "page=1", "perpage=1000" } } }) {
                std::vector<std::string> p = params;
                p.push_back(std::string("keyword=") + keyword);
                out.push_back(action + " [" + keyword + "] " + client->call(action, p, boss).text);
            }
        return out;
    };
    const std::vector<std::string> before = replies();
    {
        // The braces end the write handle before the replies are asked for again.
        qvs::Database::Writer w = server->database().write();
        // Migrating must reach the last step's version.
        ASSERT_EQ(qvs::ApplyMigrations(*w), steps.back().version);
    }
    // Afterwards nothing named like fts is left in the schema.
    EXPECT_EQ(server->queryValue("SELECT group_concat(name) FROM sqlite_master WHERE name LIKE '%fts%'"), "");
    const std::vector<std::string> after = replies();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]);
    for (const char* keyword : kKeywords)
        compareAll(keyword);
    // Writes after the step, then full checks, show the lists stay exact once the trigram tables
    // are gone.
    for (int op = 0; op < 60; ++op)
        write();
    for (const char* keyword : { "螺丝", "a", "G0", "加急", "%", "规格" })
        compareAll(keyword);
}

// Letters beyond ASCII match without regard to case whatever the keyword's length.
TEST_F(KeywordScan, LettersBeyondAsciiMatchInEitherCase)
{
    billsrv::BillForm f;
    f.remark = "ÄBC货";
    // The bill line makes a stock total with the same texts, so the stock page has a row to find.
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("ÄB1", "ÄBC货", 1, 2) }));
    saveOk(f, boss);
    server->exec("INSERT INTO goods (ledger_id, code, name, created_at, updated_at) VALUES (" + std::to_string(ledgerA)
        + ", 'ÄB1', 'ÄBC货', 0, 0)");
    server->exec("INSERT INTO companies (ledger_id, name, created_at, updated_at) VALUES (" + std::to_string(ledgerA)
        + ", 'ÄBC货', 0, 0)");
    // Lower- and upper-case keywords of one to three characters all must find the one row in every
    // list.
    for (const char* keyword : { "ä", "äb", "äbc", "Ä", "ÄB" }) {
        auto bills = client->call("Xbill.page", { "type=out", std::string("keyword=") + keyword, "page=1" }, boss);
        EXPECT_EQ(bills.data().value("total", -1), 1) << keyword;
        auto page = client->call("Xgoods.page", { std::string("keyword=") + keyword, "page=1" }, boss);
        EXPECT_EQ(page.data().value("total", -1), 1) << keyword;
        auto pick = client->call("Xgoods.pick", { std::string("keyword=") + keyword, "limit=50" }, boss);
        EXPECT_EQ(pick.data()["items"].size(), 1u) << keyword;
        auto stock = client->call("Xstock.page", { std::string("keyword=") + keyword, "page=1" }, boss);
        EXPECT_EQ(stock.data().value("total", -1), 1) << keyword;
        auto companies = client->call("Xjcom.page", { std::string("keyword=") + keyword, "page=1" }, boss);
        EXPECT_EQ(companies.data().value("total", -1), 1) << keyword;
        auto companyPick = client->call("Xjcom.pick", { std::string("keyword=") + keyword, "limit=200" }, boss);
        EXPECT_EQ(companyPick.data()["items"].size(), 1u) << keyword;
    }
}

// A NUL inside a keyword: the rows that hold the keyword as typed, no failure.
TEST_F(KeywordScan, NulInsideAKeywordIsText)
{
    // Seven bytes: 螺, a NUL and 丝, each Chinese character taking three bytes in UTF-8. The length
    // is given, since the NUL would end a C string.
    const std::string nul("螺\0丝", 7);
    billsrv::BillForm f;
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("N1", "螺丝", 1, 2) }));
    f.remark = "螺丝";
    saveOk(f, boss);
    server->exec("INSERT INTO goods (ledger_id, code, name, created_at, updated_at) VALUES (" + std::to_string(ledgerA)
        + ", 'N1', '螺丝', 0, 0)");
    // The same texts with the NUL, written straight into the rows.
    f.remark = "x";
    f.company = "华西";
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("N2", "螺钉", 1, 2) }));
    const std::string uid = saveOk(f, boss);
    server->exec("UPDATE bills SET remark = '螺' || char(0) || '丝' WHERE uid = " + Quoted(uid));
    server->exec("INSERT INTO goods (ledger_id, code, name, created_at, updated_at) VALUES (" + std::to_string(ledgerA)
        + ", 'N2', '螺' || char(0) || '丝', 0, 0)");
    // The N2 total gets the NUL text in ext1, so the stock page has exactly one row holding the
    // keyword.
    server->exec("UPDATE agg_stock SET ext1 = '螺' || char(0) || '丝' WHERE ledger_id = " + std::to_string(ledgerA)
        + " AND code = 'N2'");
    struct Case
    {
        const char* action;
        std::vector<std::string> params;
        // Null for the pick, whose reply has no count member; only its items are checked.
        const char* count; // the member counting the matches
    } cases[] = {
        { "Xbill.page", { "type=out", "keyword=" + nul, "page=1" }, "total" },
        { "Xgoods.page", { "keyword=" + nul, "page=1" }, "total" },
        { "Xgoods.pick", { "keyword=" + nul, "limit=50" }, nullptr },
        { "Xstock.page", { "keyword=" + nul, "page=1" }, "total" },
    };
    // Each list must answer 200 with exactly one row, the one holding the NUL, and not the plain
    // "螺丝" row.
    for (const Case& c : cases) {
        auto r = client->call(c.action, c.params, boss);
        ASSERT_EQ(r.ret(), "200") << c.action << ": " << r.text;
        EXPECT_EQ(r.data()["items"].size(), 1u) << c.action << ": " << r.text;
        if (c.count) {
            EXPECT_EQ(r.data().value(c.count, -1), 1) << c.action;
        }
    }
}

} // namespace

namespace {

// The search through a chunk's texts finds what a plain find finds, for needles of every length at every place
// (the 16-byte steps, their ends and the tail after the last step).
TEST(KeptSearchText, FindBytesAgreesWithAPlainFind)
{
    std::mt19937 rnd(7);
    // Five bytes, among them a NUL and two bytes above 0x7F, so the needles hit zero and high
    // bytes and many near-matches.
    const std::string alphabet("ab\0\xe8\xba", 5);
    for (int round = 0; round < 3000; ++round) {
        std::string hay(rnd() % 70, 'a'), needle(1 + rnd() % 5, 'a');
        for (char& c : hay)
            c = alphabet[rnd() % alphabet.size()];
        for (char& c : needle)
            c = alphabet[rnd() % alphabet.size()];
        // Starts step 1..7 bytes apart and include the empty rest at the very end.
        for (size_t from = 0; from <= hay.size(); from += 1 + rnd() % 7) {
            const std::string_view rest = std::string_view(hay).substr(from);
            const char* found = qvs::FindBytes(rest.data(), rest.size(), needle);
            const size_t expected = rest.find(needle);
            // FindBytes gives null when there is no match, matched here against npos.
            ASSERT_EQ(found ? size_t(found - rest.data()) : std::string_view::npos, expected)
                << "round " << round << " from " << from;
        }
    }
}


// The one-pass scan of a chunk's texts stops where a plain find stops, and goes on from where the caller says
// (the next place, or a row's end further on), across the 16- and 32-byte steps, their ends and the tail.
TEST(KeptSearchText, ScanningGoesOnWhereTheCallerSays)
{
    std::mt19937 rnd(11);
    const std::string alphabet("ab\0\xe8\xba", 5);
    for (int round = 0; round < 3000; ++round) {
        std::string hay(rnd() % 150, 'a'), needle(1 + rnd() % 5, 'a');
        for (char& c : hay)
            c = alphabet[rnd() % alphabet.size()];
        for (char& c : needle)
            c = alphabet[rnd() % alphabet.size()];
        std::vector<size_t> skips(hay.size() + 1);
        // For each position, the step to the next search start: 1 two times in three, otherwise
        // 1..40, so some calls skip past later matches.
        for (size_t& k : skips)
            k = rnd() % 3 ? 1 : 1 + rnd() % 40;
        std::vector<size_t> expected;
        // The expected stops: after a match at `at`, the next search starts at at + skips[at]. For
        // a match at 3 with step 5, the next search starts at 8.
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + skips[at])) {
            expected.push_back(at);
            // The scan is expected to stop once the next start reaches the end of the text.
            if (at + skips[at] >= hay.size())
                break;
        }
        auto scan = [&](auto how) {
            std::vector<size_t> found;
            // The callback records each match and returns where the scan goes on, as the caller
            // picks it.
            auto hit = [&](size_t at) {
                found.push_back(at);
                return at + skips[at];
            };
            how(hay.data(), hay.size(), std::string_view(needle), hit);
            return found;
        };
        ASSERT_EQ(scan([](auto... a) { qvs::ScanBytes(a...); }), expected) << "round " << round;
#if defined(QV_KEPT_AVX2)
        // The wide version runs only when it was built with QV_KEPT_AVX2 and the CPU reports AVX2
        // at run time, and it must give the same stops.
        if (__builtin_cpu_supports("avx2")) {
            ASSERT_EQ(scan([](auto... a) { qvs::ScanBytesWide(a...); }), expected) << "round " << round;
        }
#endif
    }
}

} // namespace
