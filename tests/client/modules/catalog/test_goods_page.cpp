// The goods page against a scripted server: what a showing sends (the page of 40 and the field settings),
// the purchase-in switch and its setting, prices as shown, the custom-field columns after the field
// settings (only the latest answer counts), opening the editor with the rights for a new or the current
// record and reloading the same page after a save, and delete with its confirmation, held until its reply.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "app/inifile.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_goods.h"
#include "client/test_list_fake.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Converts the UTF-8 literals of this file, which hold the page's Chinese titles and messages,
// into QString so they compare equal to widget texts.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Builds one row as the Xgoods.page handler returns it. The id feeds both code and name, so
// Goods(7) is named "螺丝7", the name the delete question quotes. cost and sale are Json so a test
// can pass a number, text or null to probe price formatting.
Json Goods(int id, const Json& cost = 12.5, const Json& sale = "20")
{
    return Json { { "id", id }, { "code", "G" + std::to_string(id) }, { "name", "螺丝" + std::to_string(id) },
        { "spec", "M3" }, { "unit", "个" }, { "category", "五金" }, { "barcode", "690" }, { "cost_price", cost },
        { "sale_price", sale }, { "remark", "" }, { "ext1", "红" }, { "ext2", "" }, { "ext3", "" }, { "ext4", "" },
        { "ext5", "" }, { "status", 1 } };
}

// Builds one element of the field-settings "item" array. A null argument leaves its key out
// altogether, so a test can tell a missing "visible" or "title" from one that is present but empty
// or blank.
Json Item(const Json& visible, const Json& title)
{
    Json e = Json::object();
    if (!visible.is_null())
        e["visible"] = visible;
    if (!title.is_null())
        e["title"] = title;
    return e;
}

// Replaces the modal editor with a recorder, so add, edit and double-click can be driven without a
// dialog.
class TestGoods : public Tf_goods
{
public:
    using Tf_goods::Tf_goods;
    // One copy per opening, in call order, so a test indexes it by how many openings came before.
    std::vector<Json> opened; // null for a new record
    // The field settings the page held at each opening, read through ItemFields, so a test can
    // compare what the editor gets with what the grid shows.
    std::vector<TExtFieldCfgArr> fieldsGiven;
    // The fake editor's answer: true acts as a saved record, after which the tests expect the
    // current page to reload, and false acts as a cancel.
    bool saves = true;

protected:
    bool ExecGoodsEditor(const Json* item) override
    {
        opened.push_back(item ? *item : Json());
        fieldsGiven.push_back(ItemFields());
        return saves;
    }
};

class GoodsPage : public ::testing::Test
{
protected:
    // PerPage is set to 20 so that the later check for a perpage of 40 shows the page ignores this
    // setting.
    void SetUp() override
    {
        sysmain()->PerPage = "20";
        sysmain()->PriceDec = 2;
        // The handler captures this and reads items and total on each call, so a test can change
        // them between loads.
        api.on("Xgoods.page", [this](const Request&) { return Ok(Json { { "items", items }, { "total", total } }); });
        api.on("Xbill.fieldGet", [this](const Request&) { return fieldReply; });
        // The message of this fixed reply is the text a successful delete is expected to show.
        api.reply("Xgoods.del", Ok(Json::object(), "删除成功"));
    }
    // PriceDec is a shared setting that the price test raises to 4; restoring it keeps later tests
    // at two decimals.
    void TearDown() override { sysmain()->PriceDec = 2; }

    // The spy is made before show() so the first load is counted. The wait needs exactly one load,
    // exactly one field-settings request and no HTTP worker still running.
    std::unique_ptr<TestGoods> Show()
    {
        auto p = std::make_unique<TestGoods>();
        loaded = std::make_unique<QSignalSpy>(p->list(), &TPagedList::loaded);
        p->show();
        EXPECT_TRUE(qvt::WaitFor(
            [&] { return loaded->count() == 1 && api.count("Xbill.fieldGet") == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    // Needs loaded from Show. It returns false on a timeout, so callers wrap it in ASSERT_TRUE.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Pages() const { return api.requests("Xgoods.page"); }
    // Reads the grid's formatted text, unlike list()->rows(), which keeps the server's values.
    QString Cell(Tf_goods& p, int row, const char* field)
    {
        return p.grid()->model()->displayText(row, p.grid()->columnOf(field));
    }
    QString Title(Tf_goods& p, const char* field)
    {
        return p.grid()->model()->headerData(p.grid()->columnOf(field), Qt::Horizontal).toString();
    }
    bool Shown(Tf_goods& p, const char* field) { return p.grid()->isColumnVisible(p.grid()->columnOf(field)); }
    // Shows again (hidden first) and waits for the field settings' answer too.
    void ShowAgain(Tf_goods& p)
    {
        // The count is taken before hiding because Await returns once the page has loaded, and the
        // field-settings answer may come later.
        const size_t fields = api.count("Xbill.fieldGet");
        // Hiding first makes the next show() a fresh showing, one that goes back to page 1 and
        // asks for the field settings again.
        p.hide();
        ASSERT_TRUE(Await([&] { p.show(); }));
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldGet") > fields && xhttp::ActiveWorkers() == 0; }));
    }

    ListApi api;
    listtest::Session session { api.url() };
    Json items = Json::array({ Goods(1), Goods(2) });
    int total = 2;
    // Defaults to a failure, which the custom-field test shows leaves the default titles and
    // visibility in place.
    std::string fieldReply = listtest::Fail("no settings");
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(GoodsPage, EveryShowingLoadsPageOneOfFortyAndTheFieldSettings)
{
    // Written before showing, since the switch takes its state from the settings at show time.
    SettingsIni()->WriteBool("myset", "rkgoodset", true);
    auto p = Show();
    EXPECT_EQ(p->windowTitle(), U("商品资料管理"));
    EXPECT_EQ(p->L_title->text(), U("商品资料"));
    EXPECT_EQ(p->edt_keyword->placeholderText(), U("名称 / 编码 / 条码，回车查询"));
    ASSERT_EQ(Pages().size(), 1u);
    const Request r = Pages()[0];
    // The keyword is sent even when empty, and the signing fields come last.
    EXPECT_EQ(r.names(), (std::vector<std::string> { "s", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("page"), "1");
    EXPECT_EQ(r.value("perpage"), "40"); // always 40, whatever the rows-per-page setting
    EXPECT_EQ(api.requests("Xbill.fieldGet")[0].names(), (std::vector<std::string> { "s", "token", "t", "r", "sign" }));
    EXPECT_EQ(p->lab_total->text(), U("共 2 条商品"));
    EXPECT_TRUE(p->ck_rkgoodset->isChecked());

    // Shown again after paging on: page 1, the keyword kept, the switch read again.
    total = 100;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    EXPECT_EQ(p->lab_page->text(), "2/3");
    // No search is clicked: ShowAgain alone is expected to send the keyword trimmed of its spaces.
    p->edt_keyword->setText(U(" 螺丝 "));
    SettingsIni()->WriteBool("myset", "rkgoodset", false);
    ShowAgain(*p);
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Pages().back().value("keyword"), "螺丝");
    EXPECT_FALSE(p->ck_rkgoodset->isChecked());
}

TEST_F(GoodsPage, TheSwitchWritesTheSettingOnlyWhenClicked)
{
    auto p = Show();
    EXPECT_FALSE(p->ck_rkgoodset->isChecked());
    EXPECT_FALSE(SettingsIni()->ValueExists("myset", "rkgoodset")); // showing it wrote nothing
    EXPECT_EQ(p->ck_rkgoodset->text(), U("入库商品自动添加到商品资料"));
    // Each click writes at once. A separate IniFile reading the file from disk proves the value
    // reached the file.
    p->ck_rkgoodset->click();
    IniFile fresh(SettingsIni()->path());
    EXPECT_TRUE(fresh.ReadBool("myset", "rkgoodset", false));
    p->ck_rkgoodset->click();
    // Reload is needed because fresh keeps what it read before. The default is the opposite of the
    // expected value, so a missing key would fail.
    fresh.Reload();
    EXPECT_FALSE(fresh.ReadBool("myset", "rkgoodset", true));
}

TEST_F(GoodsPage, PricesAreShownWithThePriceDecimals)
{
    // Cases traced at two decimals: integer 12 shows as "12" with no padded zeros, 3.14159 shows
    // as "3.14", the text "abc" shows as "0", and a missing cost with an empty sale price shows
    // "0" for both.
    items = Json::array({ Goods(1, 12, "12.5"), Goods(2, 3.14159, "abc"), Goods(3, Json(), "") });
    // Goods(3, Json()) stores a null cost_price; erasing the key as well makes this the
    // missing-key case.
    items[2].erase("cost_price");
    total = 3;
    auto p = Show();
    ASSERT_EQ(p->grid()->rowCount(), 3);
    const struct
    {
        const char *cost, *sale;
    } rows[] = { { "12", "12.5" }, { "3.14", "0" }, { "0", "0" } };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(*p, r, "cost_price"), rows[r].cost) << r;
        EXPECT_EQ(Cell(*p, r, "sale_price"), rows[r].sale) << r;
    }
    // The rows keep the server's values; the grid alone is formatted.
    EXPECT_EQ(qv::JsonStr(p->list()->rows()[1], "cost_price"), "3.14159");
    // The new decimals apply from the next load: 3.14159 becomes "3.1416".
    sysmain()->PriceDec = 4;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(Cell(*p, 1, "cost_price"), "3.1416");

    // Thirteen columns. The custom columns keep their default titles because the field-settings
    // request fails in this test.
    QStringList titles;
    for (int c = 0; c < p->grid()->columnCount(); ++c)
        titles << p->grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles.join(","), U("编码,名称,规格,单位,分类,条码,进价,售价,自定义1,自定义2,自定义3,自定义4,自定义5"));
}

TEST_F(GoodsPage, CustomColumnsFollowTheLineFieldSettings)
{
    // Seven elements: only the first five count.
    Json seven = Json::array({ Item("0", "颜色"), Item(0, "尺码"), Item(Json(), "  材质 "), Item(1, "   "),
        Item("1", Json()), Item("0", "六"), Item("0", "七") });
    // "header" is sent empty; the page is expected to read only "item" for the custom columns.
    fieldReply = Ok(Json { { "header", Json::array() }, { "item", seven } });
    auto p = Show();
    EXPECT_FALSE(Shown(*p, "ext1"));
    EXPECT_FALSE(Shown(*p, "ext2")); // a number 0 hides as well as the text
    EXPECT_TRUE(Shown(*p, "ext3")); // no "visible": shown
    // Item(1, "   ") is shown through a numeric 1, and its blank title counts as no title.
    EXPECT_TRUE(Shown(*p, "ext4"));
    EXPECT_TRUE(Shown(*p, "ext5"));
    EXPECT_EQ(Title(*p, "ext1"), U("颜色"));
    EXPECT_EQ(Title(*p, "ext3"), U("材质"));
    EXPECT_EQ(Title(*p, "ext4"), U("自定义4")); // a blank title keeps the one it had
    EXPECT_EQ(Title(*p, "ext5"), U("自定义5"));
    // The editor is given the same settings.
    p->btn_newClick();
    ASSERT_EQ(p->fieldsGiven.size(), 1u);
    // Index 0 is ext1, which the text "0" hid. The title at index 2 arrives trimmed, as in the
    // grid.
    EXPECT_FALSE(p->fieldsGiven[0][0].Visible);
    EXPECT_EQ(p->fieldsGiven[0][2].Title, U("材质"));

    // Three elements: fields 4 and 5 keep what they had.
    fieldReply = Ok(Json { { "item", Json::array({ Item(1, "甲"), Item(1, ""), Item("0", "丙") }) } });
    ShowAgain(*p);
    EXPECT_TRUE(Shown(*p, "ext1"));
    EXPECT_EQ(Title(*p, "ext1"), U("甲"));
    EXPECT_EQ(Title(*p, "ext2"), U("尺码"));
    EXPECT_FALSE(Shown(*p, "ext3"));
    EXPECT_TRUE(Shown(*p, "ext4"));

    // A failure, a reply without data, an "item" that is no array: nothing changes.
    for (const std::string& reply : { listtest::Fail("x"), std::string(R"({"ret":200})"),
             Ok(Json { { "item", "none" } }), std::string("garbage") }) {
        fieldReply = reply;
        ShowAgain(*p);
        EXPECT_EQ(Title(*p, "ext1"), U("甲")) << reply;
        EXPECT_FALSE(Shown(*p, "ext3")) << reply;
    }
    // Failed field-settings requests show no message.
    EXPECT_TRUE(session.messages.isEmpty());
}

TEST_F(GoodsPage, OnlyTheLatestFieldSettingsAnswerCounts)
{
    auto p = Show();
    // Both requests are held, so the test chooses the order of their answers.
    api.hold("Xbill.fieldGet");
    fieldReply = Ok(Json { { "item", Json::array({ Item(1, "旧") }) } });
    // The guard is reset before each direct call. The wait for two held requests proves both calls
    // went out.
    xhttp::ResetDuplicateGuard();
    p->LoadGoodsFieldSettings();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    fieldReply = Ok(Json { { "item", Json::array({ Item(1, "新") }) } });
    xhttp::ResetDuplicateGuard();
    p->LoadGoodsFieldSettings();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    // The newer request is released first and applies "新". Releasing the older one afterwards must
    // leave it in place, as the last check shows.
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return Title(*p, "ext1") == U("新"); }));
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(Title(*p, "ext1"), U("新"));
}

TEST_F(GoodsPage, AddAndEditOpenTheEditorAndASaveReloadsTheSamePage)
{
    // 100 rows make three pages, so next can move to page 2.
    total = 100;
    auto p = Show();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));

    // A saved new record reloads page 2, the page being shown, not page 1.
    ASSERT_TRUE(Await([&] { p->btn_newClick(); }));
    ASSERT_EQ(p->opened.size(), 1u);
    EXPECT_TRUE(p->opened[0].is_null());
    EXPECT_EQ(Pages().back().value("page"), "2");

    // Row 1 holds Goods(2), so the editor must get id 2.
    p->grid()->setCurrentRow(1);
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    EXPECT_EQ(qv::JsonStr(p->opened[1], "id"), "2");
    EXPECT_EQ(qv::JsonStr(p->opened[1], "cost_price"), "12.5"); // the server's row, not the grid's text
    p->grid()->setCurrentRow(0);
    // A double-click opens the current row, the same as edit.
    ASSERT_TRUE(Await([&] { p->grid_goodsDblClick(); }));
    EXPECT_EQ(qv::JsonStr(p->opened[2], "id"), "1");
    EXPECT_EQ(Pages().back().value("page"), "2");

    // Cancelled: nothing reloads.
    p->saves = false;
    const size_t before = Pages().size();
    // Not awaited, since no load should follow. processEvents lets any queued reload run before
    // the count. Three openings came before this one, so the size is 4.
    p->btn_editClick();
    EXPECT_EQ(p->opened.size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages().size(), before);
}

TEST_F(GoodsPage, NoCurrentRecordAndMissingRights)
{
    // No rows, so there is no current record.
    items = Json::array();
    total = 0;
    auto p = Show();
    // A double-click on no row stays silent, while edit and delete each warn.
    p->grid_goodsDblClick();
    EXPECT_TRUE(session.messages.isEmpty());
    p->btn_editClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages, (QStringList { U("请先选择要修改的商品"), U("请先选择要删除的商品") }));
    EXPECT_TRUE(p->opened.empty());

    // Viewing opens a record (saving it is the editor's "edit" check); adding and deleting need their rights.
    items = Json::array({ Goods(1) });
    total = 1;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    // Role "0" with only jc:view.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "jc:view" };
    session.messages.clear();
    p->btn_newClick();
    p->btn_delClick();
    // Add and delete both give the no-rights message. Delete is refused before its question, so no
    // question is asked.
    EXPECT_EQ(session.messages, (QStringList { U("无权限操作，请联系账本管理员"), U("无权限操作，请联系账本管理员") }));
    EXPECT_TRUE(p->opened.empty());
    EXPECT_TRUE(session.questions.isEmpty());
    // Viewing alone is enough to open the current record.
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    EXPECT_EQ(p->opened.size(), 1u);
    // With jc:add in place of jc:view, the double-click opens nothing, so opening needs the view
    // right.
    sysmain()->Permissions = { "jc:add" };
    p->grid_goodsDblClick();
    EXPECT_EQ(p->opened.size(), 1u);
    EXPECT_EQ(api.count("Xgoods.del"), 0u);
}

TEST_F(GoodsPage, DeleteAsksNamesTheRecordAndReloads)
{
    items = Json::array({ Goods(7) });
    total = 1;
    auto p = Show();
    // A "no" answer sends no request.
    session.answer = false;
    p->btn_delClick();
    EXPECT_EQ(session.questions, QStringList { U("确定删除商品“螺丝7”吗？删除后单据中仍保留历史名称。") });
    EXPECT_EQ(api.count("Xgoods.del"), 0u);

    session.answer = true;
    api.hold("Xgoods.del");
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // The button stays disabled while the request is held.
    EXPECT_FALSE(p->btn_del->isEnabled());
    p->btn_delClick(); // a second press while the first is under way sends nothing
    // The second press asks no second question, so the count stays at two.
    EXPECT_EQ(session.questions.size(), 2);
    const size_t pagesBefore = Pages().size();
    // Releasing the request lets the reply through; Await then waits for the reload that follows
    // it.
    ASSERT_TRUE(Await([&] { api.release(0); }));
    EXPECT_EQ(api.count("Xgoods.del"), 1u);
    EXPECT_EQ(
        api.requests("Xgoods.del")[0].names(), (std::vector<std::string> { "s", "id", "token", "t", "r", "sign" }));
    EXPECT_EQ(api.requests("Xgoods.del")[0].value("id"), "7");
    EXPECT_EQ(session.messages, QStringList { U("删除成功") });
    EXPECT_EQ(Pages().size(), pagesBefore + 1);
    EXPECT_TRUE(p->btn_del->isEnabled());

    // Refused: the list stays as it was.
    api.unhold("Xgoods.del");
    // ret 500 with no msg gives the generic failure text and no reload.
    api.reply("Xgoods.del", R"({"ret":500,"data":{}})");
    session.messages.clear();
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(session.messages, QStringList { U("操作失败") });
    EXPECT_EQ(Pages().size(), pagesBefore + 1);
}

} // namespace
