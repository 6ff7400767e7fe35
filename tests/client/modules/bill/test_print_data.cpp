// The print data as a pure function: header captions made keys, members in the grid's visual column order,
// hidden columns present, rows without code and name left out, every value a trimmed string, and keys made
// unique when a custom title repeats another.
#include <gtest/gtest.h>

#include "core/json.h"
#include "modules/common/billcolumns.h"
#include "modules/bill/billprintdata.h"

using namespace qv::bill;
using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

std::vector<std::string> Keys(const Json& obj)
{
    std::vector<std::string> k;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        k.push_back(it.key());
    return k;
}

QStringList Row(std::initializer_list<std::pair<int, const char*>> cells)
{
    QStringList row;
    for (int id = 0; id < kColumnCount; ++id)
        row << QString();
    for (const auto& [id, text] : cells)
        row[id] = U(text);
    return row;
}

std::vector<PrintColumn> Columns(const std::vector<int>& order, const std::map<int, const char*>& titles = {})
{
    std::vector<PrintColumn> cols;
    for (int id : order) {
        auto it = titles.find(id);
        cols.push_back({ id, it != titles.end() ? U(it->second) : DefaultColumnTitle(id) });
    }
    return cols;
}

TEST(PrintData, CaptionsBecomeKeys)
{
    const struct
    {
        const char* caption;
        const char* key;
    } cases[] = {
        { "单据编号", "单据编号" },
        { "  电话：", "电话" },
        { "电话 ： ", "电话" },
        { "备注:", "备注" },
        { "备注 : ", "备注" },
        { "颜色：：", "颜色：" }, // only the first full-width colon goes
        { "型：号", "型号" },
        { "a:b:", "a:b" },
        { "x::", "x:" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelKey(U(c.caption)), U(c.key)) << c.caption;
}

TEST(PrintData, MembersFollowTheVisualOrderWithHiddenColumnsAndOnlyRowsWithCodeOrName)
{
    PrintDataInput in;
    in.header = { { U("单据编号"), U(" XS-1 ") }, { U("制单人："), U("张三") } };
    // The user moved the name before the code and the first custom column (hidden in the grid) to the front.
    in.columns = Columns({ ColExt1, ColSeq, ColName, ColCode, ColSpec, ColUnit, ColQty, ColPrice, ColAmount, ColRemark,
                             ColExt1 + 1, ColExt1 + 2, ColExt1 + 3, ColExt1 + 4 },
        { { ColExt1, "颜色" }, { ColExt1 + 1, "  " } });
    in.rows = {
        Row({ { ColSeq, "1" }, { ColCode, " A001 " }, { ColName, "螺栓" }, { ColQty, "3" }, { ColExt1, "红" } }),
        Row({ { ColSeq, "2" } }), // empty
        Row({ { ColSeq, "3" }, { ColName, "纸箱" }, { ColQty, "10" }, { ColPrice, "1.50" }, { ColAmount, "15.00" } }),
        Row({ { ColSeq, "4" }, { ColRemark, "只有备注" }, { ColQty, "0" } }),
        Row({ { ColSeq, "5" }, { ColCode, "B002" } }),
        Row({ { ColSeq, "6" }, { ColCode, "   " }, { ColName, "\t" }, { ColQty, "2" } }),
    };
    const Json d = BuildPrintData(in);
    ASSERT_EQ(Keys(d), (std::vector<std::string> { "main", "sub" }));
    EXPECT_EQ(d["main"], Json::parse(R"({"单据编号":"XS-1","制单人":"张三"})"));

    const Json& sub = d["sub"];
    ASSERT_EQ(sub.size(), 3u);
    const std::vector<std::string> order { "颜色", "序号", "商品名称", "商品编码", "规格", "单位", "数量", "单价",
        "金额", "备注", "自定义3", "自定义4", "自定义5" };
    for (const auto& row : sub) {
        EXPECT_EQ(Keys(row), order) << "column with a blank title left out";
        for (const auto& v : row)
            EXPECT_TRUE(v.is_string());
    }
    EXPECT_EQ(sub[0]["商品编码"], "A001");
    EXPECT_EQ(sub[0]["颜色"], "红");
    EXPECT_EQ(sub[1]["序号"], "3") << "the row number as the grid shows it";
    EXPECT_EQ(sub[1]["金额"], "15.00");
    EXPECT_EQ(sub[2]["商品编码"], "B002");
    EXPECT_EQ(sub[2]["商品名称"], "");
}

TEST(PrintData, ARepeatedTitleGetsANumberAndNoValueIsLost)
{
    PrintDataInput in;
    in.header = { { U("电话"), U("021-1") }, { U("本单合计"), U("9.00") }, { U("电话"), U("138") },
        { U("本单合计"), U("x") }, { U("电话2"), U("y") }, { U("电话："), U("z") } };
    // Custom columns titled like the bill's own columns, one of them moved before the quantity, and two
    // custom columns sharing a title.
    in.columns = Columns({ ColSeq, ColCode, ColName, ColExt1, ColQty, ColExt1 + 1, ColExt1 + 2 },
        { { ColExt1, "数量" }, { ColExt1 + 1, "批号" }, { ColExt1 + 2, "批号" } });
    in.rows = { Row(
        { { ColCode, "A" }, { ColQty, "5" }, { ColExt1, "custom" }, { ColExt1 + 1, "L1" }, { ColExt1 + 2, "L2" } }) };
    const Json d = BuildPrintData(in);
    EXPECT_EQ(
        Keys(d["main"]), (std::vector<std::string> { "电话", "本单合计", "电话2", "本单合计2", "电话22", "电话3" }));
    EXPECT_EQ(d["main"]["电话"], "021-1");
    EXPECT_EQ(d["main"]["电话2"], "138");
    EXPECT_EQ(d["main"]["电话22"], "y");
    EXPECT_EQ(d["main"]["电话3"], "z");
    const Json& row = d["sub"][0];
    EXPECT_EQ(
        Keys(row), (std::vector<std::string> { "序号", "商品编码", "商品名称", "数量2", "数量", "批号", "批号2" }));
    EXPECT_EQ(row["数量"], "5") << "the bill's own quantity keeps its key wherever the custom column stands";
    EXPECT_EQ(row["数量2"], "custom");
    EXPECT_EQ(row["批号"], "L1");
    EXPECT_EQ(row["批号2"], "L2");
}

} // namespace
