// The bill line rules apart from any widget: the save check, goods on a row, typed cells, the save's
// parameter order, the field-settings record, dates and the summary line.
#include <gtest/gtest.h>

#include <memory>

#include "app/u_data.h"
#include "core/numfmt.h"
#include "modules/common/billcolumns.h"
#include "modules/bill/billlines.h"
#include "support/testdirs.h"

using qv::Json;
using namespace qv::bill;

namespace {

class BillLines : public ::testing::Test
{
protected:
    // Each test gets its own temporary directory with a fresh Tf_data over it, and TearDown drops
    // that data first, while the directory still exists.
    void SetUp() override { m_data = std::make_unique<Tf_data>(m_dir.path()); }
    void TearDown() override { m_data.reset(); }

    // Starts from NewEmptyLine so every member not set here keeps its empty-line value; amount and
    // remark default to 0 and empty.
    static Json Line(
        const std::string& name, const std::string& code, double qty, double amount = 0, const std::string& remark = "")
    {
        Json l = NewEmptyLine();
        l["name"] = name;
        l["code"] = code;
        l["qty"] = qty;
        l["amount"] = amount;
        l["remark"] = remark;
        return l;
    }

    qvt::TempDir m_dir;
    std::unique_ptr<Tf_data> m_data;
};

TEST_F(BillLines, CheckLinesStopsAtTheFirstFailureAndNamesItsGridRow)
{
    // message is empty when the check passes; row is the 1-based grid row of the failure, 0 when
    // there is none; items counts the lines kept for saving.
    struct Case
    {
        const char* what;
        std::vector<Json> lines;
        const char* message; // empty: passes
        int row;
        size_t items;
    };
    const Json empty = NewEmptyLine();
    // Blank lines are skipped, so a filled row 3 after two empty rows passes with one item. A
    // blank name counts as no name. A remark with qty 0 is skipped, not failed. The first failing
    // row is reported even when a later row also fails.
    const Case cases[] = {
        { "only row 3 filled", { empty, empty, Line("螺丝", "", 2) }, "", 0, 1 },
        { "named line with qty 0 on row 3", { empty, empty, Line("螺丝", "", 0) }, "第 3 行数量必须大于 0", 3, 0 },
        { "qty without name or code", { Line("", "", 1) }, "第 1 行请填写商品名称或编码", 1, 0 },
        { "amount without name or code", { Line("螺丝", "", 1), Line(" ", "", 0, 5) }, "第 2 行请填写商品名称或编码", 2,
            0 },
        { "remark only, qty 0: left out", { Line("", "", 0, 0, "note"), Line("", "A1", 1) }, "", 0, 1 },
        { "code alone identifies", { Line("  ", "A1", 1) }, "", 0, 1 },
        { "first failure wins", { Line("x", "", 0), Line("", "", 3) }, "第 1 行数量必须大于 0", 1, 0 },
        { "no lines at all", {}, "请先添加商品明细", 0, 0 },
        { "only empty lines", { empty, empty }, "请先添加商品明细", 0, 0 },
        { "qty as text", { [] {
             // A quantity held as text "2.5" must read as a number, so this line passes.
             Json l = Line("x", "", 0);
             l["qty"] = "2.5";
             return l;
         }() },
            "", 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases hold std::vector, so the lines are copied into a Json array for CheckLines.
        Json lines = Json::array();
        for (const auto& l : c.lines)
            lines.push_back(l);
        const LinesCheck r = CheckLines(lines);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_EQ(r.row, c.row);
        EXPECT_EQ(r.items.size(), c.items);
    }
}

TEST_F(BillLines, CheckedLinesKeepEveryMemberTheServerSent)
{
    Json l = Line("螺丝", "A1", 2);
    l["line_id"] = 77;
    l["goods_name"] = "旧名";
    // The kept item is compared whole, so members such as line_id and goods_name must pass through
    // unchanged.
    const LinesCheck r = CheckLines(Json::array({ l }));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0], l);
}

TEST_F(BillLines, ApplyGoodsAddsOneToTheSameGoodsReplacesOtherGoodsAndAppendsBeyond)
{
    // a carries its id as a number and its price as text; b carries its id as text. "3.456"
    // becomes 3.46 at two price decimals.
    const Json a = Json { { "id", 5 }, { "code", "A" }, { "name", "甲" }, { "sale_price", "3.456" }, { "ext2", "红" } };
    const Json b = Json { { "id", "6" }, { "code", "B" }, { "name", "乙" }, { "sale_price", 10 } };
    Json lines = Json::array();

    // The return value is the 1-based row written, or 0 when nothing was applied.
    EXPECT_EQ(ApplyGoods(lines, a, 1, "sale_price"), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "price"), 3.46); // price decimals 2
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "qty"), 1);
    EXPECT_EQ(LineText(lines[0], "ext2"), "红");

    // The user changed the price: adding the same goods keeps it.
    SetMember(lines[0], "price", 4.0);
    // Set so the replacement by other goods below can show the remark survives.
    lines[0]["remark"] = "加急";
    EXPECT_EQ(ApplyGoods(lines, a, 1, "sale_price"), 1);
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "qty"), 2);
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "price"), 4);
    // qty 2 × the kept price 4 gives amount 8.
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "amount"), 8);

    // Other goods on that row: qty back to 1, the remark stays.
    EXPECT_EQ(ApplyGoods(lines, b, 1, "sale_price"), 1);
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "goods_id"), 6);
    EXPECT_EQ(LineText(lines[0], "name"), "乙");
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "qty"), 1);
    EXPECT_DOUBLE_EQ(LineNumber(lines[0], "amount"), 10);
    EXPECT_EQ(LineText(lines[0], "remark"), "加急");
    // b has no ext2, so the value left by a is cleared rather than kept.
    EXPECT_EQ(LineText(lines[0], "ext2"), "");

    // Far below the last line: appended as the next line; row 0 too.
    EXPECT_EQ(ApplyGoods(lines, a, 40, "sale_price"), 2);
    EXPECT_EQ(ApplyGoods(lines, a, 0, "sale_price"), 3);
    EXPECT_EQ(lines.size(), 3u);

    // No id above 0: nothing.
    for (const Json& bad :
        { Json { { "code", "X" } }, Json { { "id", 0 } }, Json { { "id", "abc" } }, Json { { "id", -3 } } })
        EXPECT_EQ(ApplyGoods(lines, bad, 1, "sale_price"), 0);
    // None of the rejected goods added a line.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(BillLines, NewLineFromGoodsHasTheMembersInTheServersOrder)
{
    Json line = Json::object();
    // The last argument names the goods member the price is taken from.
    FillLineFromGoods(line, Json { { "id", 9 }, { "code", "C" }, { "cost_price", 1.5 } }, 1, "cost_price");
    std::vector<std::string> keys;
    for (auto it = line.begin(); it != line.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "goods_id", "code", "name", "spec", "unit", "price", "qty", "amount", "remark",
            "ext1", "ext2", "ext3", "ext4", "ext5" }));
    // goods_id is stored as a float even though the goods id was the integer 9.
    EXPECT_TRUE(line["goods_id"].is_number_float());
}

TEST_F(BillLines, TypedQuantityAndPriceAreReadRoundedAndNeverNegative)
{
    // id is the column typed into; qty, price and amount are the expected values after typing,
    // starting from qty 2 and price 2.5.
    struct Case
    {
        int id;
        const char* text;
        double qty, price, amount;
    };
    // " 1.236 " is trimmed and rounded to 1.24, giving amount 1.24 × 2.5 = 3.1. "0.005" rounds up
    // to a price of 0.01, giving 0.02. Negative, non-numeric, inf and nan all become 0.
    const Case cases[] = {
        { ColQty, "3", 3, 2.5, 7.5 },
        { ColQty, "-5", 0, 2.5, 0 },
        { ColQty, " 1.236 ", 1.24, 2.5, 3.1 },
        { ColQty, "abc", 0, 2.5, 0 },
        { ColQty, "inf", 0, 2.5, 0 },
        { ColQty, "nan", 0, 2.5, 0 },
        { ColPrice, "3.10", 2, 3.1, 6.2 },
        { ColPrice, "letters", 2, 0, 0 },
        { ColPrice, "-1", 2, 0, 0 },
        { ColPrice, "0.005", 2, 0.01, 0.02 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json line = NewEmptyLine();
        line["qty"] = 2.0;
        line["price"] = 2.5;
        EXPECT_TRUE(UpdateLineFromText(line, c.id, QString::fromUtf8(c.text)));
        EXPECT_DOUBLE_EQ(LineNumber(line, "qty"), c.qty);
        EXPECT_DOUBLE_EQ(LineNumber(line, "price"), c.price);
        EXPECT_DOUBLE_EQ(LineNumber(line, "amount"), c.amount);
    }
    Json line = NewEmptyLine();
    // A name is stored untrimmed and the call returns false, unlike the quantity and price cells
    // above.
    EXPECT_FALSE(UpdateLineFromText(line, ColName, QString::fromUtf8(" 螺丝 ")));
    EXPECT_EQ(LineText(line, "name"), " 螺丝 "); // as typed
    // Typing into the amount cell returns false and does not change the stored amount.
    EXPECT_FALSE(UpdateLineFromText(line, ColAmount, "99"));
    EXPECT_DOUBLE_EQ(LineNumber(line, "amount"), 0);
    // The ext columns have consecutive ids, so ColExt1 + 2 writes ext3.
    UpdateLineFromText(line, ColExt1 + 2, "x");
    EXPECT_EQ(LineText(line, "ext3"), "x");
}

TEST_F(BillLines, SaveParamsFollowTheServersOrder)
{
    BillHeader h;
    h.type = "in";
    h.billNo = "CG1";
    h.billDate = QDate(2024, 3, 5);
    h.company = QString::fromUtf8("甲公司");
    h.ext[4] = "e5";
    const Json items = Json::array({ Json { { "name", "n" }, { "qty", 1.0 } } });
    // bill_uid comes second and is empty while no uid is set; ext[4] fills ext5; items is compact
    // JSON; auto_goods=1 comes last.
    const QStringList expected = { "s=Xbill.save", "bill_uid=", "type=in", "bill_no=CG1", "bill_date=2024-03-05",
        QString::fromUtf8("company_name=甲公司"),
        "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=e5",
        "items=[{\"name\":\"n\",\"qty\":1.0}]", "auto_goods=1" };
    EXPECT_EQ(SaveParams(h, items, true), expected);
    // Without the flag the list is the same minus its last entry.
    EXPECT_EQ(SaveParams(h, items, false), expected.mid(0, expected.size() - 1));
    // Only a purchase-in bill may add goods.
    for (const char* t : { "pr", "out", "sr" }) {
        h.type = t;
        EXPECT_FALSE(SaveParams(h, items, true).contains("auto_goods=1")) << t;
    }
    h.uid = "U1";
    EXPECT_EQ(SaveParams(h, items, false)[1], "bill_uid=U1");
}

TEST_F(BillLines, FieldSettingsRecordIsReadOverTheDefaults)
{
    // Parses the text and hands the optional changed flag on to ReadFieldSettings.
    auto read = [](const char* text, bool* changed = nullptr) {
        Json j;
        EXPECT_TRUE(qv::ParseJson(text, j)) << text;
        return ReadFieldSettings(j, changed);
    };
    // The default column order, which any rejected item_order falls back to.
    const std::array<int, 14> identity = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };
    // Set to true first so that a false seen later proves ReadFieldSettings wrote it.
    bool changed = true;
    FieldSettings s = read(R"({"item_order":[1,0,2,3,4,5,6,7,8,9,10,11,12,13]})", &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.order[0], 1);
    EXPECT_EQ(s.order[1], 0);
    EXPECT_TRUE(s.loaded);
    // Rejected: 13 entries, a duplicate 0, the out-of-range 14, and text instead of an array.
    for (const char* bad :
        { R"({"item_order":[0,1,2,3,4,5,6,7,8,9,10,11,12]})", R"({"item_order":[0,0,2,3,4,5,6,7,8,9,10,11,12,13]})",
            R"({"item_order":[0,1,2,3,4,5,6,7,8,9,10,11,12,14]})", R"({"item_order":"0,1"})" }) {
        s = read(bad, &changed);
        EXPECT_EQ(s.order, identity) << bad;
        EXPECT_FALSE(changed) << bad;
    }
    // A width of 0 leaves the default (48 here), and a column with no entry keeps its default (210
    // for the name column).
    s = read(R"({"item_width":[0,150]})");
    EXPECT_EQ(s.ColumnWidth(ColCode), 150);
    EXPECT_EQ(s.ColumnWidth(ColSeq), 48);
    EXPECT_EQ(s.ColumnWidth(ColName), 210);
    // Visibility given as the text "0" hides a column.
    s = read(R"({"code_visible":"0"})");
    EXPECT_FALSE(s.ColumnVisible(ColCode));
    // "0", false and 0 all hide a column, while true and "1" show it. A blank title falls back to
    // the default title, and " 批号 " is trimmed. The header array is read into the header slots as
    // well.
    s = read(R"({"item":[{"visible":"0","title":"颜色"},{"visible":false},{"visible":0},{"visible":true,"title":"  "},)"
             R"({"visible":"1","title":" 批号 "}],"header":[{"visible":"0"}]})");
    EXPECT_FALSE(s.ColumnVisible(ColExt1));
    EXPECT_EQ(s.ColumnTitle(ColExt1), QString::fromUtf8("颜色"));
    EXPECT_FALSE(s.ColumnVisible(ColExt1 + 1));
    EXPECT_FALSE(s.ColumnVisible(ColExt1 + 2));
    EXPECT_TRUE(s.ColumnVisible(ColExt1 + 3));
    EXPECT_EQ(s.ColumnTitle(ColExt1 + 3), QString::fromUtf8("自定义4"));
    EXPECT_EQ(s.ColumnTitle(ColExt1 + 4), QString::fromUtf8("批号"));
    EXPECT_FALSE(s.header[0].Visible);
    EXPECT_TRUE(s.header[1].Visible);
}

TEST_F(BillLines, BillDateAndSummary)
{
    // The time part and leading spaces are ignored; empty, garbage or impossible dates give
    // today's date.
    EXPECT_EQ(ParseBillDate("2024-03-05 10:20:30"), QDate(2024, 3, 5));
    EXPECT_EQ(ParseBillDate(" 2024-03-05"), QDate(2024, 3, 5));
    for (const char* bad : { "", "garbage", "2024-13-40" })
        EXPECT_EQ(ParseBillDate(bad), QDate::currentDate()) << bad;

    // 20.5 + 100 − 50 = 70.50. For "in", a credit of −20 gives −20 + 100 − 0 = 80.00. An unknown
    // debt shows "--" for both debt figures.
    EXPECT_EQ(SummaryText("out", 100, 20.5, 50),
        QString::fromUtf8("本单合计 100.00    历史欠款 20.50    本单收款 50.00    累计欠款 70.50"));
    EXPECT_EQ(SummaryText("in", 100, -20, 0),
        QString::fromUtf8("本单合计 100.00    历史欠款 -20.00    本单付款 0.00    累计欠款 80.00"));
    EXPECT_EQ(SummaryText("out", 100, std::nullopt, 50),
        QString::fromUtf8("本单合计 100.00    历史欠款 --    本单收款 50.00    累计欠款 --"));
    // An amount can be a number or text, and a missing amount counts as 0, so the total is 0.1 +
    // 0.2.
    Json lines = Json::array({ Json { { "amount", 0.1 } }, Json { { "amount", "0.2" } }, Json::object() });
    EXPECT_DOUBLE_EQ(BillTotal(lines), 0.3);
}

} // namespace
