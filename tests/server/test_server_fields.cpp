// "s=Xbill.fieldSave": the whole field-settings record stored per ledger and read back by "s=Xbill.fieldGet",
// refused whole when any member is malformed, open to whoever works with bills, invisible to other ledgers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/actions/billlist.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// The five request lines of one fieldSave call, each member kept as the raw text that is sent.
// Tests can therefore put malformed JSON, blanks or empty values into any member and have them
// reach the server exactly as written.
struct Record
{
    std::string header;
    std::string item;
    std::string order;
    std::string width;
    std::string codeVisible;

    // Every member always yields its line, even when empty: the "header missing" and "code_visible
    // empty" cases send "header=" and "code_visible=" rather than leaving the lines out. order and
    // width go out under the server's names item_order and item_width.
    std::vector<std::string> lines() const
    {
        return { "header=" + header, "item=" + item, "item_order=" + order, "item_width=" + width,
            "code_visible=" + codeVisible };
    }
};

// Builds a field array from pairs of (JSON text of the flag, title). The flag is parsed as JSON,
// so "true", "1", "\"0\"" and "2" reach the server as a boolean, a number, a string and an
// out-of-range number. A flag text that does not parse fails the calling test.
std::string Fields(const std::vector<std::pair<std::string, std::string>>& f)
{
    Json arr = Json::array();
    for (const auto& [visible, title] : f) {
        Json v;
        EXPECT_TRUE(qv::ParseJson(visible, v)) << visible;
        // The title is sent untouched: the spaces around " 车号 " reach the server, and the first
        // test expects them trimmed on the way back.
        arr.push_back(Json { { "visible", v }, { "title", title } });
    }
    return qv::DumpJson(arr);
}

// What the clients send: a record with every member well formed.
Record Good()
{
    // Five header fields and five item fields. The order holds each id 0 to 13 once (14 ids), and
    // there are 14 widths. The empty third header title is accepted and read back empty.
    return { Fields({ { "true", " 车号 " }, { "false", "批次" }, { "true", "" }, { "false", "自定义4" },
                 { "true", "自定义5" } }),
        Fields({ { "false", "颜色" }, { "true", "尺码" }, { "true", "自定义3" }, { "true", "自定义4" },
            { "false", "自定义5" } }),
        "[1,0,2,3,4,5,6,7,8,9,10,11,13,12]", "[0,150,0,0,0,0,0,0,0,0,0,0,0,90]", "0" };
}

// Each test gets a fresh server. boss01's ledger has three members: sales01 has only "xs:view",
// buyer01 only "cg:add", and cash01 only cash and "jc" rights. other01 is an admin of a second
// ledger.
class FieldSaveServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "sales01", "secret123", { "xs:view" });
        server->createMember("boss01", "buyer01", "secret123", { "cg:add" });
        server->createMember("boss01", "cash01", "secret123", { "cw:view", "cw:add", "jc:view" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        sales = client->login("sales01", "secret123");
        buyer = client->login("buyer01", "secret123");
        cash = client->login("cash01", "secret123");
        other = client->login("other01", "secret123");
        // Stops the test here when any login gave no token, so later failures are not blamed on
        // the actions.
        ASSERT_FALSE(boss.empty() || sales.empty() || buyer.empty() || cash.empty() || other.empty());
    }

    qvt::ApiClient::Result save(const Record& r, const std::string& token)
    {
        return client->call("Xbill.fieldSave", r.lines(), token);
    }
    // A non-200 answer only marks the test failed; the data is still returned for the caller to
    // compare.
    Json get(const std::string& token)
    {
        qvt::ApiClient::Result r = client->call("Xbill.fieldGet", {}, token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return r.data();
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, sales, buyer, cash, other;
};

TEST_F(FieldSaveServer, TheSavedRecordIsWhatFieldGetAnswers)
{
    // Read before anything is saved: what fieldGet answers for a ledger without a record. Used
    // later to compare the second save's order and widths, and to show the other ledger untouched.
    const Json defaults = get(boss);
    qvt::ApiClient::Result r = save(Good(), boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "字段设置已保存");

    const Json d = get(boss);
    // Flags come back as 1 and 0: every reader hides a field whose flag reads "0".
    EXPECT_EQ(d["header"][0], (Json { { "visible", 1 }, { "title", "车号" } }));
    EXPECT_EQ(d["header"][1], (Json { { "visible", 0 }, { "title", "批次" } }));
    EXPECT_EQ(d["header"][2], (Json { { "visible", 1 }, { "title", "" } }));
    EXPECT_EQ(d["item"][0], (Json { { "visible", 0 }, { "title", "颜色" } }));
    EXPECT_EQ(d["item"][4]["visible"], 0);
    EXPECT_EQ(d["item_order"], Json::array({ 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12 }));
    EXPECT_EQ(d["item_width"][1], 150);
    EXPECT_EQ(d["item_width"][13], 90);
    EXPECT_EQ(d["code_visible"], 0);

    // The record goes whole: a second save replaces every member, and the other ledger never sees it.
    Record back = Good();
    // Flags given as numbers and as quoted "0"/"1" strings are accepted as well as booleans, and
    // all read back as the numbers 0 and 1.
    back.header = Fields({ { "1", "甲" }, { "1", "乙" }, { "\"0\"", "丙" }, { "\"1\"", "丁" }, { "0", "戊" } });
    // 13.0 is a whole number and is accepted, unlike the 0.5 refused in the malformed cases.
    back.order = "[0,1,2,3,4,5,6,7,8,9,10,11,12,13.0]";
    back.width = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    // Spaces around the 1 are accepted.
    back.codeVisible = " 1 ";
    ASSERT_EQ(save(back, boss).ret(), "200");
    const Json d2 = get(boss);
    EXPECT_EQ(d2["header"][2], (Json { { "visible", 0 }, { "title", "丙" } }));
    EXPECT_EQ(d2["header"][3]["visible"], 1);
    EXPECT_EQ(d2["header"][4]["visible"], 0);
    // The plain 0..13 order and the all-zero widths read back equal to what fieldGet answered
    // before any save.
    EXPECT_EQ(d2["item_order"], defaults["item_order"]);
    EXPECT_EQ(d2["item_width"], defaults["item_width"]);
    EXPECT_EQ(d2["code_visible"], 1);
    // item was resent unchanged from Good(), so it still equals the first read.
    EXPECT_EQ(d2["item"], d["item"]);

    // After boss's ledger saved twice, the other ledger still reads the defaults; its own save
    // then leaves boss's record as it was.
    EXPECT_EQ(get(other), defaults);
    ASSERT_EQ(save(Good(), other).ret(), "200");
    EXPECT_EQ(get(boss), d2);
}

TEST_F(FieldSaveServer, AMalformedMemberRefusesTheWholeRecord)
{
    // A good record is stored first, so the final comparison shows that no refused save changed
    // any member of it.
    ASSERT_EQ(save(Good(), boss).ret(), "200");
    const Json stored = get(boss);

    // The valid five-field header. The size-cap case pads it with 5000 spaces, which keeps it
    // valid JSON with five good fields, so only its length can be what is refused.
    const std::string five = Good().header;
    struct Case
    {
        const char* what;
        Record r;
        std::string msg;
    };
    // Makes a copy of Good() with one change, so each case differs from an accepted record in one
    // member alone.
    auto with = [](auto change) {
        Record r = Good();
        change(r);
        return r;
    };
    // Every case answers with this one message, except the over-long title, which has its own.
    const std::string bad = "字段设置格式错误";
    // Together the cases require exactly five fields in header and item, and exactly 14 distinct
    // whole numbers from 0 to 13 in the order. Widths must number 14 and lie from 0 to 4000 (4001
    // is refused). code_visible must be 0 or 1.
    const std::vector<Case> cases = {
        { "header not JSON", with([](Record& r) { r.header = "[{"; }), bad },
        { "header missing", with([](Record& r) { r.header = ""; }), bad },
        { "header an object", with([](Record& r) { r.header = R"({"visible":true,"title":"a"})"; }), bad },
        { "four header fields", with([](Record& r) {
             r.header = Fields({ { "true", "a" }, { "true", "b" }, { "true", "c" }, { "true", "d" } });
         }),
            bad },
        { "six item fields", with([](Record& r) {
             r.item = Fields({ { "true", "a" }, { "true", "b" }, { "true", "c" }, { "true", "d" }, { "true", "e" },
                 { "true", "f" } });
         }),
            bad },
        { "a field not an object", with([](Record& r) { r.item = R"([1,2,3,4,5])"; }), bad },
        { "visible missing", with([](Record& r) {
             r.header = R"([{"title":"a"},{"visible":true,"title":"b"},)"
                        R"({"visible":true,"title":"c"},{"visible":true,"title":"d"},)"
                        R"({"visible":true,"title":"e"}])";
         }),
            bad },
        { "visible 2", with([](Record& r) {
             r.header = Fields({ { "2", "a" }, { "1", "b" }, { "1", "c" }, { "1", "d" }, { "1", "e" } });
         }),
            bad },
        { "visible yes", with([](Record& r) {
             r.header = Fields({ { "\"yes\"", "a" }, { "1", "b" }, { "1", "c" }, { "1", "d" }, { "1", "e" } });
         }),
            bad },
        { "title a number", with([](Record& r) {
             r.item = R"([{"visible":true,"title":5},{"visible":true,"title":"b"},)"
                      R"({"visible":true,"title":"c"},{"visible":true,"title":"d"},)"
                      R"({"visible":true,"title":"e"}])";
         }),
            bad },
        { "title of 33 characters", with([](Record& r) {
             std::string t;
             for (int i = 0; i < 33; ++i)
                 t += "字";
             r.header = Fields({ { "1", t }, { "1", "b" }, { "1", "c" }, { "1", "d" }, { "1", "e" } });
         }),
            "字段标题不能超过32个字" },
        { "title with a line break", with([](Record& r) {
             r.header = Fields({ { "1", "a\nb" }, { "1", "b" }, { "1", "c" }, { "1", "d" }, { "1", "e" } });
         }),
            bad },
        { "order of 13", with([](Record& r) { r.order = "[0,1,2,3,4,5,6,7,8,9,10,11,12]"; }), bad },
        { "order repeating an id", with([](Record& r) { r.order = "[0,0,2,3,4,5,6,7,8,9,10,11,12,13]"; }), bad },
        { "order with 14", with([](Record& r) { r.order = "[14,1,2,3,4,5,6,7,8,9,10,11,12,0]"; }), bad },
        { "order with -1", with([](Record& r) { r.order = "[-1,1,2,3,4,5,6,7,8,9,10,11,12,13]"; }), bad },
        { "order with text", with([](Record& r) { r.order = R"(["0",1,2,3,4,5,6,7,8,9,10,11,12,13])"; }), bad },
        { "order with a fraction", with([](Record& r) { r.order = "[0.5,1,2,3,4,5,6,7,8,9,10,11,12,13]"; }), bad },
        { "width negative", with([](Record& r) { r.width = "[-1,0,0,0,0,0,0,0,0,0,0,0,0,0]"; }), bad },
        { "width too wide", with([](Record& r) { r.width = "[4001,0,0,0,0,0,0,0,0,0,0,0,0,0]"; }), bad },
        { "width of 15", with([](Record& r) { r.width = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"; }), bad },
        { "code_visible 2", with([](Record& r) { r.codeVisible = "2"; }), bad },
        { "code_visible empty", with([](Record& r) { r.codeVisible = ""; }), bad },
        { "header beyond the size cap", with([&five](Record& r) { r.header = five + std::string(5000, ' '); }), bad },
    };
    // Each case is sent on its own against the stored record; SCOPED_TRACE names the case in any
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvt::ApiClient::Result r = save(c.r, boss);
        EXPECT_EQ(r.ret(), "400") << r.text;
        EXPECT_EQ(r.msg(), c.msg);
    }
    // After all the refusals the stored record reads back unchanged.
    EXPECT_EQ(get(boss), stored);
}

TEST_F(FieldSaveServer, AnyoneWhoWorksWithBillsMaySaveOthersMayNot)
{
    // sales01 holds only "xs:view" and buyer01 only "cg:add", and both may save.
    EXPECT_EQ(save(Good(), sales).ret(), "200");
    EXPECT_EQ(save(Good(), buyer).ret(), "200");
    // Differs from the stored record only by code_visible 1, so a refused save that still wrote
    // would show at the check below.
    Record mine = Good();
    mine.codeVisible = "1";
    qvt::ApiClient::Result refused = save(mine, cash);
    EXPECT_EQ(refused.ret(), "403") << refused.text;
    EXPECT_EQ(get(boss)["code_visible"], 0);
    // Reading stays open to every user of the ledger: the goods and stock pages read the line fields.
    EXPECT_EQ(get(cash)["code_visible"], 0);
}

} // namespace
