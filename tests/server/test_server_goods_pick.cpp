// "s=Xgoods.pick" and "s=Xjcom.pick": keyword matching, exact matches first, limits, the members the pickers
// read, no base-data right needed, and the ledger wall.
#include "core/rights.h"
#include "test_server_bill_fixture.h"

namespace billsrv {
namespace {

using qv::Json;

std::vector<std::string> Codes(const qvt::ApiClient::Result& r, const char* key = "code")
{
    std::vector<std::string> out;
    for (const Json& g : r.data()["items"])
        out.push_back(qv::JsonStr(g, key));
    return out;
}

TEST_F(BillServer, GoodsPickMatchesCodeNameAndSpecWithTheExactCodeFirst)
{
    // 60 codes that hold "A1" and sort before it, so a plain ordering would push A1 out of the first 50.
    for (int i = 0; i < 60; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "0A1%02d", i);
        addGoods(ledgerA, code, "填充");
    }
    std::int64_t a1 = addGoods(ledgerA, "A1", "螺丝", "M3", "个", 1.23456, 2.5);
    addGoods(ledgerA, "B7", "螺母", "A1规格", "个");
    addGoods(ledgerA, "C9", "带A1的名字", "", "");
    addGoods(ledgerA, "D5", "百分比%", "", "");
    addGoods(ledgerB, "A1", "别的账本的螺丝");

    qvt::ApiClient::Result r = client->call("Xgoods.pick", { "keyword=a1", "limit=50" }, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    std::vector<std::string> codes = Codes(r);
    ASSERT_EQ(codes.size(), 50u);
    EXPECT_EQ(codes[0], "A1");
    const Json& g = r.data()["items"][0];
    std::vector<std::string> keys;
    for (auto it = g.begin(); it != g.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "code", "name", "spec", "unit", "category", "barcode", "cost_price",
            "sale_price", "remark", "ext1", "ext2", "ext3", "ext4", "ext5", "status" }));
    EXPECT_EQ(g["id"], a1);
    EXPECT_EQ(g["name"], "螺丝");
    EXPECT_EQ(qv::JsonStr(g, "cost_price"), "1.2346");
    EXPECT_EQ(qv::JsonStr(g, "sale_price"), "2.5");

    r = client->call("Xgoods.pick", { "keyword=A1", "limit=200" }, boss);
    codes = Codes(r);
    EXPECT_EQ(codes.size(), 63u); // 60 fillers, A1, B7 by its spec, C9 by its name; never ledger B's A1
    EXPECT_EQ(codes[0], "A1");

    struct Case
    {
        const char* keyword;
        std::vector<std::string> codes;
    } cases[] = {
        { "螺", { "A1", "B7" } }, // two names that begin with it: by code
        { "螺母", { "B7" } },
        { "%", { "D5" } }, // LIKE wildcards match themselves
        { "_", {} },
        { "不存在", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Codes(client->call("Xgoods.pick", { std::string("keyword=") + c.keyword, "limit=50" }, boss)), c.codes)
            << c.keyword;
}

TEST_F(BillServer, GoodsPickLimitsAndEmptyKeyword)
{
    for (int i = 0; i < 230; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "G%03d", 229 - i);
        addGoods(ledgerA, code, "商品");
    }
    struct Case
    {
        std::string limit;
        size_t count;
    } cases[] = { { "limit=50", 50 }, { "limit=200", 200 }, { "limit=500", 200 }, { "limit=0", 50 }, { "limit=-3", 50 },
        { "limit=x", 50 }, { "limit=-99999999999999", 50 } };
    for (const Case& c : cases) {
        qvt::ApiClient::Result r = client->call("Xgoods.pick", { "keyword=", c.limit }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        std::vector<std::string> codes = Codes(r);
        EXPECT_EQ(codes.size(), c.count) << c.limit;
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), "G000") << c.limit; // an empty keyword lists by code
    }
    // A keyword longer than any field matches nothing and does no harm.
    EXPECT_EQ(Codes(client->call("Xgoods.pick", { "keyword=" + std::string(5000, '%'), "limit=50" }, boss)).size(), 0u);
    // Another ledger sees none of these.
    EXPECT_TRUE(Codes(client->call("Xgoods.pick", { "keyword=", "limit=200" }, other)).empty());
}

TEST_F(BillServer, GoodsPickAmongManyMatchesRanksAsAmongFew)
{
    // Most goods hold the keyword, so a small limit reads only the first of them: every rank must still come
    // first, codes and names that begin with the keyword included, and other ledgers stay out.
    addGoods(ledgerA, "Z9", "螺丝"); // the name is the keyword
    addGoods(ledgerA, "螺丝", "一号"); // the code is the keyword
    for (int i = 0; i < 7; ++i)
        addGoods(ledgerA, "螺丝" + std::to_string(9 - i), "钉"); // codes that begin with it
    for (int i = 0; i < 8; ++i)
        addGoods(ledgerA, "N" + std::to_string(9 - i), "螺丝刀"); // names that begin with it
    for (int i = 0; i < 30; ++i)
        addGoods(ledgerA, "A" + std::to_string(100 + i), "带螺丝的", i % 2 ? "" : "螺丝规格");
    for (int i = 0; i < 6; ++i)
        addGoods(ledgerA, "B" + std::to_string(i), "别的");
    addGoods(ledgerB, "0", "螺丝");

    qvt::ApiClient::Result all = client->call("Xgoods.pick", { "keyword=螺丝", "limit=200" }, boss);
    ASSERT_EQ(all.ret(), "200") << all.text;
    const std::vector<std::string> codes = Codes(all);
    ASSERT_EQ(codes.size(), 47u);
    EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + 4),
        (std::vector<std::string> { "螺丝", "Z9", "螺丝3", "螺丝4" }));
    EXPECT_EQ(codes[9], "N2");
    EXPECT_EQ(codes[17], "A100");
    for (int limit : { 1, 2, 3, 5, 8, 10, 12, 17, 18, 20 }) {
        qvt::ApiClient::Result r
            = client->call("Xgoods.pick", { "keyword=螺丝", "limit=" + std::to_string(limit) }, boss);
        EXPECT_EQ(Codes(r), std::vector<std::string>(codes.begin(), codes.begin() + limit)) << limit;
    }
}

TEST_F(BillServer, PickersNeedSomeRightOfTheFormsThatOpenThemButNoBaseDataRight)
{
    addGoods(ledgerA, "A1", "螺丝");
    addCompany(ledgerA, "华东商贸", "王经理", "021-1234", "上海市");
    server->createMember("boss01", "buyer01", "secret123", { "cg:view" });
    server->createMember("boss01", "cashier1", "secret123", { "cw:del" });
    server->createMember("boss01", "keeper01", "secret123", { "jc:view" });
    std::string buyer = client->login("buyer01", "secret123");
    std::string cashier = client->login("cashier1", "secret123");
    std::string keeper = client->login("keeper01", "secret123");
    for (const std::string* token : { &clerk, &adder, &buyer, &cashier, &keeper, &boss }) {
        qvt::ApiClient::Result g = client->call("Xgoods.pick", { "keyword=", "limit=200" }, *token);
        EXPECT_EQ(g.ret(), "200") << g.text;
        EXPECT_EQ(Codes(g), std::vector<std::string> { "A1" });
        qvt::ApiClient::Result c = client->call("Xjcom.pick", { "keyword=", "limit=200" }, *token);
        EXPECT_EQ(c.ret(), "200") << c.text;
        EXPECT_EQ(Codes(c, "name"), std::vector<std::string> { "华东商贸" });
    }
    // A member without any right once received every price, phone and address through them.
    for (const char* action : { "Xgoods.pick", "Xjcom.pick" }) {
        qvt::ApiClient::Result r = client->call(action, { "keyword=", "limit=200" }, nobody);
        EXPECT_EQ(r.ret(), "403") << action;
        EXPECT_EQ(r.msg(), qv::kNoRightMessage) << action;
        EXPECT_TRUE(r.data().empty()) << action;
    }
    // Without a session there is nothing.
    EXPECT_EQ(client->call("Xgoods.pick", { "keyword=" }, "").ret(), "401");
}

TEST_F(BillServer, CompanyPickMatchesNameContactAndPhoneAndCarriesTheAddress)
{
    addCompany(ledgerA, "华东商贸", "王经理", "021-1234", "上海市浦东新区");
    addCompany(ledgerA, "东方五金", "李四", "139-0000", "杭州市");
    addCompany(ledgerA, "东方", "赵六", "010-8888", "北京市");
    addCompany(ledgerA, "Acme Trading", "Tom", "555", "");
    addCompany(ledgerB, "东方别账", "某人", "000", "");

    qvt::ApiClient::Result r = client->call("Xjcom.pick", { "keyword=东方", "limit=200" }, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(Codes(r, "name"), (std::vector<std::string> { "东方", "东方五金" })); // the exact name first
    const Json& c = r.data()["items"][1];
    std::vector<std::string> keys;
    for (auto it = c.begin(); it != c.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "name", "contact", "phone", "address", "remark", "status" }));
    EXPECT_EQ(c["contact"], "李四");
    EXPECT_EQ(c["phone"], "139-0000");
    EXPECT_EQ(c["address"], "杭州市");

    struct Case
    {
        const char* keyword;
        std::vector<std::string> names;
    } cases[] = {
        { "王经理", { "华东商贸" } },
        { "8888", { "东方" } },
        { "acme", { "Acme Trading" } },
        { "tom", { "Acme Trading" } },
        { "", { "Acme Trading", "东方", "东方五金", "华东商贸" } },
    };
    for (const Case& k : cases)
        EXPECT_EQ(Codes(client->call("Xjcom.pick", { std::string("keyword=") + k.keyword, "limit=200" }, boss), "name"),
            k.names)
            << k.keyword;
    EXPECT_EQ(Codes(client->call("Xjcom.pick", { "keyword=", "limit=1" }, boss), "name").size(), 1u);
}

} // namespace
} // namespace billsrv
