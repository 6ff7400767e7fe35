// Import of a sheet into rows (header pairing, trimming, "__row", empty rows) and the goods and company
// imports against a scripted server: header lists with the custom fields, the right asked first, the limit
// of 100 rows, the confirmation, the request lines, the reply texts, one import at a time per page, and a
// reply to a page that is gone.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/spreadsheet.h"
#include "app/spreadsheet_formats.h"
#include "modules/catalog/u_import.h"
#include "support/fakeapi.h"
#include "support/testdirs.h"

namespace {

using qv::Json;
using qvt::Ok;

// Converts the UTF-8 literals, which hold Chinese headers and messages, into QString.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Sets cells one at a time. Shorter rows leave trailing cells unset, and an empty QStringList
// leaves its whole row unset.
qv::SheetData Sheet(const std::vector<QStringList>& rows)
{
    qv::SheetData s;
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < rows[size_t(r)].size(); ++c)
            s.set(r, c, rows[size_t(r)][c]);
    return s;
}

TEST(SheetImportRows, HeaderPairing)
{
    // Lines "noequals" and "=empty" form no usable pair. "a=b=c" splits at the first "=", so
    // header "a" maps to "b=c".
    const QStringList mapping { U("名称=name"), U("商品名称=name"), U(" Code = code "), "noequals", "=empty", "a=b=c" };
    struct Case
    {
        QString header;
        const char* member;
    };
    // Headers are trimmed and matched without regard to case, so " Code " also serves "CODE".
    // Blank and unmapped headers give an empty member.
    const Case cases[] = {
        { U(" 商品名称 "), "name" },
        { U("名称"), "name" },
        { "CODE", "code" },
        { "code", "code" },
        { "a", "b=c" },
        { "noequals", "" },
        { "", "" },
        { "   ", "" },
        { U("规格"), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::MapImportHeader(mapping, c.header), QString(c.member)) << c.header.toStdString();
    // An empty mapping maps nothing.
    EXPECT_EQ(qv::MapImportHeader({}, U("名称")), QString());
}

TEST(SheetImportRows, RowsTrimmedNumberedAndEmptyOnesDropped)
{
    const QStringList mapping { U("商品名称=name"), U("名称=name"), U("进价=cost_price"), "code=code" };
    // Rows are numbered from 1, with the header as row 1. The later "名称" column overwrites name
    // for row 2 but keeps its first key position. Rows 3 to 6 are dropped because no mapped cell
    // holds text, and row 6 is dropped even though an unmapped cell is filled. Values are trimmed
    // and stay text, so " 12.50 " becomes "12.50".
    const qv::SheetData sheet = Sheet({
        { U(" 商品名称 "), U("进价"), U("无关"), "CODE", U("名称") },
        { U("苹果"), U(" 12.50 "), "x", "g1", "" }, // the later "名称" column wins, empty as it is
        { "  ", "", "", " ", "" }, // blanks only
        { "", "", "", "", "" },
        {}, // row 5 empty
        { "", "", U("只有无关列"), "", "" },
        { U("梨"), "", "", "", U("梨子") },
    });
    EXPECT_EQ(qv::DumpJson(qv::SheetRowsToJson(sheet, mapping)),
        R"([{"name":"","cost_price":"12.50","code":"g1","__row":2},{"name":"梨子","cost_price":"","code":"","__row":7}])");
    // A header nobody maps gives nothing.
    EXPECT_TRUE(qv::SheetRowsToJson(sheet, { U("规格=spec") }).empty());
}

TEST(SheetImportRows, HeaderListsOfGoodsAndCompanies)
{
    // Five visible fields titled 自定义1 to 自定义5.
    TExtFieldCfgArr fields;
    for (int i = 0; i < 5; ++i)
        fields[size_t(i)] = { true, U("自定义") + QString::number(i + 1) };
    // The fixed part has two or three header spellings per member.
    const QStringList fixed { U("编码=code"), U("商品编码=code"), U("名称=name"), U("商品名称=name"), U("规格=spec"),
        U("规格型号=spec"), U("单位=unit"), U("分类=category"), U("类别=category"), U("条码=barcode"),
        U("条形码=barcode"), U("进价=cost_price"), U("进货价=cost_price"), U("成本价=cost_price"), U("售价=sale_price"),
        U("销售价=sale_price"), U("零售价=sale_price"), U("备注=remark"), U("说明=remark") };
    // The custom lines follow the fixed ones as "title=extN".
    EXPECT_EQ(TSheetImport::GoodsHeaderLines(fields),
        fixed
            + QStringList(
                { U("自定义1=ext1"), U("自定义2=ext2"), U("自定义3=ext3"), U("自定义4=ext4"), U("自定义5=ext5") }));

    // Hidden fields count; blank titles and titles holding "=" add nothing; a title like a fixed header never
    // gets the column, since the fixed line comes first.
    fields = { TExtFieldCfg { false, U(" 颜色 ") }, TExtFieldCfg { true, "   " }, TExtFieldCfg { true, U("名称") },
        TExtFieldCfg { true, "" }, TExtFieldCfg { true, "a=b" } };
    // Traced through the fields: ext1's padded title is trimmed, ext2's blank title, ext4's empty
    // title and ext5's title holding "=" are left out, and ext3's "名称" gets a line.
    const QStringList lines = TSheetImport::GoodsHeaderLines(fields);
    EXPECT_EQ(lines, fixed + QStringList({ U("颜色=ext1"), U("名称=ext3") }));
    // The lookup takes the first matching line, which here is the fixed one.
    EXPECT_EQ(qv::MapImportHeader(lines, U("名称")), QString("name"));

    // Company headers take no custom fields.
    EXPECT_EQ(TSheetImport::CompanyHeaderLines(),
        (QStringList { U("名称=name"), U("单位名称=name"), U("往来单位=name"), U("往来单位名称=name"),
            U("联系人=contact"), U("联络人=contact"), U("电话=phone"), U("联系电话=phone"), U("手机=phone"),
            U("手机号=phone"), U("地址=address"), U("单位地址=address"), U("备注=remark"), U("说明=remark") }));
}

TEST(SheetImportRows, SummaryTexts)
{
    // fails(n) makes n failure entries for sheet rows 2 onward, each with its message.
    auto fails = [](int n) {
        Json a = Json::array();
        for (int i = 0; i < n; ++i)
            a.push_back(Json { { "row", i + 2 }, { "msg", "第" + std::to_string(i + 2) + "行：商品名称不能为空" } });
        return a;
    };
    // The first 20 failure lines, each after a newline, as the summary lists them.
    QString lines20;
    for (int i = 0; i < 20; ++i)
        lines20 += "\n" + U("第") + QString::number(i + 2) + U("行：商品名称不能为空");
    struct Case
    {
        TSheetImport::Kind kind;
        Json data;
        QString text;
    };
    // Goods summaries say "重复跳过" and company summaries say "同名跳过". The text "3.5" and the text "x"
    // count as 0, and an array in place of an object gives zeros. Twenty-five entries plus
    // fail_more 5 make 30 failures: 20 lines are listed and then "...". Exactly 20 entries list
    // all 20 with no "...". In the last case, entries without a msg, including the bare 5, give
    // empty lines, and fail_more 10 raises the count to 13 without adding "...".
    const Case cases[] = {
        { TSheetImport::Goods, Json { { "ok", 3 }, { "skip", 1 } }, U("导入完成：新增 3 条，重复跳过 1 条") },
        { TSheetImport::Companies, Json { { "ok", "2" }, { "skip", 0 }, { "fail", Json::array() } },
            U("导入完成：新增 2 条，同名跳过 0 条") },
        { TSheetImport::Goods, Json { { "ok", "3.5" }, { "skip", "x" } }, U("导入完成：新增 0 条，重复跳过 0 条") },
        { TSheetImport::Goods, Json::array(), U("导入完成：新增 0 条，重复跳过 0 条") },
        { TSheetImport::Goods, Json { { "ok", 1 }, { "skip", 0 }, { "fail", fails(25) }, { "fail_more", 5 } },
            U("导入完成：新增 1 条，重复跳过 0 条，失败 30 条：") + lines20 + "\n..." },
        { TSheetImport::Goods, Json { { "ok", 1 }, { "skip", 0 }, { "fail", fails(20) } },
            U("导入完成：新增 1 条，重复跳过 0 条，失败 20 条：") + lines20 },
        { TSheetImport::Companies,
            Json { { "ok", 0 }, { "skip", 2 }, { "fail", Json::array({ Json { { "msg", "a" } }, Json::object(), 5 }) },
                { "fail_more", 10 } },
            U("导入完成：新增 0 条，同名跳过 2 条，失败 13 条：\na\n\n") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSheetImport::SummaryText(c.kind, c.data), c.text) << qv::DumpJson(c.data);
}

class SheetImportFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook stands in for the file dialog: it records each title and returns chosen, and an
        // empty chosen acts as a cancel.
        qv::SetSheetDialogHook([this](const qv::SheetDialogRequest& req) {
            dialogs << req.title;
            return chosen;
        });
        for (int i = 0; i < 5; ++i)
            fields[size_t(i)] = { i != 2, U("自定义") + QString::number(i + 1) };
        page = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        page.reset();
        qv::SetSheetDialogHook(nullptr);
    }

    // A goods sheet of `n` data rows, with an empty row after the first, and a column nobody maps.
    QString GoodsSheet(int n)
    {
        // Four headers map to name, barcode, ext3 and cost_price; "无关列" maps to nothing.
        qv::SheetTable t { { U("商品名称"), U("条形码"), U("自定义3"), U("进价"), U("无关列") } };
        for (int i = 0; i < n; ++i) {
            t.push_back({ U("商品") + QString::number(i), "690" + QString::number(i), U("红"), "1.5", "x" });
            // This row is sheet row 3 and has text only in the unmapped column, so it is dropped,
            // and the data rows after it are numbered 4, 5 and so on.
            if (i == 0)
                t.push_back({ "", "", "", "", "ignored" });
        }
        // A file per row count, so each size is written separately.
        const QString path = dir.file(QString("goods%1.xlsx").arg(n));
        QString error;
        EXPECT_TRUE(qv::WriteSheetFile(path, "t", t, &error)) << error.toStdString();
        return path;
    }
    void RunGoods()
    {
        // The same batch is sent again and again, so each run starts with the guard cleared.
        xhttp::ResetDuplicateGuard();
        ImportGoodsFromExcel(page.get(), fields, [this] { ++reloads; });
    }
    bool AwaitMessages(int n)
    {
        // Waits until at least n messages exist and no worker is still running.
        return qvt::WaitFor([&] { return session.messages.size() >= n && xhttp::ActiveWorkers() == 0; });
    }

    qvt::FakeApi api;
    qvt::FakeSession session { api.url() };
    qvt::TempDir dir;
    TExtFieldCfgArr fields;
    std::unique_ptr<QWidget> page;
    QStringList dialogs;
    QString chosen;
    int reloads = 0;
};

TEST_F(SheetImportFlow, LimitConfirmationRequestAndSummary)
{
    api.on("Xgoods.batchSave", [](const qvt::ApiRequest&) {
        // The server's "导入完成" is not shown; the summary built from data takes its place.
        return Ok(Json { { "ok", 3 }, { "skip", 1 } }, "导入完成");
    });

    // Cancelled dialog: nothing at all.
    RunGoods();
    // A cancelled dialog shows no message and asks no question.
    EXPECT_EQ(dialogs, QStringList { U("请选择要导入的商品Excel表格") });
    EXPECT_TRUE(session.messages.isEmpty());

    chosen = GoodsSheet(101);
    RunGoods();
    // 101 rows are refused before any question is asked.
    EXPECT_EQ(session.messages, QStringList { U("单次最多导入 100 条，当前共 101 条，请分批导入。") });
    EXPECT_TRUE(session.questions.isEmpty());

    chosen = GoodsSheet(100);
    session.answer = false;
    // 100 rows reach the question, so the limit is inclusive. The "no" answer sends nothing and
    // adds no message.
    RunGoods();
    EXPECT_EQ(session.questions, QStringList { U("共读取 100 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)") });
    EXPECT_EQ(api.count("Xgoods.batchSave"), 0u);
    EXPECT_EQ(session.messages.size(), 1);

    // The scripted server takes small bodies only: three rows go (the real server takes 100, see the
    // end-to-end test).
    chosen = GoodsSheet(3);
    session.answer = true;
    RunGoods();
    ASSERT_TRUE(AwaitMessages(2));
    EXPECT_EQ(session.questions.last(), U("共读取 3 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)"));
    EXPECT_EQ(session.messages.last(), U("导入完成：新增 3 条，重复跳过 1 条"));
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(api.count("Xgoods.batchSave"), 1u);
    const qvt::ApiRequest req = api.requests("Xgoods.batchSave")[0];
    // The rows travel as one JSON text in "items", ahead of the signing fields.
    EXPECT_EQ(req.names(), (std::vector<std::string> { "s", "items", "token", "t", "r", "sign" }));
    Json items;
    ASSERT_TRUE(qv::ParseJson(req.value("items"), items));
    ASSERT_EQ(items.size(), 3u);
    // The hidden third custom field still takes its column; the empty row is skipped but keeps its number.
    EXPECT_EQ(qv::DumpJson(items[0]), R"({"name":"商品0","barcode":"6900","ext3":"红","cost_price":"1.5","__row":2})");
    // Row 3 was the empty one, so the numbering skips from 2 to 4.
    EXPECT_EQ(qv::JsonStr(items[1], "__row"), "4");
    EXPECT_EQ(qv::JsonStr(items[2], "__row"), "5");
}

TEST_F(SheetImportFlow, RepliesAndTheirReload)
{
    chosen = GoodsSheet(2);
    struct Case
    {
        std::string reply;
        QString message;
        bool reload;
    };
    // A failure shows the server's message and does not reload. ret 403 with an empty msg falls
    // back to "导入失败". ret given as the text "200" counts as success and shows its msg. A success
    // with null data and an empty msg shows an empty message but still reloads. Data with a fail
    // list gives a summary with one failure line.
    const Case cases[] = {
        { qvt::Fail("服务器忙"), U("服务器忙"), false },
        { R"({"ret":403,"msg":""})", U("导入失败"), false },
        { R"({"ret":"200","msg":"已导入"})", U("已导入"), true },
        { R"({"ret":200,"data":null,"msg":""})", "", true },
        { Ok(Json { { "ok", 2 }, { "skip", 0 }, { "fail", Json::array({ Json { { "msg", "第3行：进价无效" } } }) },
              { "fail_more", 0 } }),
            U("导入完成：新增 2 条，重复跳过 0 条，失败 1 条：\n第3行：进价无效"), true },
    };
    for (const Case& c : cases) {
        api.reply("Xgoods.batchSave", c.reply);
        const int before = reloads;
        const int n = int(session.messages.size());
        RunGoods();
        // Each case is expected to add exactly one message.
        ASSERT_TRUE(AwaitMessages(n + 1)) << c.reply;
        EXPECT_EQ(session.messages.last(), c.message) << c.reply;
        EXPECT_EQ(reloads - before, c.reload ? 1 : 0) << c.reply;
    }
}

TEST_F(SheetImportFlow, OneImportAtATimeAndNoReplyToAPageGone)
{
    chosen = GoodsSheet(1);
    api.reply("Xjcom.batchSave", Ok(Json { { "ok", 0 }, { "skip", 1 } }));
    api.hold("Xjcom.batchSave");
    // The goods sheet has no company header, so this run reports no data and asks nothing.
    ImportCompaniesFromExcel(page.get(), [this] { ++reloads; });
    EXPECT_EQ(dialogs.last(), U("请选择要导入的往来单位Excel表格"));
    // The sheet has no company column.
    EXPECT_EQ(session.messages, QStringList { U("表格中没有可导入的数据") });

    // "往来单位名称" maps to name and "手机号" to phone.
    qv::SheetTable t { { U("往来单位名称"), U("手机号") }, { U("华东商贸"), "138" } };
    chosen = dir.file("units.xlsx");
    ASSERT_TRUE(qv::WriteSheetFile(chosen, "t", t));
    ImportCompaniesFromExcel(page.get(), [this] { ++reloads; });
    EXPECT_EQ(session.questions.last(), U("共读取 1 行数据，确定导入吗？(名称重复的将自动跳过)"));
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // Of finds the import attached to the page, which reports busy while its request is held.
    ASSERT_TRUE(TSheetImport::Of(page.get()) && TSheetImport::Of(page.get())->busy());
    const int shown = int(dialogs.size());
    // The refused call adds no message either, so the count after the release is 2.
    ImportCompaniesFromExcel(page.get(), [this] { ++reloads; });
    EXPECT_EQ(dialogs.size(), shown); // refused before the dialog
    EXPECT_EQ(api.count("Xjcom.batchSave"), 1u);

    api.release(0);
    ASSERT_TRUE(AwaitMessages(2));
    EXPECT_EQ(session.messages.last(), U("导入完成：新增 0 条，同名跳过 1 条"));
    EXPECT_EQ(reloads, 1);
    // Busy clears once the reply is handled, so the page can import again.
    EXPECT_FALSE(TSheetImport::Of(page.get())->busy());
    Json items;
    ASSERT_TRUE(qv::ParseJson(api.requests("Xjcom.batchSave")[0].value("items"), items));
    EXPECT_EQ(qv::DumpJson(items), R"([{"name":"华东商贸","phone":"138","__row":2}])");

    // The page goes while its import is in flight: the reply reaches nobody.
    xhttp::ResetDuplicateGuard();
    // This run asks its question and sends the same sheet again; the request is held.
    ImportCompaniesFromExcel(page.get(), [this] { ++reloads; });
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    page.reset();
    // The reply arrives after the page is gone: it shows no message and calls no reload.
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(session.messages.size(), 2);
    EXPECT_EQ(reloads, 1);
}

TEST(SheetImportRights, NoAddRightNoDialog)
{
    qvt::FakeApi api;
    // Role "0" with view and edit rights but no add right.
    qvt::FakeSession session(api.url(), { "0" }, { "jc:view", "jc:edit" });
    int dialogs = 0;
    qv::SetSheetDialogHook([&](const qv::SheetDialogRequest&) {
        ++dialogs;
        return QString();
    });
    QWidget page;
    // Both imports check the add right before the dialog, and each gives the no-rights message.
    ImportGoodsFromExcel(&page, TExtFieldCfgArr {}, [] {});
    ImportCompaniesFromExcel(&page, [] {});
    qv::SetSheetDialogHook(nullptr);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(session.messages, QStringList(2, U("无权限操作，请联系账本管理员")));
}

TEST(SheetImportDialog, ReadFailuresAndEmptySheets)
{
    qvt::FakeApi api;
    qvt::FakeSession session(api.url());
    qvt::TempDir dir;
    QString chosen;
    QStringList titles;
    // The hook also checks the dialog is for opening a file, with the Excel filter.
    qv::SetSheetDialogHook([&](const qv::SheetDialogRequest& req) {
        titles << req.title;
        EXPECT_FALSE(req.save);
        EXPECT_EQ(req.filter, U("Excel文件 (*.xlsx *.xls)"));
        return chosen;
    });
    const QStringList mapping { U("名称=name") };

    // An empty title falls back to the general title shown below. A cancel returns false with no
    // message.
    EXPECT_FALSE(ImportExcelSheet(nullptr, "", mapping));
    EXPECT_EQ(titles, QStringList { U("请选择要导入的Excel表格") });
    EXPECT_TRUE(session.messages.isEmpty());

    chosen = dir.file("a.txt");
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    // Text that is not a spreadsheet gives the read-failure prefix followed by the reader's own
    // message.
    EXPECT_FALSE(ImportExcelSheet(nullptr, "t", mapping));
    EXPECT_EQ(session.messages.last(), U("读取Excel表格失败：") + qv::sheetio::MsgNotSpreadsheet());

    struct Case
    {
        const char* name;
        qv::SheetTable table;
    };
    // No rows, a header alone, and rows with no mapped cell filled all end in the same no-data
    // message.
    const Case empties[] = {
        { "nothing", {} },
        { "header only", { { U("名称") } } },
        { "no mapped cell filled", { { U("名称"), U("其他") }, { "", "x" }, { "  ", "y" } } },
    };
    for (const Case& c : empties) {
        chosen = dir.file(QString("%1.xls").arg(c.name));
        ASSERT_TRUE(qv::WriteSheetFile(chosen, "t", c.table));
        EXPECT_FALSE(ImportExcelSheet(nullptr, "t", mapping)) << c.name;
        EXPECT_EQ(session.messages.last(), U("表格中没有可导入的数据")) << c.name;
    }
    qv::SetSheetDialogHook(nullptr);
}

} // namespace
