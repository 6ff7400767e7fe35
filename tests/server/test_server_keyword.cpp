// Keyword search through the trigram indexes (two characters and more) finds what a plain "contains" finds:
// quotes, % and _ are text, ASCII letters match in either case, a keyword at the very end of a text is found,
// and one character still reads the rows.
#include <gtest/gtest.h>

#include "test_server_bill_fixture.h"

namespace {

class KeywordServer : public billsrv::BillServer
{
};

TEST_F(KeywordServer, GoodsAndBillsMatchTheKeywordAsText)
{
    for (const char* name :
        { "含\"引号\"的货", "打折50%货", "打折5000货", "普通货品", "AbcD螺丝", "下划_线", "xabcdy", "zbcdez" })
        ASSERT_EQ(client->call("Xgoods.save", { std::string("name=") + name }, boss).ret(), "200") << name;
    struct Case
    {
        const char* keyword;
        int goods; // matches of the goods page and the picker
    } cases[] = {
        { "\"引号", 1 },
        { "50%", 1 },
        { "打折5", 2 },
        { "abcd", 2 },
        { "ABC", 2 },
        { "货品", 1 },
        { "划_线", 1 },
        { "不存在的", 0 },
        { "货", 4 },
        // Two characters: any indexed trigram that starts with them, at the end of a text too.
        { "螺丝", 1 },
        { "ab", 2 },
        { "AB", 2 },
        { "\"引", 1 },
        { "0%", 1 },
        { "_线", 1 },
        { "打折", 2 },
        { "没有", 0 },
        // Longer keywords: the rows with the rarest trigram, tested whole ("abcde": every trigram is in some
        // name, the keyword in none).
        { "abcde", 0 },
        { "bcde", 1 },
        { "打折50%", 1 },
        { "折500", 1 },
    };
    for (const Case& c : cases) {
        auto page = client->call("Xgoods.page", { std::string("keyword=") + c.keyword, "page=1", "perpage=50" }, boss);
        ASSERT_EQ(page.ret(), "200") << page.text;
        EXPECT_EQ(page.data().value("total", -1), c.goods) << c.keyword;
        auto pick = client->call("Xgoods.pick", { std::string("keyword=") + c.keyword }, boss);
        EXPECT_EQ(pick.data()["items"].size(), size_t(c.goods)) << c.keyword;
    }

    billsrv::BillForm f;
    f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("A1", "苹果", 1, 2) }));
    f.remark = "加急\"送货\"";
    ASSERT_EQ(client->call("Xbill.save", f.lines(), boss).ret(), "200");
    f.remark = "普通";
    f.company = "西湖贸易";
    ASSERT_EQ(client->call("Xbill.save", f.lines(), boss).ret(), "200");
    for (auto [keyword, bills] : { std::pair { "急\"送", 1 }, { "西湖贸", 1 }, { "加急", 1 }, { "XSCK", 2 },
             { "xsck", 2 }, { "贸易", 1 }, { "贸", 2 }, { "没有这个", 0 } }) {
        auto page = client->call("Xbill.page", { "type=out", std::string("keyword=") + keyword, "page=1" }, boss);
        ASSERT_EQ(page.ret(), "200") << page.text;
        EXPECT_EQ(page.data().value("total", -1), bills) << keyword;
        EXPECT_EQ(page.data()["items"].size(), size_t(bills)) << keyword;
        // A page past the end: no rows, the count and sum all the same.
        auto past = client->call("Xbill.page", { "type=out", std::string("keyword=") + keyword, "page=9" }, boss);
        EXPECT_EQ(past.data().value("total", -1), bills) << keyword;
        EXPECT_TRUE(past.data()["items"].empty());
        EXPECT_EQ(past.data()["sum"], page.data()["sum"]) << keyword;
    }
}

} // namespace
