// The spreadsheet imports' actions "s=Xgoods.batchSave" and "s=Xjcom.batchSave": rows added, skipped as
// duplicates (of the ledger's records and of earlier rows) or refused with their sheet row, malformed
// batches, the 100-row limit, the add right of "jc", the ledger wall, and the cap on listed failures.
#include "server/actions/batchsave.h"
#include "test_server_goods_page_fixture.h"

namespace basesrv {
namespace {

using qv::Json;
using namespace qvs;

// Drives the two batch import actions through the test server and checks both what they report and
// what they store. batch() sends a whole batch as one "items=" parameter holding the rows as JSON
// text. goods() reads a ledger's goods back in id order as bar-joined columns, and failTexts()
// turns each reported failure into "row message". Tests use the server and tokens inherited from
// BaseDataServer. They save any records that must already exist through the single-record save
// actions, then import and compare the reply's counters and failure list with what SQL finds.
class BatchServer : public BaseDataServer
{
protected:
    qvt::ApiClient::Result batch(const std::string& action, const Json& items, const std::string& token)
    {
        // The whole array goes into a single parameter line, and the action reads every row from
        // it.
        return call(action, { "items=" + qv::DumpJson(items) }, token);
    }
    // The goods of a ledger as "code|name|spec|unit|category|barcode|cost|sale|remark|ext1|ext5", by id.
    std::vector<std::string> goods(const std::string& user)
    {
        std::vector<std::string> out;
        for (const auto& r : server->query("SELECT code, name, spec, unit, category, barcode, cost_price, sale_price, "
                                           "remark, ext1, ext5 FROM goods"
                                           " WHERE ledger_id = "
                 + std::to_string(server->ledgerOf(user)) + " ORDER BY id")) {
            std::string line;
            for (size_t i = 0; i < r.size(); ++i)
                line += (i ? "|" : "") + r[i];
            out.push_back(line);
        }
        return out;
    }
    static std::vector<std::string> failTexts(const qvt::ApiClient::Result& r)
    {
        std::vector<std::string> out;
        // Keeps the reply's order, which the tests compare exactly.
        for (const Json& f : r.data()["fail"])
            out.push_back(qv::JsonStr(f, "row") + " " + qv::JsonStr(f, "msg"));
        return out;
    }
};

TEST_F(BatchServer, GoodsRowsAddedSkippedAndRefused)
{
    // This record gives the import a ledger duplicate for its code (row 7, "old1") and for its
    // name with an empty spec (row 8).
    ASSERT_EQ(
        call("Xgoods.save", { "id=0", "code=OLD1", "name=旧货", "spec=", "cost=1", "sale=2" }, boss).ret(), "200");
    const Json items = Json::parse(R"([
        {"name":" 苹果 ","spec":"大","unit":"个","category":"水果","barcode":"690","cost_price":"12.5",
         "sale_price":"15","remark":"r","ext1":"红","ext5":"五","__row":2},
        {"name":"苹果","spec":"大","cost_price":"99","__row":3},
        {"name":"苹果","spec":"小","__row":4},
        {"code":"G1","name":"梨","__row":5},
        {"code":"g1","name":"桃","__row":6},
        {"code":"old1","name":"新名","__row":7},
        {"name":"旧货","__row":8},
        {"name":"","spec":"x","__row":9},
        {"name":"李","cost_price":"abc","__row":10},
        {"name":"杏","sale_price":"-1","__row":11},
        {"name":"枣","sale_price":"1e11","__row":12},
        "oops",
        {"name":"","__row":0},
        {"name":"柿","cost_price":12.345678,"sale_price":"+3","unknown":"x","__row":"15"}
    ])");
    // keeper imports, and the rows land in boss01's ledger, which goods() reads below.
    qvt::ApiClient::Result r = batch("Xgoods.batchSave", items, keeper);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "导入完成");
    // ok counts rows 2, 4, 5 and 15. skip counts row 3 (same name and spec as row 2 once trimmed),
    // row 6 ("g1" matches row 5's "G1" regardless of case), and rows 7 and 8 (matching the saved
    // record).
    EXPECT_EQ(qv::JsonStr(r.data(), "ok"), "4");
    EXPECT_EQ(qv::JsonStr(r.data(), "skip"), "4");
    EXPECT_EQ(qv::JsonStr(r.data(), "fail_more"), "0");
    // The non-object entry and the entry with row 0 are reported by their position in the array
    // ("条"), 12 and 13, instead of by a sheet row ("行").
    EXPECT_EQ(failTexts(r),
        (std::vector<std::string> { "9 第9行：商品名称不能为空", "10 第10行：进价无效", "11 第11行：售价不能小于 0",
            "12 第12行：售价过大", "12 第12条：数据格式错误", "13 第13条：商品名称不能为空" }));
    // Rows without a code get SP000001, SP000002 and SP000003, passing over the given G1. Cost
    // 12.345678 is stored as 12.3457 and sale "+3" as 3.0. The unknown field does not make its row
    // fail.
    EXPECT_EQ(goods("boss01"),
        (std::vector<std::string> { "OLD1|旧货|||||1.0|2.0|||", "SP000001|苹果|大|个|水果|690|12.5|15.0|r|红|五",
            "SP000002|苹果|小||||0.0|0.0|||", "G1|梨|||||0.0|0.0|||", "SP000003|柿|||||12.3457|3.0|||" }));
}

TEST_F(BatchServer, CompanyRowsAddedSkippedAndRefused)
{
    // This saved company makes row 4 a ledger duplicate.
    ASSERT_EQ(call("Xjcom.save", { "id=0", "name=华东商贸" }, boss).ret(), "200");
    const Json items = Json::parse(R"([
        {"name":" 华南贸易 ","contact":"李四","phone":"138","address":"广州","remark":"新","__row":2},
        {"name":"华南贸易","phone":"139","__row":3},
        {"name":"华东商贸","__row":4},
        {"name":"  ","contact":"x","__row":5},
        {"name":"西北","phone":"1234567890123456789012345678901","__row":6}
    ])");
    qvt::ApiClient::Result r = batch("Xjcom.batchSave", items, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    // Row 2 is added with its name trimmed, and rows 3 and 4 are skipped. A name of only spaces
    // counts as empty, and a 31-character phone is over the 30-character limit.
    EXPECT_EQ(qv::JsonStr(r.data(), "ok"), "1");
    EXPECT_EQ(qv::JsonStr(r.data(), "skip"), "2");
    EXPECT_EQ(failTexts(r), (std::vector<std::string> { "5 第5行：单位名称不能为空", "6 第6行：电话不能超过30个字" }));
    // Imported companies get status 1, the same as the one saved singly.
    EXPECT_EQ(server->query("SELECT name, contact, phone, address, remark, status FROM companies WHERE ledger_id = "
                  + std::to_string(server->ledgerOf("boss01")) + " ORDER BY id"),
        (std::vector<std::vector<std::string>> {
            { "华东商贸", "", "", "", "", "1" }, { "华南贸易", "李四", "138", "广州", "新", "1" } }));
}

TEST_F(BatchServer, MalformedBatchesAndTheLimit)
{
    // hundred holds sheet rows 2 to 101, and more adds a 101st row. Every name carries
    // JSON-special characters.
    Json hundred = Json::array(), more = Json::array();
    for (int i = 0; i < 101; ++i) {
        // Commas, brackets, quotes and backslashes in the texts are no rows of their own.
        Json row { { "name", "单位" + std::to_string(i) + ",[{\"}]\\," }, { "__row", i + 2 } };
        if (i < 100)
            hundred.push_back(row);
        more.push_back(row);
    }
    // A text of a million empty objects, "[{},{},...,{}]"; the last comma is overwritten with the
    // closing bracket.
    std::string million = "[";
    for (int i = 0; i < 1000000; ++i)
        million += "{},";
    million.back() = ']';
    std::string cutShort = qv::DumpJson(more);
    // Dropping the final ']' leaves the 101-row text as invalid JSON.
    cutShort.pop_back();
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        const char* ret;
        const char* msg;
    };
    const Case cases[] = {
        { "no items", {}, "400", kMsgBatchBadItems },
        { "not JSON", { "items=[{" }, "400", kMsgBatchBadItems },
        { "an object", { "items={\"name\":\"a\"}" }, "400", kMsgBatchBadItems },
        { "empty", { "items=[]" }, "400", kMsgBatchEmpty },
        { "101 rows", { "items=" + qv::DumpJson(more) }, "400", kMsgBatchTooMany },
        // Counted in the text before anything is built: the rest of it is never read.
        { "101 rows and a text cut short", { "items=" + cutShort }, "400", kMsgBatchTooMany },
        { "a million empty rows", { "items=" + million }, "400", kMsgBatchTooMany },
        // 140 KB that once overflowed the stack while being parsed and took the server down.
        { "70000 nested arrays",
            { "items=[{\"a\":" + std::string(70000, '[') + std::string(70000, ']') + ",\"b\":1}]" }, "400",
            kMsgBatchBadItems },
    };
    // Both actions must give the same code and message for each case.
    for (const char* action : { "Xgoods.batchSave", "Xjcom.batchSave" })
        for (const Case& c : cases) {
            qvt::ApiClient::Result r = call(action, c.lines, boss);
            EXPECT_EQ(r.ret(), c.ret) << action << " " << c.name;
            EXPECT_EQ(r.msg(), c.msg) << action << " " << c.name;
        }
    // No refused case stored anything in either table.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM companies"), "0");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM goods"), "0");

    // Exactly 100 rows is within the limit, and each name, commas and brackets included, becomes
    // one company.
    qvt::ApiClient::Result r = batch("Xjcom.batchSave", hundred, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(qv::JsonStr(r.data(), "ok"), "100");
}

TEST_F(BatchServer, RightsAndTheLedgerWall)
{
    const Json goodsRow = Json::array({ Json { { "name", "苹果" }, { "spec", "大" }, { "__row", 2 } } });
    const Json companyRow = Json::array({ Json { { "name", "华东商贸" }, { "__row", 2 } } });
    // viewer, remover and sales are refused both imports with the same 403 message.
    for (const std::string* token : { &viewer, &remover, &sales }) {
        for (const auto& [action, items] :
            { std::pair { "Xgoods.batchSave", goodsRow }, std::pair { "Xjcom.batchSave", companyRow } }) {
            qvt::ApiClient::Result r = batch(action, items, *token);
            EXPECT_EQ(r.ret(), "403") << action;
            EXPECT_EQ(r.msg(), "无权限操作，请联系账本管理员") << action;
        }
    }
    // The refused calls stored no goods.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM goods"), "0");

    // Another ledger's records are no duplicates, and what is added stays in the importer's ledger.
    ASSERT_EQ(qv::JsonStr(batch("Xgoods.batchSave", goodsRow, other).data(), "ok"), "1");
    ASSERT_EQ(qv::JsonStr(batch("Xjcom.batchSave", companyRow, other).data(), "ok"), "1");
    // boss's identical rows are added rather than skipped, because other's copies sit in other01's
    // ledger.
    qvt::ApiClient::Result g = batch("Xgoods.batchSave", goodsRow, boss);
    qvt::ApiClient::Result c = batch("Xjcom.batchSave", companyRow, boss);
    EXPECT_EQ(qv::JsonStr(g.data(), "ok"), "1") << g.text;
    EXPECT_EQ(qv::JsonStr(c.data(), "ok"), "1") << c.text;
    EXPECT_EQ(goods("boss01").size(), 1u);
    EXPECT_EQ(goods("other01").size(), 1u);
    // other01's company page shows only its own single company.
    EXPECT_EQ(qv::JsonStr(page("Xjcom.page", other).data(), "total"), "1");
}

TEST_F(BatchServer, FailuresListedUpToTheCap)
{
    Json items = Json::array();
    // Every row fails on its empty name. The reply lists kBatchFailListed of them and counts the
    // rest in fail_more, which is 100 - kBatchFailListed here.
    for (int i = 0; i < 100; ++i)
        items.push_back(Json { { "name", "" }, { "__row", i + 2 } });
    qvt::ApiClient::Result r = batch("Xgoods.batchSave", items, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.data()["fail"].size(), size_t(kBatchFailListed));
    EXPECT_EQ(qv::JsonStr(r.data(), "fail_more"), std::to_string(100 - kBatchFailListed));
    // The list keeps the first failures in row order, starting at sheet row 2.
    EXPECT_EQ(qv::JsonStr(r.data()["fail"][0], "msg"), "第2行：商品名称不能为空");
    EXPECT_EQ(qv::JsonStr(r.data(), "ok"), "0");
}

} // namespace
} // namespace basesrv
