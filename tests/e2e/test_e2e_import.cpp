// Spreadsheet imports against the real server, chosen from the pages' "更多" menus as a user does: a goods
// sheet read into the goods page's import (the header variants, the custom fields by their titles, a hidden
// one too), added, skipped and refused rows in the summary, the page back on page 1; a company sheet of
// exactly 100 rows sent whole and one of 101 refused; sheets whose text formulas were saved with numbers
// refused; and a list exported from its menu read back by the import.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "app/spreadsheet.h"
#include "client/test_list_fake.h"
#include "client/test_menu_click.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_company.h"
#include "modules/catalog/u_goods.h"
#include "support/testserver.h"

namespace {

using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class E2EImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        qv::SetSheetDialogHook([this](const qv::SheetDialogRequest&) { return chosen; });
    }
    void TearDown() override
    {
        qv::SetSheetDialogHook(nullptr);
        session.reset();
    }
    QString Write(const QString& name, const qv::SheetTable& table)
    {
        const QString path = dir.file(name);
        QString error;
        EXPECT_TRUE(qv::WriteSheetFile(path, "t", table, &error)) << error.toStdString();
        return path;
    }
    // Shows `page` and waits for its first list.
    void Show(TPagedListPage& page)
    {
        loaded = std::make_unique<QSignalSpy>(page.list(), &TPagedList::loaded);
        page.resize(1232, 780);
        page.show();
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
    }
    // Chooses the page's import item and waits for its message and the list it reloads.
    bool Import(TPagedListPage& page)
    {
        const int before = int(loaded->count());
        const int messages = int(session->messages.size());
        xhttp::ResetDuplicateGuard();
        ChooseImport(page);
        return qvt::WaitFor([&] {
            return session->messages.size() > messages && loaded->count() > before && xhttp::ActiveWorkers() == 0;
        });
    }

    static void ChooseImport(TPagedListPage& page)
    {
        qvt::ChooseMenuItem(page.MybtnPoP1, page.btn_more, U("从Excel导入数据"));
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<QSignalSpy> loaded;
    qvt::TempDir dir;
    QString chosen;
};

TEST_F(E2EImport, GoodsSheetThroughTheGoodsPage)
{
    // Line custom fields: the first titled "颜色", the third hidden under its default title.
    Json item = Json::array();
    for (int i = 0; i < 5; ++i)
        item.push_back(Json { { "visible", i == 2 ? 0 : 1 }, { "title", i == 0 ? "颜色" : "" } });
    Json order = Json::array(), width = Json::array();
    for (int i = 0; i < 14; ++i) {
        order.push_back(i);
        width.push_back(0);
    }
    ASSERT_EQ(client
                  ->call("Xbill.fieldSave",
                      { "header=" + qv::DumpJson(item), "item=" + qv::DumpJson(item),
                          "item_order=" + qv::DumpJson(order), "item_width=" + qv::DumpJson(width), "code_visible=1" },
                      token)
                  .ret(),
        "200");
    for (int i = 0; i < 41; ++i)
        ASSERT_EQ(client
                      ->call("Xgoods.save",
                          { "id=0", "code=G" + std::to_string(100 + i), "name=旧货" + std::to_string(i) }, token)
                      .ret(),
            "200");

    Tf_goods page;
    Show(page);
    ASSERT_TRUE(qvt::WaitFor([&] { return page.ItemFields()[0].Title == U("颜色"); }));
    page.btn_nextClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return page.lab_page->text() == "2/2" && xhttp::ActiveWorkers() == 0; }));

    chosen = Write("goods.xls",
        { { U("商品编码"), U(" 名称 "), U("规格型号"), U("单位"), U("类别"), U("条形码"), U("进货价"), U("零售价"),
              U("说明"), U("颜色"), U("自定义3"), U("无关") },
            { "", U("苹果"), U("大"), U("个"), U("水果"), "690", "12.5", "15", U("脆"), U("红"), U("甲"), "x" }, {},
            { "g100", U("新名") }, { "", U("苹果"), U("大") }, { "", "", U("小") },
            { "", U("梨"), "", "", "", "", "abc" } });
    ASSERT_TRUE(Import(page));
    EXPECT_EQ(session->questions.last(), U("共读取 5 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)"));
    EXPECT_EQ(session->messages.last(),
        U("导入完成：新增 1 条，重复跳过 2 条，失败 2 条：\n第6行：商品名称不能为空\n第7行：进价无效"));
    EXPECT_EQ(
        server.query("SELECT code, name, spec, unit, category, barcode, cost_price, sale_price, remark, ext1, ext3"
                     " FROM goods WHERE name = '苹果'"),
        (std::vector<std::vector<std::string>> {
            { "SP000001", "苹果", "大", "个", "水果", "690", "12.5", "15.0", "脆", "红", "甲" } }));
    EXPECT_EQ(server.queryValue("SELECT name FROM goods WHERE code = 'G100'"), "旧货0");
    // Back on page 1, with the new total.
    EXPECT_EQ(page.lab_page->text(), "1/2");
    EXPECT_EQ(page.lab_total->text(), U("共 42 条商品"));
}

// A sheet LibreOffice saved as .xls: the 售价 column is computed by formulas and a name by a text formula;
// their saved results are what is imported. The two rows whose remark is longer than the server takes come
// back refused, named by their rows.
TEST_F(E2EImport, FormulaResultsOfASheetMadeElsewhereAreImported)
{
    Tf_goods page;
    Show(page);
    chosen = QString(QV_TEST_DATA_DIR) + "/sheets/lo_goods.xls";
    ASSERT_TRUE(Import(page));
    EXPECT_EQ(session->questions.last(), U("共读取 4 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)"));
    EXPECT_EQ(session->messages.last(),
        U("导入完成：新增 2 条，重复跳过 0 条，失败 2 条：\n第3行：备注不能超过255个字\n第4行：备注不能超过255个字"));
    EXPECT_EQ(server.query("SELECT code, name, cost_price, sale_price, remark FROM goods ORDER BY code"),
        (std::vector<std::vector<std::string>> {
            { "A001", "苹果", "10.0", "15.0", "短备注" }, { "A004", "苹果汁", "3.0", "5.0", "" } }));
    EXPECT_EQ(page.lab_total->text(), U("共 2 条商品"));
}

// Sheets LibreOffice saved as .xls from .ods, where each text formula's result is stored as the number 0:
// the import refuses the sheet at the first such cell, and no record named "0" is made.
TEST_F(E2EImport, TextFormulasSavedAsNumbersAreRefusedNotImportedAsZero)
{
    struct Case
    {
        const char* file;
        bool goods;
        const char* place;
    };
    const Case cases[] = {
        { "lo_ods_goods.xls", true, "第3行B列" },
        { "lo_ods_companies.xls", false, "第3行A列" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<TPagedListPage> page;
        if (c.goods)
            page = std::make_unique<Tf_goods>();
        else
            page = std::make_unique<Tf_company>();
        Show(*page);
        chosen = QString(QV_TEST_DATA_DIR) + "/sheets/" + c.file;
        session->messages.clear();
        session->questions.clear();
        ChooseImport(*page);
        EXPECT_EQ(session->messages,
            QStringList { U("读取Excel表格失败：") + U(c.place)
                + U("是没有保存计算结果的公式，请用Excel或WPS打开并保存后再导入，或把公式换成数值") });
        EXPECT_TRUE(session->questions.isEmpty());
    }
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM goods"), "0");
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM companies"), "0");
}

TEST_F(E2EImport, HundredCompanyRowsGoInOneRequestAndMoreAreRefused)
{
    ASSERT_EQ(client->call("Xjcom.save", { "id=0", "name=单位7" }, token).ret(), "200");
    Tf_company page;
    Show(page);

    qv::SheetTable table { { U("往来单位名称"), U("联系人"), U("手机号"), U("单位地址") } };
    for (int i = 0; i < 101; ++i)
        table.push_back({ U("单位") + QString::number(i), U("张三"), "138" + QString::number(i), U("上海") });
    chosen = Write("units101.xlsx", table);
    ChooseImport(page);
    EXPECT_EQ(session->messages.last(), U("单次最多导入 100 条，当前共 101 条，请分批导入。"));
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM companies"), "1");

    table.removeLast();
    chosen = Write("units100.xlsx", table);
    ASSERT_TRUE(Import(page));
    EXPECT_EQ(session->questions.last(), U("共读取 100 行数据，确定导入吗？(名称重复的将自动跳过)"));
    EXPECT_EQ(session->messages.last(), U("导入完成：新增 99 条，同名跳过 1 条"));
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM companies"), "100");
    EXPECT_EQ(
        server.queryValue("SELECT contact || phone || address FROM companies WHERE name = '单位42'"), "张三13842上海");
    EXPECT_EQ(page.lab_total->text(), U("共 100 个单位"));
}

TEST_F(E2EImport, AnExportedListReadsBackThroughTheImport)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            client
                ->call("Xjcom.save", { "id=0", "name=单位" + std::to_string(i), "phone=13" + std::to_string(i) }, token)
                .ret(),
            "200");
    Tf_company page;
    Show(page);
    // The export writes the grid's captions ("名称", "电话"...), which the company header list knows.
    chosen = dir.file("export.xls");
    qvt::ChooseMenuItem(page.MybtnPoP1, page.btn_more, U("导出为Excel文件"));
    ASSERT_TRUE(QFile::exists(chosen));
    ASSERT_EQ(server.queryValue("SELECT COUNT(*) FROM companies"), "3");
    server.exec("DELETE FROM companies WHERE name = '单位1'");
    ASSERT_TRUE(Import(page));
    EXPECT_EQ(session->messages.last(), U("导入完成：新增 1 条，同名跳过 2 条"));
    EXPECT_EQ(server.queryValue("SELECT phone FROM companies WHERE name = '单位1'"), "131");
}

} // namespace
