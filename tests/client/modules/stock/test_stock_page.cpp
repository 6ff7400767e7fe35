// The current-stock tab against a scripted server: what a showing sends and in which order, columns rebuilt
// from the reply's grouping keys, quantities and the sum label, paging with a fixed 40, and the grouping
// read, chosen and saved one at a time, reloading page 1.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>

#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/common/pagedlistpage.h"
#include "modules/stock/u_stock.h"
#include "modules/stock/u_stocklog.h"
#include "net/xhttp.h"
#include "client/test_list_fake.h"

namespace {

using listtest::Fail;
using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Chinese literals in this file are UTF-8 bytes, so they are decoded explicitly before being
// compared with widget texts.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Overrides the grouping dialog so no modal window opens: each call records the keys it was
// offered, then either answers with `choice` or cancels, depending on `confirms`.
class TestStock : public Tf_stock
{
public:
    using Tf_stock::Tf_stock;
    // The size of this list tells a test how many dialogs were actually reached.
    std::vector<QStringList> offered; // current keys of each dialog
    // When false, `chosen` is cleared and the override returns false, which acts like the user
    // cancelling.
    bool confirms = true;
    // The default choice is what GroupingIsReadChosenAndSavedThenPageOneReloads expects to see
    // saved as ["code", "unit"].
    QStringList choice { "code", "unit" };

protected:
    bool ExecStockSet(const QStringList& current, QStringList& chosen) override
    {
        offered.push_back(current);
        chosen = confirms ? choice : QStringList();
        return confirms;
    }
};

// Builds n rows named from `first` upward, each with spec M6 and qty 2. For example, Rows(1, 2)
// gives 商品1 and 商品2, whose quantities add up to the fixture's default sum of 4.
Json Rows(int first, int n)
{
    Json rows = Json::array();
    for (int i = 0; i < n; ++i)
        rows.push_back(Json { { "name", "商品" + std::to_string(first + i) }, { "spec", "M6" }, { "qty", 2 } });
    return rows;
}

class StockPage : public ::testing::Test
{
protected:
    // Two actions are scripted as handlers that read fixture members when each request arrives, so
    // a test can change items, total, fields, sum or groupFields before the next load. The other
    // actions get fixed replies.
    void SetUp() override
    {
        sysmain()->QtyDec = 2;
        api.on("Xstock.page", [this](const Request&) {
            Json data { { "items", items }, { "total", total }, { "fields", fields } };
            // A null `sum` leaves the "sum" key out of the reply. This is used to check that the
            // sum label is left unchanged.
            if (!sum.is_null())
                data["sum"] = Json { { "qty", sum } };
            return Ok(data);
        });
        // Every showing also asks for the stock log and the bill fields, so these need empty but
        // well-formed replies.
        api.reply("Xstock.logs", Ok(Json { { "items", Json::array() }, { "total", 0 } }));
        api.reply("Xbill.fieldGet", Ok(Json { { "item", Json::array() } }));
        api.on("Xstock.groupGet", [this](const Request&) { return Ok(Json { { "fields", groupFields } }); });
        // The second argument to Ok is the reply's message, which the grouping tests expect to see
        // shown after a save.
        api.reply("Xstock.groupSave", Ok(Json::object(), "分组已保存"));
    }

    // The spies are attached before show() so that the first load of each tab is counted. Each
    // call replaces the spies, so counts start again from zero.
    std::unique_ptr<TestStock> Show()
    {
        auto p = std::make_unique<TestStock>();
        stockLoaded = std::make_unique<QSignalSpy>(p->stockList(), &TPagedList::loaded);
        logLoaded = std::make_unique<QSignalSpy>(p->logTab()->list(), &TPagedList::loaded);
        p->show();
        EXPECT_TRUE(qvt::WaitFor(
            [&] { return stockLoaded->count() == 1 && logLoaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    // Takes the count before acting, then waits for a further loaded signal and for no request
    // still in flight. It returns false on timeout, so ASSERT_TRUE ends the test instead of
    // comparing stale state.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(stockLoaded->count());
        act();
        return qvt::WaitFor([&] { return stockLoaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    // Used when the stock list is not expected to reload, or to let the other requests of a
    // showing finish after the stock list has loaded.
    bool Settle()
    {
        return qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; });
    }
    // Every stock page request in the order it was sent, so back() is the latest.
    std::vector<Request> Pages() const { return api.requests("Xstock.page"); }
    static QStringList Titles(const TListGrid* g)
    {
        QStringList t;
        for (int c = 0; c < g->columnCount(); ++c)
            t << g->model()->headerData(c, Qt::Horizontal).toString();
        return t;
    }
    static QList<int> Widths(const TListGrid* g)
    {
        QList<int> w;
        for (int c = 0; c < g->columnCount(); ++c)
            w << g->columnWidth(c);
        return w;
    }

    // `session` is built from `api.url()`, so `api` has to be declared before it; members are
    // initialised in declaration order.
    ListApi api;
    listtest::Session session { api.url() };
    Json items = Rows(1, 2);
    int total = 2;
    Json fields = Json::array({ "name", "spec" });
    Json sum = 4;
    // These are the keys Xstock.groupGet returns, and so the ones the dialog is offered. They are
    // deliberately different from `fields`, the columns of the page reply.
    Json groupFields = Json::array({ "name", "ext2" });
    std::unique_ptr<QSignalSpy> stockLoaded, logLoaded;
};

TEST_F(StockPage, EveryShowingAsksForSettingsStockAndLogInThatOrderFromPageOne)
{
    // With 40 rows per page, 100 rows make ceil(100 / 40) = 3 pages, hence "1/3".
    total = 100;
    auto p = Show();
    // Each on its own worker, so they may arrive in any order.
    std::vector<std::string> order = api.actions();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string> { "Xbill.fieldGet", "Xstock.logs", "Xstock.page" }));
    const Request r = Pages()[0];
    // The request parameters come first, then the four session and signing parameters.
    EXPECT_EQ(r.names(), (std::vector<std::string> { "s", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("perpage"), "40");
    EXPECT_EQ(r.value("page"), "1");
    EXPECT_EQ(p->PageControl1->count(), 2);
    EXPECT_EQ(p->PageControl1->tabText(0), U("当前库存"));
    EXPECT_EQ(p->PageControl1->tabText(1), U("库存流水"));
    EXPECT_EQ(p->L_title->text(), U("库存统计"));
    EXPECT_EQ(p->lab_page1->text(), "1/3");

    // A later showing starts again at page 1 with the keyword kept; the per-page setting does not apply.
    sysmain()->PerPage = "25";
    // Two steps go from page 1 to page 3, the last page, which disables the next button.
    ASSERT_TRUE(Await([&] { p->btn_next1Click(); }));
    ASSERT_TRUE(Await([&] { p->btn_next1Click(); }));
    EXPECT_EQ(p->lab_page1->text(), "3/3");
    EXPECT_FALSE(p->btn_next1->isEnabled());
    // The surrounding spaces are stripped before sending, as the later check for "螺丝" shows.
    p->edt_keyword->setText(U("  螺丝 "));
    p->hide();
    // Only the requests made after this point, by the second showing, are sorted and compared.
    const size_t before = api.requests().size();
    ASSERT_TRUE(Await([&] { p->show(); }));
    // The stock page can finish loading before the log and field requests do.
    ASSERT_TRUE(Settle());
    std::vector<std::string> all = api.actions();
    std::sort(all.begin() + long(before), all.end());
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
        (std::vector<std::string> { "Xbill.fieldGet", "Xstock.logs", "Xstock.page" }));
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Pages().back().value("keyword"), "螺丝");
    EXPECT_EQ(Pages().back().value("perpage"), "40");
    EXPECT_EQ(p->lab_page1->text(), "1/3");
}

// Each case gives the reply's "fields" value, the header titles expected and the column widths
// expected; the quantity column always comes last at width 90.
TEST_F(StockPage, ColumnsFollowTheGroupingKeysOfEachReply)
{
    const struct
    {
        Json fields;
        QStringList titles;
        QList<int> widths;
    } cases[] = {
        { Json::array({ "name", "spec" }), { U("商品名称"), U("规格"), U("库存数量") }, { 180, 110, 90 } },
        { Json::array({ "code", "unit", "ext3" }), { U("商品编码"), U("单位"), U("自定义3"), U("库存数量") },
            { 110, 70, 90, 90 } },
        { Json::array({ "color", "name" }), { "color", U("商品名称"), U("库存数量") }, { 90, 180, 90 } },
        { Json(), { U("库存数量") }, { 90 } }, // no "fields": the quantity alone
        { "name", { U("库存数量") }, { 90 } },
    };
    auto p = Show();
    for (const auto& c : cases) {
        fields = c.fields;
        // A search reloads the list, and the handler picks up the new `fields`.
        ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
        EXPECT_EQ(Titles(p->grid()), c.titles) << c.fields.dump();
        EXPECT_EQ(Widths(p->grid()), c.widths) << c.fields.dump();
        EXPECT_EQ(p->grid()->rowCount(), 2);
    }

    // A saved layout wins over the designed widths.
    fields = Json::array({ "name", "spec" });
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    // Widening the first column and saving the layout through the popup item makes the next load
    // keep 250 instead of 180.
    p->grid()->setColumnWidth(0, 250);
    p->TMyPopItems0Click();
    EXPECT_EQ(session.messages.back(), U("表格布局保存成功"));
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(Widths(p->grid()), (QList<int> { 250, 110, 90 }));
}

TEST_F(StockPage, QuantitiesShowAsNumbersAndTheSumComesFromTheServerOnly)
{
    // Quantities are shown with up to 3 decimals, so the sum "99.1234" appears as 99.123.
    sysmain()->QtyDec = 3;
    items = Json::array({ Json { { "name", "A" }, { "spec", "" }, { "qty", "1234.5" } },
        Json { { "name", "B" }, { "spec", "" }, { "qty", 7 } }, Json { { "name", "C" }, { "spec", "" } },
        Json { { "name", "D" }, { "spec", "" }, { "qty", "abc" } },
        Json { { "name", "E" }, { "spec", "" }, { "qty", -2.25 } } });
    total = 5;
    sum = "99.1234";
    auto p = Show();
    const int q = p->grid()->columnOf("qty");
    // A numeric string gets a thousands separator and no padding zeros, a missing or non-numeric
    // qty shows 0, and a negative value keeps its sign.
    const QStringList want { "1,234.5", "7", "0", "0", "-2.25" };
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(p->grid()->model()->displayText(r, q), want[r]) << r;
    EXPECT_EQ(p->lab_sum->text(), U("合计：数量 99.123"));
    // The count label uses the reply's total, not the number of rows.
    EXPECT_EQ(p->lab_total1->text(), U("共 5 种商品"));
    // The rows themselves are kept as received.
    EXPECT_EQ(qv::JsonStr(p->stockList()->rows()[0], "qty"), "1234.5");

    // A reply without "sum" leaves the label as it was.
    sum = Json();
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(p->lab_sum->text(), U("合计：数量 99.123"));
}

TEST_F(StockPage, AnEmptyResultAndAFailedPage)
{
    items = Json::array();
    total = 0;
    // A sum of 0 still updates the label; only a missing "sum" leaves it alone.
    sum = 0;
    auto p = Show();
    EXPECT_EQ(p->lab_total1->text(), U("共 0 种商品"));
    // With no rows, the pager still reads 1/1 and both the previous and next buttons are disabled.
    EXPECT_EQ(p->lab_page1->text(), "1/1");
    EXPECT_FALSE(p->btn_prev1->isEnabled());
    EXPECT_FALSE(p->btn_next1->isEnabled());
    EXPECT_EQ(p->grid()->rowCount(), 0);
    EXPECT_EQ(p->lab_sum->text(), U("合计：数量 0"));

    // Two rows are loaded first so that the checks below can show a failed page leaving them in
    // place.
    items = Rows(1, 2);
    total = 2;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    const struct
    {
        std::string reply;
        const char* message;
    } failures[] = {
        { Fail("库存服务忙"), "库存服务忙" },
        { qv::DumpJson(Json { { "ret", 500 }, { "data", Json::object() } }), "加载库存失败" },
    };
    for (const auto& f : failures) {
        // From here on, Xstock.page answers with the scripted failure instead of the handler set
        // up in SetUp.
        api.reply("Xstock.page", f.reply);
        p->btn_searchClick();
        // A failure is awaited through its message rather than a loaded signal.
        ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty(); }));
        // takeLast empties the list, so the next case waits for a new message.
        EXPECT_EQ(session.messages.takeLast(), U(f.message));
        EXPECT_EQ(p->grid()->rowCount(), 2); // what was shown stays
        EXPECT_EQ(p->lab_total1->text(), U("共 2 种商品"));
    }
}

TEST_F(StockPage, GroupingIsReadChosenAndSavedThenPageOneReloads)
{
    // The test moves to page 2 first, so that the reload after saving can be seen going back to
    // page 1.
    total = 100;
    auto p = Show();
    ASSERT_TRUE(Await([&] { p->btn_next1Click(); }));
    ASSERT_EQ(Pages().back().value("page"), "2");

    // After saving, the server reports the newly chosen keys, and the reload rebuilds the columns
    // from them.
    fields = Json::array({ "code", "unit" });
    ASSERT_TRUE(Await([&] { p->btn_groupsetClick(); }));
    ASSERT_EQ(p->offered.size(), 1u);
    // The dialog is offered the saved grouping from Xstock.groupGet, not the columns currently
    // shown.
    EXPECT_EQ(p->offered[0], (QStringList { "name", "ext2" }));
    const std::vector<Request> saves = api.requests("Xstock.groupSave");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].names(), (std::vector<std::string> { "s", "fields", "token", "t", "r", "sign" }));
    // The chosen keys are sent as JSON text with ", " between the items.
    EXPECT_EQ(saves[0].value("fields"), R"(["code", "unit"])");
    EXPECT_EQ(session.messages, QStringList { U("分组已保存") });
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Titles(p->grid()), (QStringList { U("商品编码"), U("单位"), U("库存数量") }));
    // The button is enabled again once the read, save and reload are all done.
    EXPECT_TRUE(p->btn_groupset->isEnabled());

    // Without "msg" the default text.
    api.reply("Xstock.groupSave", qv::DumpJson(Json { { "ret", 200 }, { "data", Json::object() } }));
    ASSERT_TRUE(Await([&] { p->btn_groupsetClick(); }));
    EXPECT_EQ(session.messages.back(), U("保存成功"));
}

TEST_F(StockPage, AFailedReadOrSaveOrACancelChangesNothing)
{
    auto p = Show();
    // Nothing in this test is expected to reload the stock page, which the last check compares
    // against.
    const size_t pagesBefore = Pages().size();
    const struct
    {
        std::string getReply;
        bool confirms;
        std::string saveReply;
        const char* message; // nullptr: none
        // `dialogs` and `saves` are running totals across the cases, not per-case counts.
        size_t dialogs, saves;
    } cases[] = {
        { Fail("分组读取出错"), true, "", "分组读取出错", 0, 0 },
        { qv::DumpJson(Json { { "ret", 403 }, { "msg", nullptr } }), true, "", "读取分组设置失败", 0, 0 },
        { qv::DumpJson(Json { { "ret", 200 }, { "msg", "" } }), true, "", nullptr, 0, 0 }, // no data: nothing
        { Ok(Json { { "fields", "name" } }), false, "", nullptr, 1, 0 }, // cancelled
        { Ok(Json::object()), true, Fail("", 500), "", 2, 1 },
        { Ok(Json::object()), true, qv::DumpJson(Json { { "ret", 500 } }), "保存失败", 3, 2 },
    };
    for (const auto& c : cases) {
        api.reply("Xstock.groupGet", c.getReply);
        if (!c.saveReply.empty())
            api.reply("Xstock.groupSave", c.saveReply);
        p->confirms = c.confirms;
        session.messages.clear();
        // Clears the guard that drops a repeated request within its window, so each case's click
        // actually goes out.
        xhttp::ResetDuplicateGuard();
        p->btn_groupsetClick();
        // It waits on GroupingBusy because these cases end without any stock load to wait for.
        ASSERT_TRUE(qvt::WaitFor([&] { return !p->GroupingBusy() && xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(session.messages, c.message ? QStringList { U(c.message) } : QStringList()) << c.getReply;
        EXPECT_EQ(p->offered.size(), c.dialogs) << c.getReply;
        EXPECT_EQ(api.count("Xstock.groupSave"), c.saves) << c.getReply;
        EXPECT_TRUE(p->btn_groupset->isEnabled());
    }
    // "fields" that is no list, or none at all, offers no keys; none of this reloaded the page.
    EXPECT_EQ(p->offered[0], QStringList());
    EXPECT_EQ(p->offered[1], QStringList());
    EXPECT_EQ(Pages().size(), pagesBefore);
}

TEST_F(StockPage, OneGroupingAtATime)
{
    auto p = Show();
    // Holding the read keeps the grouping busy, so the clicks below arrive while it is in
    // progress.
    api.hold("Xstock.groupGet");
    p->btn_groupsetClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_FALSE(p->btn_groupset->isEnabled());
    // Later clicks, also after the repeat guard's second, open no second dialog.
    xhttp::ResetDuplicateGuard();
    p->btn_groupsetClick();
    // The save is held before the read is released, so the dialog's confirmed choice produces a
    // save that stays pending.
    api.hold("Xstock.groupSave");
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    EXPECT_EQ(p->offered.size(), 1u);
    EXPECT_FALSE(p->btn_groupset->isEnabled()); // the save is still on its way
    // A click while the save is pending is also ignored, so exactly one read and one save are ever
    // made.
    p->btn_groupsetClick();
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return !p->GroupingBusy() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(api.count("Xstock.groupGet"), 1u);
    EXPECT_EQ(api.count("Xstock.groupSave"), 1u);
    EXPECT_TRUE(p->btn_groupset->isEnabled());
}

} // namespace

TEST_F(StockPage, ExportWritesWhatEachTabShowsAndNothingWhenEmpty)
{
    // One log row is scripted for this test only, so the log export has something to write.
    api.reply("Xstock.logs",
        Ok(Json { { "items",
                      Json::array({ Json { { "bill_no", "XS1" }, { "type_name", "销售出库" }, { "name", "螺丝" },
                          { "change_qty", "-3" } } }) },
            { "total", 1 } }));
    items = Json::array({ Json { { "name", "螺丝" }, { "spec", "M6" }, { "qty", "1234.5" } } });
    total = 1;
    auto p = Show();
    std::vector<qv::SheetDialogRequest> asked;
    int n = 0;
    qv::SetSheetDialogHook([&](const qv::SheetDialogRequest& r) {
        asked.push_back(r);
        // Numbering the paths by call makes out1 the stock export and out2 the log export.
        return session.dir() + QString("/out%1.xlsx").arg(++n);
    });
    p->TMyPopItems1Click();
    p->logTab()->TMyPopItems3Click();
    qv::SetSheetDialogHook(nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].fileName.startsWith(U("当前库存")));
    EXPECT_TRUE(asked[1].fileName.startsWith(U("库存流水")));
    qv::SheetData stock, log;
    ASSERT_TRUE(qv::ReadSheetFile(session.dir() + "/out1.xlsx", stock));
    ASSERT_TRUE(qv::ReadSheetFile(session.dir() + "/out2.xlsx", log));
    EXPECT_EQ(stock.cell(0, 0), U("商品名称"));
    EXPECT_EQ(stock.cell(0, 2), U("库存数量"));
    EXPECT_EQ(stock.cell(1, 0), U("螺丝"));
    // The export uses the grid's display text, so the string quantity comes out formatted, not as
    // received.
    EXPECT_EQ(stock.cell(1, 2), "1,234.5");
    EXPECT_EQ(log.cell(0, 1), U("单号"));
    EXPECT_EQ(log.cell(1, 1), "XS1");

    // Nothing to export: the pages say so and ask for no file.
    items = Json::array();
    total = 0;
    api.reply("Xstock.logs", Ok(Json { { "items", Json::array() }, { "total", 0 } }));
    // Hiding and showing again reloads both tabs, which takes each spy's count from 1 to 2.
    p->hide();
    p->show();
    ASSERT_TRUE(qvt::WaitFor([&] { return stockLoaded->count() == 2 && logLoaded->count() == 2; }));
    ASSERT_TRUE(Settle());
    session.messages.clear();
    // The dialog count stays at the two from the first part, which shows that an empty tab reports
    // its message without asking for a file.
    qv::SetSheetDialogHook([&](const qv::SheetDialogRequest& r) {
        asked.push_back(r);
        return QString();
    });
    p->TMyPopItems1Click();
    p->logTab()->TMyPopItems3Click();
    qv::SetSheetDialogHook(nullptr);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(session.messages, (QStringList { U("当前没有可导出的数据"), U("当前没有可导出的数据") }));
}
