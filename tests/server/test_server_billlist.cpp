// "s=Xbill.page", "s=Xbill.del" and "s=Xbill.fieldGet": filters, paging, the sum over every match, rights,
// the ledger wall, a delete taking the lines with it, and the field-settings record as clients read it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/actions/billlist.h"
#include "server/actions/bills.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// One saved bill as these tests build it; each carries a single line of qty × price, so the bill's
// total is that product, e.g. 2 × 5.5 = 11.
struct Bill
{
    std::string type;
    std::string date;
    std::string company;
    std::string remark;
    double qty;
    double price;
    std::string no; // empty: the server numbers it
};

class BillListServer : public ::testing::Test
{
protected:
    // boss01 and other01 are admins of separate ledgers, as the later tests show. The three
    // members under boss01 get rights of the sales group (xs: types out and sr) or of the purchase
    // group (cg: types in and pr).
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "sales01", "secret123", { "xs:view" }, "小王");
        server->createMember("boss01", "xsdel01", "secret123", { "xs:del" });
        server->createMember("boss01", "cgdel01", "secret123", { "cg:del", "cg:view" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        sales = client->login("sales01", "secret123");
        xsdel = client->login("xsdel01", "secret123");
        cgdel = client->login("cgdel01", "secret123");
        other = client->login("other01", "secret123");
        // An empty token means a login failed. A fatal failure in SetUp keeps the test body from
        // running against sessions that do not exist.
        ASSERT_FALSE(boss.empty() || sales.empty() || xsdel.empty() || cgdel.empty() || other.empty());
    }

    // Saves a new bill (empty bill_uid) through Xbill.save as key=value lines and returns the uid
    // the server answers. If the save failed it returns an empty string, and EXPECT_EQ reports the
    // failure without stopping the test.
    std::string save(const Bill& b, const std::string& token)
    {
        // The line's amount is sent as 0. The server works the amount out from price and qty, so
        // the totals checked below come from those two alone.
        Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "螺丝" }, { "spec", "" }, { "unit", "个" },
            { "price", b.price }, { "qty", b.qty }, { "amount", 0 }, { "remark", "" } };
        std::vector<std::string> l = { "bill_uid=", "type=" + b.type, "bill_no=" + b.no, "bill_date=" + b.date,
            "company_name=" + b.company, "receiver=", "tel=", "address=", "salesman=", "remark=" + b.remark };
        // Only ext2 is filled, with 抬头 before the company, so the list can be checked for echoing
        // an ext member.
        for (int i = 1; i <= 5; ++i)
            l.push_back("ext" + std::to_string(i) + "=" + (i == 2 ? "抬头" + b.company : std::string()));
        // items travels as one form value holding the JSON array as text.
        l.push_back("items=" + qv::DumpJson(Json::array({ line })));
        qvt::ApiClient::Result r = client->call("Xbill.save", l, token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "bill_uid");
    }

    qvt::ApiClient::Result page(const std::string& token, const std::vector<std::string>& lines)
    {
        return client->call("Xbill.page", lines, token);
    }

    // Keeps the server's row order, so comparing with an expected list also checks the sort.
    static std::vector<std::string> Numbers(const qvt::ApiClient::Result& r)
    {
        std::vector<std::string> out;
        for (const Json& row : r.data()["items"])
            out.push_back(qv::JsonStr(row, "bill_no"));
        return out;
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, sales, xsdel, cgdel, other;
};

TEST_F(BillListServer, FiltersByTypeDateAndKeywordAndSumsEveryMatchNotJustThePage)
{
    // The amounts in the comments are qty × price. S5's remark holds % and _, which the keyword
    // case below must match as literal characters.
    const std::vector<Bill> bills = {
        { "out", "2024-03-01", "华东商贸", "", 1, 10, "S1" }, // 10
        { "out", "2024-03-05", "华南公司", "加急", 2, 5.5, "S2" }, // 11
        { "out", "2024-03-31", "华东商贸", "", 3, 1.25, "S3" }, // 3.75
        { "out", "2024-04-01", "北方百货", "", 1, 100, "S4" }, // 100
        { "out", "2024-02-29", "华东商贸", "100%_真", 1, 7, "S5" }, // 7
        { "in", "2024-03-05", "华东商贸", "", 4, 2, "P1" }, // 8, another type
        { "sr", "2024-03-05", "华东商贸", "", 1, 2, "R1" },
    };
    for (const Bill& b : bills)
        save(b, boss);
    // This bill has the same date and company but lives in another ledger. Its 1000 appears in
    // none of the sums below, which shows each ledger lists only its own bills.
    save({ "out", "2024-03-05", "华东商贸", "", 1, 1000, "X1" }, other); // another ledger

    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> numbers; // in the order listed
        // The count of every match, not of the rows on the page.
        int total;
        const char* sum;
    };
    // Traced for "no bounds": the dates sort S4 (04-01), S3, S2, S1, S5 (02-29), and 100 + 3.75 +
    // 11 + 10 + 7 = 131.75. 2024-02-30 is no real day, so that case keeps only edate and gets S1 +
    // S5 = 17. "s4" finding S4 shows that the number match ignores case.
    const Case cases[] = {
        { "inclusive range, newest first",
            { "type=out", "sdate=2024-03-01", "edate=2024-03-31", "keyword=", "page=1", "perpage=30" },
            { "S3", "S2", "S1" }, 3, "24.75" },
        { "no bounds", { "type=out", "sdate=", "edate=", "keyword=", "page=1", "perpage=30" },
            { "S4", "S3", "S2", "S1", "S5" }, 5, "131.75" },
        { "a bad bound is not applied",
            { "type=out", "sdate=2024-02-30", "edate=2024-03-04", "keyword=", "page=1", "perpage=30" }, { "S1", "S5" },
            2, "17" },
        { "keyword in the company", { "type=out", "keyword=华东", "page=1", "perpage=30" }, { "S3", "S1", "S5" }, 3,
            "20.75" },
        { "keyword in the remark", { "type=out", "keyword=加急", "page=1", "perpage=30" }, { "S2" }, 1, "11" },
        { "keyword in the number", { "type=out", "keyword=s4", "page=1", "perpage=30" }, { "S4" }, 1, "100" },
        { "% and _ are plain text", { "type=out", "keyword=%_", "page=1", "perpage=30" }, { "S5" }, 1, "7" },
        { "page 2 of 2, sum of all", { "type=out", "keyword=", "page=2", "perpage=2" }, { "S2", "S1" }, 5, "131.75" },
        { "a page past the end is empty", { "type=out", "keyword=", "page=9", "perpage=2" }, {}, 5, "131.75" },
        { "only its own type", { "type=in", "keyword=", "page=1", "perpage=30" }, { "P1" }, 1, "8" },
    };
    for (const Case& c : cases) {
        // Labels every failure below with the case's name.
        SCOPED_TRACE(c.what);
        qvt::ApiClient::Result r = page(boss, c.lines);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(Numbers(r), c.numbers);
        EXPECT_EQ(qv::JsonStr(r.data(), "total"), std::to_string(c.total));
        // sum is an object whose member t carries the total of all matches, read as text through
        // JsonStr.
        ASSERT_TRUE(r.data()["sum"].is_object());
        EXPECT_EQ(qv::JsonStr(r.data()["sum"], "t"), c.sum);
    }
}

// 2.5 × 4.004 = 10.01. sales01 holds only the view right, yet it reads a bill made by boss01.
TEST_F(BillListServer, RowsCarryWhatTheListShowsWithNumbersAsNumbers)
{
    save({ "out", "2024-03-05", "华南公司", "备注文字", 2.5, 4.004, "S9" }, boss);
    qvt::ApiClient::Result r = page(sales, { "type=out", "keyword=", "page=1", "perpage=30" });
    ASSERT_EQ(r.ret(), "200") << r.text;
    ASSERT_EQ(r.data()["items"].size(), 1u);
    const Json& row = r.data()["items"][0];
    // 32 characters, the length of a server-made uid.
    EXPECT_EQ(qv::JsonStr(row, "bill_uid").size(), 32u);
    EXPECT_EQ(row["bill_no"], "S9");
    // The type's display name, not its code.
    EXPECT_EQ(row["bill_type_name"], "销售出库");
    EXPECT_EQ(row["bill_date"], "2024-03-05");
    EXPECT_EQ(row["company_name"], "华南公司");
    EXPECT_EQ(row["remark"], "备注文字");
    EXPECT_EQ(row["ext2"], "抬头华南公司");
    EXPECT_EQ(row["display_name"], "boss01");
    // qty and total must be JSON numbers, not strings; JsonStr then renders them as 2.5 and 10.01.
    ASSERT_TRUE(row["qty"].is_number());
    ASSERT_TRUE(row["total"].is_number());
    EXPECT_EQ(qv::JsonStr(row, "qty"), "2.5");
    EXPECT_EQ(qv::JsonStr(row, "total"), "10.01");
}

TEST_F(BillListServer, AnyRightOfTheGroupOpensTheList)
{
    struct Case
    {
        const char* what;
        std::string* token;
        const char* type;
        const char* ret;
    };
    // The sales group covers out and sr, and the purchase group covers in and pr. Any one right of
    // a group, even delete alone, opens that group's list.
    const Case cases[] = {
        { "view right of the group", &sales, "out", "200" },
        { "view right, other group", &sales, "in", "403" },
        { "only the delete right", &xsdel, "sr", "200" },
        { "rights in the purchase group only", &cgdel, "out", "403" },
        { "purchase group", &cgdel, "pr", "200" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvt::ApiClient::Result r
            = page(*c.token, { std::string("type=") + c.type, "keyword=", "page=1", "perpage=30" });
        EXPECT_EQ(r.ret(), c.ret) << r.text;
    }
    // boss01 holds every right, so this 400 comes from the unknown type alone.
    qvt::ApiClient::Result bad = page(boss, { "type=xx", "keyword=", "page=1", "perpage=30" });
    EXPECT_EQ(bad.ret(), "400");
    EXPECT_EQ(bad.msg(), qvs::kMsgBadBillType);
}

TEST_F(BillListServer, DeleteTakesTheBillAndItsLinesAndTheListFollows)
{
    const std::string keep = save({ "out", "2024-03-01", "甲", "", 1, 10, "S1" }, boss);
    const std::string gone = save({ "out", "2024-03-02", "乙", "", 2, 10, "S2" }, boss);
    // Each bill saved holds one line, so deleting one bill must lower this count by exactly one.
    const std::string linesBefore = server->queryValue("SELECT COUNT(*) FROM bill_lines");

    // xsdel01 has the delete right without the view right, and that is enough to delete.
    qvt::ApiClient::Result d = client->call("Xbill.del", { "bill_uid=" + gone }, xsdel);
    ASSERT_EQ(d.ret(), "200") << d.text;
    EXPECT_EQ(d.msg(), qvs::kMsgBillDeleted);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM bills WHERE uid = '" + gone + "'"), "0");
    EXPECT_EQ(std::stoi(server->queryValue("SELECT COUNT(*) FROM bill_lines")), std::stoi(linesBefore) - 1);

    // Only S1 remains, and the sum drops from 30 to 10.
    qvt::ApiClient::Result r = page(boss, { "type=out", "keyword=", "page=1", "perpage=30" });
    EXPECT_EQ(Numbers(r), std::vector<std::string> { "S1" });
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "t"), "10");

    // Gone already, never there, another ledger's, or not sent: all "not found", nothing deleted.
    for (const std::string& uid : { gone, std::string("0123456789abcdef0123456789abcdef"), std::string() }) {
        // boss01 holds every right, yet gets 500 with the not-found message.
        qvt::ApiClient::Result again = client->call("Xbill.del", { "bill_uid=" + uid }, boss);
        EXPECT_EQ(again.ret(), "500");
        EXPECT_EQ(again.msg(), qvs::kMsgBillNotFound);
    }
    // other01 gets not found rather than 403 for boss01's bill, and the bill stays in place.
    qvt::ApiClient::Result foreign = client->call("Xbill.del", { "bill_uid=" + keep }, other);
    EXPECT_EQ(foreign.msg(), qvs::kMsgBillNotFound);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM bills WHERE uid = '" + keep + "'"), "1");
}

// A keyword's matches are kept between requests: every save and delete shows in the next search, paging
// reads the same matches, and another ledger's bills with the same text never mix in.
TEST_F(BillListServer, KeywordSearchFollowsEverySaveAndDeleteAndKeepsToItsLedger)
{
    // perpage=1 puts one bill on each page. The keyword matches both 华东配件厂 and 华东配件二厂.
    auto search = [&](const std::string& token, const std::string& pageNo) {
        return page(token, { "type=out", "keyword=华东配件", "page=" + pageNo, "perpage=1" });
    };
    save({ "out", "2024-03-01", "华东配件厂", "", 1, 10, "S1" }, boss);
    // The same company in the other ledger, with a price of 7 to tell it apart.
    save({ "out", "2024-03-01", "华东配件厂", "", 1, 7, "T1" }, other);
    qvt::ApiClient::Result r = search(boss, "1");
    EXPECT_EQ(Numbers(r), std::vector<std::string> { "S1" });
    EXPECT_EQ(r.data()["total"], 1);

    // Dated later than S1, so it heads the list. Its amount is 2 × 10 = 20, and the sum becomes 10
    // + 20 = 30.
    const std::string second = save({ "out", "2024-03-05", "华东配件二厂", "", 2, 10, "S2" }, boss);
    r = search(boss, "1");
    EXPECT_EQ(Numbers(r), std::vector<std::string> { "S2" });
    EXPECT_EQ(r.data()["total"], 2);
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "t"), "30");
    EXPECT_EQ(Numbers(search(boss, "2")), std::vector<std::string> { "S1" });
    // Page 3 lies past the two matches and is empty, while total still counts both.
    EXPECT_TRUE(Numbers(search(boss, "3")).empty());
    EXPECT_EQ(search(boss, "3").data()["total"], 2);

    // The deletion must drop S2 from the very next search.
    ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + second }, boss).ret(), "200");
    r = search(boss, "1");
    EXPECT_EQ(Numbers(r), std::vector<std::string> { "S1" });
    EXPECT_EQ(r.data()["total"], 1);
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "t"), "10");

    // other01's search finds only T1, and its sum of 7 holds none of boss01's bills.
    r = search(other, "1");
    EXPECT_EQ(Numbers(r), std::vector<std::string> { "T1" });
    EXPECT_EQ(qv::JsonStr(r.data()["sum"], "t"), "7");
}

TEST_F(BillListServer, DeleteNeedsTheDeleteRightOfTheBillsGroup)
{
    const std::string uid = save({ "out", "2024-03-01", "甲", "", 1, 10, "S1" }, boss);
    // sales01 can only view the sales group, and cgdel01's delete right belongs to the purchase
    // group, so both get 403.
    for (std::string* token : { &sales, &cgdel }) {
        qvt::ApiClient::Result r = client->call("Xbill.del", { "bill_uid=" + uid }, *token);
        EXPECT_EQ(r.ret(), "403") << r.text;
    }
    // The refused deletes left the bill in place.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM bills WHERE uid = '" + uid + "'"), "1");
}

TEST_F(BillListServer, FieldGetAnswersTheDefaultsWhenNothingIsStored)
{
    // sales01 reads the field settings although nothing was ever stored, and gets the defaults.
    qvt::ApiClient::Result r = client->call("Xbill.fieldGet", {}, sales);
    ASSERT_EQ(r.ret(), "200") << r.text;
    const Json& d = r.data();
    ASSERT_EQ(d["header"].size(), 5u);
    ASSERT_EQ(d["item"].size(), 5u);
    // Default entries are visible, with titles 自定义1 to 自定义5. item_order lists 0 to 13, and
    // item_width holds 14 zeros.
    EXPECT_EQ(d["header"][0], (Json { { "visible", 1 }, { "title", "自定义1" } }));
    EXPECT_EQ(d["item"][4], (Json { { "visible", 1 }, { "title", "自定义5" } }));
    EXPECT_EQ(d["item_order"], Json::array({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ(d["item_width"], Json::array({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(d["code_visible"], 1);
}

TEST(BillFieldSettingsRecord, StoredFlagsComeBackAsOneOrZero)
{
    // The clients hide a field only when its flag reads "0"; a stored false must come back as 0.
    const Json r = qvs::FieldSettingsRecord(
        R"({"header":[{"visible":false,"title":"批号"},{"visible":"0"},{"visible":true,"title":""},{"visible":0}],)"
        R"("item":[{"visible":"false"}],"item_order":[1,0,14,-1,"3"],"item_width":[80,"x",-5],"code_visible":false})");
    // Traced: header entries holding false, "0" or 0 come back as 0, and true comes back as 1. An
    // empty stored title stays empty, while the missing fifth entry gets its default.
    EXPECT_EQ(r["header"][0], (Json { { "visible", 0 }, { "title", "批号" } }));
    EXPECT_EQ(r["header"][1]["visible"], 0);
    EXPECT_EQ(r["header"][2], (Json { { "visible", 1 }, { "title", "" } }));
    EXPECT_EQ(r["header"][3]["visible"], 0);
    EXPECT_EQ(r["header"][4], (Json { { "visible", 1 }, { "title", "自定义5" } }));
    EXPECT_EQ(r["item"][0]["visible"], 0);
    // In item_order, 1 and 0 are kept. 14 and -1 lie outside 0–13 and give way to their positions'
    // defaults, 2 and 3. The text "3" is read as 3, so a repeat is allowed, and entries past the
    // stored five take their defaults.
    EXPECT_EQ(r["item_order"], Json::array({ 1, 0, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ(r["item_width"][0], 80);
    // A width that is not a number ("x") or is negative (-5) comes back as 0.
    EXPECT_EQ(r["item_width"][1], 0);
    EXPECT_EQ(r["item_width"][2], 0);
    EXPECT_EQ(r["code_visible"], 0);

    // Empty text, text that is no JSON, a JSON array, and a header that is no array each yield the
    // full default record.
    for (const char* broken : { "", "not json", "[1,2]", "{\"header\":7}" }) {
        SCOPED_TRACE(broken);
        const Json d = qvs::FieldSettingsRecord(broken);
        EXPECT_EQ(d["header"][0]["visible"], 1);
        EXPECT_EQ(d["code_visible"], 1);
        EXPECT_EQ(d["item_order"].size(), 14u);
    }
}

} // namespace
