// "s=Xstock.page", "s=Xstock.logs", "s=Xstock.groupGet" and "s=Xstock.groupSave" with the client's parameter
// lines: stock summed from the bills of the four types and following edits and deletes, grouping by the saved
// keys, the keyword, paging with the sum over every group, the movement log's filters and rows, bad input,
// rights and the ledger wall.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "server/actions/stock.h"
#include "server/db/db.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// One bill line as the tests write it. Brace lists give code, name, spec, unit and qty in that
// order, then optionally ext1 and remark; both default to empty, so five-value lines carry
// neither.
struct L
{
    std::string code, name, spec, unit;
    double qty;
    std::string ext1 = "";
    std::string remark = "";
};

// Each test gets a fresh server with two admins, boss01 and other01, whose ledgers are kept apart.
// boss01's ledger also has three members: buyer01 with cg:view, seller01 with xs:add, and
// cashier01 with only cw:view, cw:add and jc:view. The tests use these to check who may open the
// stock pages.
class StockServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "buyer01", "secret123", { "cg:view" });
        server->createMember("boss01", "seller01", "secret123", { "xs:add" });
        server->createMember("boss01", "cashier01", "secret123", { "cw:view", "cw:add", "jc:view" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        buyer = client->login("buyer01", "secret123");
        seller = client->login("seller01", "secret123");
        cashier = client->login("cashier01", "secret123");
        other = client->login("other01", "secret123");
        // An empty token means a login failed. Stopping here keeps the tests from running calls
        // that would only be refused with 401 and hide the real cause.
        ASSERT_FALSE(boss.empty() || buyer.empty() || seller.empty() || cashier.empty() || other.empty());
    }

    // Saves a bill (new when `uid` is empty); gives its uid.
    std::string bill(const std::string& type, const std::vector<L>& lines, const std::string& date = "2024-03-05",
        const std::string& company = "华东商贸", const std::string& token = "", const std::string& uid = "",
        const std::string& remark = "")
    {
        // Only code, name, spec, unit, qty, ext1 and remark vary. Every line has price 2, amount 0
        // and goods_id 0, so the tests depend on quantities alone.
        Json items = Json::array();
        for (const L& l : lines)
            items.push_back(Json { { "goods_id", 0 }, { "code", l.code }, { "name", l.name }, { "spec", l.spec },
                { "unit", l.unit }, { "price", 2 }, { "qty", l.qty }, { "amount", 0 }, { "remark", l.remark },
                { "ext1", l.ext1 }, { "ext2", "" }, { "ext3", "" }, { "ext4", "" }, { "ext5", "" } });
        // Each parameter is a "key=value" line. An empty bill_uid saves a new bill, and a given
        // one replaces that bill's lines; bill_no is always left empty.
        std::vector<std::string> p = { "bill_uid=" + uid, "type=" + type, "bill_no=", "bill_date=" + date,
            "company_name=" + company, "receiver=", "tel=", "address=", "salesman=", "remark=" + remark,
            "ext1=", "ext2=", "ext3=", "ext4=", "ext5=", "items=" + qv::DumpJson(items) };
        // An empty token falls back to boss's, so most calls save into boss01's ledger.
        qvt::ApiClient::Result r = client->call("Xbill.save", p, token.empty() ? boss : token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        // The uid from the reply is what later edits and Xbill.del calls pass back.
        return qv::JsonStr(r.data(), "bill_uid");
    }

    // perPage is text so that tests can send values that are not positive numbers, such as "0" and
    // "abc", exactly as a client would.
    qvt::ApiClient::Result page(
        const std::string& token, const std::string& keyword = "", int pageNo = 1, const std::string& perPage = "40")
    {
        return client->call(
            "Xstock.page", { "keyword=" + keyword, "page=" + std::to_string(pageNo), "perpage=" + perPage }, token);
    }
    // type defaults to "all", the unfiltered log; empty dates and keyword apply no filter.
    qvt::ApiClient::Result logs(const std::string& token, const std::string& type = "all",
        const std::string& sdate = "", const std::string& edate = "", const std::string& keyword = "", int pageNo = 1,
        const std::string& perPage = "40")
    {
        return client->call("Xstock.logs",
            { "type=" + type, "sdate=" + sdate, "edate=" + edate, "keyword=" + keyword,
                "page=" + std::to_string(pageNo), "perpage=" + perPage },
            token);
    }
    // fields goes out as raw text, so malformed JSON reaches the server's own checks unchanged.
    qvt::ApiClient::Result groupSave(const std::string& fields, const std::string& token = "")
    {
        return client->call("Xstock.groupSave", { "fields=" + fields }, token.empty() ? boss : token);
    }

    // Each group as its key values and quantity joined by "|", in reply order.
    static std::vector<std::string> Groups(const qvt::ApiClient::Result& r)
    {
        // Joins every member of each row in the order the Json object yields them. This relies on
        // the keys keeping the reply's order: the saved grouping keys first, then qty, for example
        // "A01|螺丝|M6|个|6".
        std::vector<std::string> out;
        for (const Json& row : r.data()["items"]) {
            std::string s;
            for (auto it = row.begin(); it != row.end(); ++it)
                s += (s.empty() ? "" : "|") + qv::JsonValueStr(*it);
            out.push_back(s);
        }
        return out;
    }
    // Collects one member of every row as text. Numeric members such as change_qty come back as
    // their text too, for example "-2".
    static std::vector<std::string> Column(const qvt::ApiClient::Result& r, const char* key)
    {
        std::vector<std::string> out;
        for (const Json& row : r.data()["items"])
            out.push_back(qv::JsonStr(row, key));
        return out;
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, buyer, seller, cashier, other;
};

using V = std::vector<std::string>;

// A01 traces to 10 in − 3 out − 2 purchase return + 1 sales return = 6. The sum is 6 + 5.5 + 0 +
// 1.2345 = 12.7345.
TEST_F(StockServer, PurchaseInAndSalesReturnAddSalesOutAndPurchaseReturnTakeAway)
{
    bill("in", { { "A01", "螺丝", "M6", "个", 10 }, { "B01", "螺母", "", "个", 5.5 } });
    bill("out", { { "A01", "螺丝", "M6", "个", 3 } });
    bill("pr", { { "A01", "螺丝", "M6", "个", 2 } });
    bill("sr", { { "A01", "螺丝", "M6", "个", 1 } });
    // Three tenths in and out again leave exactly nothing, not a rounding rest.
    bill("in", { { "C01", "垫片", "", "片", 0.1 }, { "C01", "垫片", "", "片", 0.2 } });
    bill("out", { { "C01", "垫片", "", "片", 0.3 } });
    // Fractions below the fen are kept to four decimals.
    bill("in", { { "D01", "铜线", "", "米", 1.2345 } });

    qvt::ApiClient::Result r = page(boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.data()["fields"], Json::array({ "code", "name", "spec", "unit" }));
    // Grouped by the default keys code, name, spec and unit; an empty spec shows as nothing
    // between two bars.
    EXPECT_EQ(Groups(r), (V { "A01|螺丝|M6|个|6", "B01|螺母||个|5.5", "C01|垫片||片|0", "D01|铜线||米|1.2345" }));
    EXPECT_EQ(qv::JsonStr(r.data(), "total"), "4");
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "qty"), "12.7345");
    // Numbers travel as numbers.
    EXPECT_TRUE(r.data()["items"][0]["qty"].is_number());
    EXPECT_TRUE(r.data()["sum"]["qty"].is_number());
}

// Stock is 10 − 4 = 6; after the edit it is 7 − 4 = 3; after the sale is deleted it is 7; with no
// bills left the list is empty and both total and sum are 0.
TEST_F(StockServer, StockFollowsEditedAndDeletedBills)
{
    const std::string in = bill("in", { { "A01", "螺丝", "", "个", 10 } });
    const std::string out = bill("out", { { "A01", "螺丝", "", "个", 4 } });
    EXPECT_EQ(Groups(page(boss)), (V { "A01|螺丝||个|6" }));

    // Passing the first bill's uid replaces its 10 with 7 instead of adding a new bill.
    bill("in", { { "A01", "螺丝", "", "个", 7 } }, "2024-03-05", "华东商贸", boss, in);
    EXPECT_EQ(Groups(page(boss)), (V { "A01|螺丝||个|3" }));

    ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + out }, boss).ret(), "200");
    EXPECT_EQ(Groups(page(boss)), (V { "A01|螺丝||个|7" }));
    ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + in }, boss).ret(), "200");
    qvt::ApiClient::Result r = page(boss);
    EXPECT_TRUE(r.data()["items"].empty());
    EXPECT_EQ(qv::JsonStr(r.data(), "total"), "0");
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "qty"), "0");
}

// Two lines tagged 红 (10 and 4) and one tagged 蓝 (1). Grouping by name alone gives 15; by name and
// spec it gives M6 10 and M8 4+1 = 5; by ext1 and name it gives 红 14 and 蓝 1.
TEST_F(StockServer, GroupsFollowTheSavedKeysInTheirOrder)
{
    bill("in",
        { { "A01", "螺丝", "M6", "个", 10, "红" }, { "A02", "螺丝", "M8", "个", 4, "红" },
            { "A03", "螺丝", "M8", "个", 1, "蓝" } });
    // Until a grouping is saved, groupGet answers the default code, name, spec, unit.
    EXPECT_EQ(
        client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "code", "name", "spec", "unit" }));

    const struct
    {
        const char* fields;
        V groups;
    } cases[] = {
        { R"(["name"])", { "螺丝|15" } }, { R"(["name", "spec"])", { "螺丝|M6|10", "螺丝|M8|5" } },
        { R"(["ext1", "name"])", { "红|螺丝|14", "蓝|螺丝|1" } },
        { R"(["spec", "name", "spec"])", { "M6|螺丝|10", "M8|螺丝|5" } }, // a repeated key counts once
    };
    for (const auto& c : cases) {
        qvt::ApiClient::Result s = groupSave(c.fields);
        ASSERT_EQ(s.ret(), "200") << c.fields << s.text;
        EXPECT_EQ(s.msg(), qvs::kMsgStockGroupSaved);
        qvt::ApiClient::Result r = page(boss);
        EXPECT_EQ(Groups(r), c.groups) << c.fields;
        // Every page reply carries the same key list that groupGet reports.
        EXPECT_EQ(r.data()["fields"], client->call("Xstock.groupGet", {}, boss).data()["fields"]) << c.fields;
    }
    // The last saved case, with its repeat dropped, keeps its first occurrence of each key: spec
    // then name.
    EXPECT_EQ(client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "spec", "name" }));
}

// Storing ["name"] first lets the end check prove that no refused save overwrote it.
TEST_F(StockServer, GroupSaveRefusesWhatIsNotAListOfKnownKeysAndKeepsTheStoredOne)
{
    ASSERT_EQ(groupSave(R"(["name"])").ret(), "200");
    // A list nested 600 deep, balanced, which must be refused like any other non-list of keys.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    const struct
    {
        std::string fields;
        const char* msg;
    } cases[] = {
        { "", qvs::kMsgStockBadGroup }, { "name", qvs::kMsgStockBadGroup }, { R"({"name":1})", qvs::kMsgStockBadGroup },
        { "[]", qvs::kMsgStockNoGroup }, { R"(["Code"])", qvs::kMsgStockBadGroup }, // keys compare exactly
        { R"(["name", "price"])", qvs::kMsgStockBadGroup }, { R"(["name) FROM bills; --"])", qvs::kMsgStockBadGroup },
        { R"(["name", 1])", qvs::kMsgStockBadGroup }, { R"([["name"]])", qvs::kMsgStockBadGroup },
        { deep, qvs::kMsgStockBadGroup },
        { "[\"name\"" + std::string(2000, ' ') + "]", qvs::kMsgStockBadGroup }, // longer than any real list
    };
    for (const auto& c : cases) {
        qvt::ApiClient::Result r = groupSave(c.fields);
        EXPECT_EQ(r.ret(), "400") << c.fields.substr(0, 40);
        EXPECT_EQ(r.msg(), c.msg) << c.fields.substr(0, 40);
    }
    EXPECT_EQ(client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "name" }));

    // A stored value the server no longer understands falls back to what it does.
    const std::string ledger = std::to_string(server->ledgerOf("boss01"));
    // Written straight into the settings table: an unknown key, a number and a repeated key. The
    // reply keeps only the known keys, each once, which leaves ["unit"].
    server->exec("UPDATE settings SET value = '[\"bogus\", \"unit\", 3, \"unit\"]' WHERE ledger_id = " + ledger
        + " AND key = 'stock_group_fields'");
    EXPECT_EQ(client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "unit" }));
    // This update has no key filter, so every setting of the ledger becomes unparseable text and
    // groupGet answers the default keys.
    server->exec("UPDATE settings SET value = 'not json' WHERE ledger_id = " + ledger);
    EXPECT_EQ(
        client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "code", "name", "spec", "unit" }));
}

// Grouped by code, A01 holds two lines, 10 and 1 (the second tagged 加急), so it shows 11. C01's
// ext1 contains a literal percent sign.
TEST_F(StockServer, KeywordPicksWholeGroupsByCodeNameOrCustomField)
{
    bill("in",
        { { "A01", "螺丝", "", "个", 10 }, { "B01", "螺母", "", "个", 5 }, { "C01", "垫片", "", "片", 2, "100%" } });
    bill("in", { { "A01", "螺丝", "", "个", 1, "加急" } });
    ASSERT_EQ(groupSave(R"(["code"])").ret(), "200");
    const struct
    {
        const char* keyword;
        V groups;
    } cases[] = {
        { "", { "A01|11", "B01|5", "C01|2" } },
        { "  螺母 ", { "B01|5" } },
        { "a01", { "A01|11" } },
        { "加急", { "A01|11" } }, // one line of the group holds it; the quantity is still the group's
        { "%", { "C01|2" } }, // taken literally
        { "_", {} },
        { "螺", { "A01|11", "B01|5" } },
        { "规格", {} },
    };
    for (const auto& c : cases) {
        qvt::ApiClient::Result r = page(boss, c.keyword);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(Groups(r), c.groups) << c.keyword;
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), std::to_string(c.groups.size())) << c.keyword;
    }
    // 螺 matches A01 (11) and B01 (5), and the sum covers only the matching groups: 16.
    EXPECT_EQ(qv::JsonStr(page(boss, "螺").data()["sum"], "qty"), "16");
}

TEST_F(StockServer, PagesCountAndSumEveryGroup)
{
    // 45 lines G00 to G44 with quantities 1 to 45. They share one name and no spec or unit, so
    // only the code tells them apart. The sum is 45 × 46 / 2 = 1035.
    std::vector<L> lines;
    for (int i = 0; i < 45; ++i) {
        // "G%02d" with i below 45 needs four bytes including the terminator, well within eight.
        char code[8];
        std::snprintf(code, sizeof code, "G%02d", i);
        lines.push_back({ code, "商品", "", "", double(i + 1) });
    }
    bill("in", lines);
    ASSERT_EQ(groupSave(R"(["code"])").ret(), "200");
    const struct
    {
        int page;
        std::string perPage;
        size_t rows;
        const char* first;
    } cases[] = {
        { 1, "40", 40, "G00|1" },
        { 2, "40", 5, "G40|41" },
        { 3, "40", 0, nullptr },
        { 0, "40", 40, "G00|1" }, // below 1 counts as 1
        { 1, "0", 40, "G00|1" }, // no size: the default
        { 2, "abc", 5, "G40|41" },
        { 4, "10", 10, "G30|31" },
    };
    // Whatever the page, total and sum describe all 45 groups. For example, page 4 at 10 per page
    // starts at the 31st group, G30 with 31.
    for (const auto& c : cases) {
        qvt::ApiClient::Result r = page(boss, "", c.page, c.perPage);
        ASSERT_EQ(r.ret(), "200") << r.text;
        const V g = Groups(r);
        ASSERT_EQ(g.size(), c.rows) << c.page << "/" << c.perPage;
        if (c.first) {
            EXPECT_EQ(g.front(), c.first);
        }
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), "45");
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "qty"), "1035");
    }
}

// The count and the sum of one answer against its own rows (every group on one page).
::testing::AssertionResult CountAndSumAgreeWithRows(const qvt::ApiClient::Result& r)
{
    // A refused call fails with the start of its reply text, so the error is visible in the test
    // log.
    if (r.ret() != "200")
        return ::testing::AssertionFailure() << r.text.substr(0, 200);
    // Adds the rows' quantities from their text form. The shown sum may differ from it only by
    // floating-point noise below 1e-6.
    double sum = 0;
    for (const Json& row : r.data()["items"])
        sum += std::stod(qv::JsonValueStr(row["qty"]));
    const size_t rows = r.data()["items"].size();
    const std::string total = qv::JsonStr(r.data(), "total");
    const double shown = std::stod(qv::JsonStr(r.data()["sum"], "qty"));
    // Meaningful only when every group fits on the one page, which is why the callers ask for 1000
    // per page.
    if (total != std::to_string(rows) || std::abs(shown - sum) > 1e-6)
        return ::testing::AssertionFailure()
            << "total " << total << " for " << rows << " rows, sum " << shown << " for rows summing " << sum;
    return ::testing::AssertionSuccess();
}

// The bill gives K1 2, K2 3 and P1 5. The keyword case starts at 2 + 3 = 5 and becomes 12 after
// the added 7. The no-keyword case runs after that insert, so it starts at 2 + 3 + 5 + 7 = 17 and
// reaches 24.
TEST_F(StockServer, CountAndSumBelongToTheMomentOfTheRowsWhoeverWrites)
{
    bill("in", { { "K1", "苹果一", "", "", 2 }, { "K2", "苹果二", "", "", 3 }, { "P1", "梨", "", "", 5 } });
    // With a keyword, and without one under keys not in the dialog's order: both counts are kept between
    // requests, for the totals they were read from.
    const struct
    {
        const char* fields;
        const char* keyword;
    } cases[] = { { R"(["code", "name"])", "苹果" }, { R"(["name", "code"])", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields + std::string(" ") + c.keyword);
        ASSERT_EQ(groupSave(c.fields).ret(), "200");
        EXPECT_TRUE(CountAndSumAgreeWithRows(page(boss, c.keyword, 1, "1000")));
        // Another program adds a line to the file: the rows follow, and so must the count and the sum.
        {
            // A separate connection to the same database file; it closes at the end of the block,
            // before the next page is read.
            qvs::Db other(server->dbPath());
            other.exec("INSERT INTO bill_lines (bill_id, ledger_id, line_no, code, name, qty, data) "
                       "SELECT id, ledger_id, 90 + (SELECT COUNT(*) FROM bill_lines), 'K' || (SELECT COUNT(*) FROM "
                       "bill_lines), '苹果' || (SELECT COUNT(*) FROM bill_lines), 7, '{}' FROM bills LIMIT 1");
        }
        qvt::ApiClient::Result after = page(boss, c.keyword, 1, "1000");
        EXPECT_TRUE(CountAndSumAgreeWithRows(after));
        EXPECT_EQ(qv::JsonStr(after.data()["sum"], "qty"), c.keyword[0] ? "12" : "24") << after.text;
    }

    // Saves from several clients while others read the page: every answer agrees with itself.
    std::atomic<bool> saving { true };
    std::atomic<int> answers { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i)
                bill("in", { { "W" + std::to_string(w) + "-" + std::to_string(i), "苹果新", "", "", 1.5 } });
        });
    for (int reader = 0; reader < 3; ++reader)
        threads.emplace_back([&, reader] {
            qvt::ApiClient own(server->url());
            while (saving) {
                const qvt::ApiClient::Result r = own.call("Xstock.page",
                    { std::string("keyword=") + (reader == 0 ? "" : "苹果"), "page=1", "perpage=1000" }, boss);
                EXPECT_TRUE(CountAndSumAgreeWithRows(r));
                ++answers;
            }
        });
    // Readers stop only after both writers have finished, so their pages span the whole period of
    // saving.
    threads[0].join();
    threads[1].join();
    saving = false;
    for (size_t t = 2; t < threads.size(); ++t)
        threads[t].join();
    // More than ten answers in total shows that the readers actually paged while the saving went
    // on.
    EXPECT_GT(answers.load(), 10);
}

TEST_F(StockServer, LogListsEachLineAsAMovementWithItsSignAndFilters)
{
    // The 3-01 purchase carries the bill remark 进货. Its A01 line has ext1 红 and its own remark 首批;
    // its B01 line has no remark.
    bill("in", { { "A01", "螺丝", "M6", "个", 10, "红", "首批" }, { "B01", "螺母", "", "个", 5 } }, "2024-03-01",
        "供应商甲", boss, "", "进货");
    bill("out", { { "A01", "螺丝", "M6", "个", 3 } }, "2024-03-10", "客户乙");
    bill("pr", { { "B01", "螺母", "", "个", 2 } }, "2024-03-10", "供应商甲");
    bill("sr", { { "A01", "螺丝", "M6", "个", 1 } }, "2024-04-02", "客户乙");

    qvt::ApiClient::Result all = logs(boss);
    ASSERT_EQ(all.ret(), "200") << all.text;
    EXPECT_EQ(qv::JsonStr(all.data(), "total"), "5");
    // Newest date first, the later bill first on a day, lines in bill order.
    EXPECT_EQ(Column(all, "change_qty"), (V { "1", "-2", "-3", "10", "5" }));
    EXPECT_EQ(Column(all, "type_name"), (V { "销售退货", "采购退货", "销售出库", "采购入库", "采购入库" }));
    EXPECT_EQ(Column(all, "io_name"), (V { "入库", "出库", "出库", "入库", "入库" }));
    // Index 3 is the first line of the earliest bill, the one that carries every custom value.
    const Json& first = all.data()["items"][3];
    EXPECT_EQ(qv::JsonStr(first, "company_name"), "供应商甲");
    EXPECT_EQ(qv::JsonStr(first, "name"), "螺丝");
    EXPECT_EQ(qv::JsonStr(first, "spec"), "M6");
    EXPECT_EQ(qv::JsonStr(first, "unit"), "个");
    EXPECT_EQ(qv::JsonStr(first, "ext1"), "红");
    EXPECT_EQ(qv::JsonStr(first, "remark"), "首批");
    EXPECT_EQ(qv::JsonStr(all.data()["items"][4], "remark"), "进货"); // a line without one: the bill's
    // created_at carries the bill date, not the moment of saving.
    EXPECT_EQ(qv::JsonStr(first, "created_at"), "2024-03-01");
    EXPECT_FALSE(qv::JsonStr(first, "bill_no").empty());
    EXPECT_TRUE(first["change_qty"].is_number());

    // An empty type lists everything, like "all". The 3-10 to 3-31 range keeps only the two 3-10
    // bills, while impossible dates apply no filter at all. A keyword matches the company, the
    // name, the spec, the line's remark or the bill's remark.
    const struct
    {
        const char *type, *sdate, *edate, *keyword;
        V qty;
    } cases[] = {
        { "in", "", "", "", { "10", "5" } },
        { "out", "", "", "", { "-3" } },
        { "pr", "", "", "", { "-2" } },
        { "sr", "", "", "", { "1" } },
        { "", "", "", "", { "1", "-2", "-3", "10", "5" } },
        { "all", "2024-03-10", "2024-03-31", "", { "-2", "-3" } },
        { "all", "2024-03-02", "", "", { "1", "-2", "-3" } },
        { "all", "2024-13-01", "2024-02-30", "", { "1", "-2", "-3", "10", "5" } }, // no real dates: not applied
        { "all", "", "", "客户乙", { "1", "-3" } },
        { "all", "", "", "螺母", { "-2", "5" } },
        { "all", "", "", "首批", { "10" } },
        { "all", "", "", "进货", { "10", "5" } },
        { "in", "", "", "M6", { "10" } },
        { "out", "2024-04-01", "", "", {} },
    };
    for (const auto& c : cases) {
        qvt::ApiClient::Result r = logs(boss, c.type, c.sdate, c.edate, c.keyword);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(Column(r, "change_qty"), c.qty) << c.type << " " << c.sdate << " " << c.keyword;
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), std::to_string(c.qty.size())) << c.type << " " << c.keyword;
    }

    // Type names compare exactly: case differs, an unknown name and a list are all refused.
    for (const char* bad : { "IN", "xx", "in,out" }) {
        qvt::ApiClient::Result r = logs(boss, bad);
        EXPECT_EQ(r.ret(), "400") << bad;
        EXPECT_EQ(r.msg(), qvs::kMsgStockBadType);
    }

    // Page 2 at two per page holds the third and fourth movements, and total still counts all
    // five; page 4 would start at the seventh, so it is empty.
    qvt::ApiClient::Result p2 = logs(boss, "all", "", "", "", 2, "2");
    EXPECT_EQ(Column(p2, "change_qty"), (V { "-3", "10" }));
    EXPECT_EQ(qv::JsonStr(p2.data(), "total"), "5");
    EXPECT_TRUE(logs(boss, "all", "", "", "", 4, "2").data()["items"].empty());
}

// buyer01 has only purchase viewing and seller01 only sales adding, yet both may view stock, read
// the log and read the grouping. seller01 may even save it, and the new grouping shows on boss's
// page.
TEST_F(StockServer, PurchaseOrSalesAccessOpensStockAndNothingElseDoes)
{
    bill("in", { { "A01", "螺丝", "", "个", 10 } });
    for (const std::string* token : { &buyer, &seller }) {
        EXPECT_EQ(Groups(page(*token)), (V { "A01|螺丝||个|10" }));
        EXPECT_EQ(logs(*token).ret(), "200");
        EXPECT_EQ(client->call("Xstock.groupGet", {}, *token).ret(), "200");
    }
    EXPECT_EQ(groupSave(R"(["name"])", seller).ret(), "200");
    EXPECT_EQ(Groups(page(boss)), (V { "螺丝|10" }));

    // cashier01's rights cover neither purchases nor sales, so all four stock calls are refused
    // with 403, and its save leaves the grouping at ["name"].
    const qvt::ApiClient::Result refused[] = { page(cashier), logs(cashier),
        client->call("Xstock.groupGet", {}, cashier), groupSave(R"(["code"])", cashier) };
    for (const auto& r : refused) {
        EXPECT_EQ(r.ret(), "403") << r.text;
        EXPECT_EQ(r.msg(), "无权限操作，请联系账本管理员");
    }
    EXPECT_EQ(client->call("Xstock.groupGet", {}, boss).data()["fields"], Json::array({ "name" }));
    // Without a token the call is refused with 401, before any rights are checked.
    EXPECT_EQ(client->call("Xstock.page", { "keyword=", "page=1", "perpage=40" }, "").ret(), "401");
}

// other01's ledger keeps the default grouping and only its own row. Boss's ledger keeps its name
// grouping, and its log finds nothing for other01's goods.
TEST_F(StockServer, AnotherLedgerSeesNoneOfItAndKeepsItsOwnGrouping)
{
    bill("in", { { "A01", "螺丝", "", "个", 10 } });
    ASSERT_EQ(groupSave(R"(["name"])").ret(), "200");
    bill("in", { { "Z01", "钉子", "", "盒", 3 } }, "2024-03-05", "华东商贸", other);

    qvt::ApiClient::Result mine = page(other);
    EXPECT_EQ(mine.data()["fields"], Json::array({ "code", "name", "spec", "unit" }));
    EXPECT_EQ(Groups(mine), (V { "Z01|钉子||盒|3" }));
    EXPECT_EQ(qv::JsonStr(mine.data()["sum"], "qty"), "3");
    EXPECT_EQ(Column(logs(other), "name"), (V { "钉子" }));
    EXPECT_EQ(Groups(page(boss)), (V { "螺丝|10" }));
    EXPECT_EQ(Column(logs(boss, "all", "", "", "钉子"), "name"), V {});
}

} // namespace
