// The bill list page against a scripted server: what SetBillListType sends and sets, the default period, the
// sum label and footer, the header custom fields, opening the editor and reloading, delete, the settings
// item, and the column layout saved 800 ms after a change.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include "app/inifile.h"
#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/lists/u_billlist.h"
#include "shell/shellwiring.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::PageReply;
using listtest::Request;
using qv::Json;

// Turns a UTF-8 source literal into a QString for comparing with the page's texts.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Stands in for the bill editor and the list settings dialog, so nothing modal runs.
// ExecBillEditor records the uid it was given, and adding gives an empty one. ExecListSettings
// reports the hook's answer, or false when no hook is set.
class TestBillList : public Tf_billlist
{
public:
    using Tf_billlist::Tf_billlist;
    QStringList opened;
    std::function<void()> whileEditorOpen;
    std::function<bool()> settingsDialog;

protected:
    void ExecBillEditor(const QString& uid) override
    {
        opened << uid;
        if (whileEditorOpen)
            whileEditorOpen();
    }
    bool ExecListSettings() override { return settingsDialog ? settingsDialog() : false; }
};

class BillList : public ::testing::Test
{
protected:
    // PerPage "20" matches the handler's 20 rows per page.
    void SetUp() override
    {
        sysmain()->PerPage = "20";
        // Builds the asked-for page of `total` bills with 1234.5 as the server's sum. With 45
        // bills, page 2 starts at bill 21 and has 20 rows; page 3 starts at bill 41 and has
        // min(20, 45 - 40) = 5.
        api.on("Xbill.page", [this](const Request& r) {
            const int page = std::stoi(r.value("page"));
            const int first = (page - 1) * 20;
            return PageReply(first + 1, std::max(0, std::min(20, total - first)), total, 1234.5);
        });
        // An empty field-settings record leaves the columns as they are.
        api.reply("Xbill.fieldGet", Ok(Json::object()));
    }

    // SetBillListType, not showing, starts the load; the page is never shown here.
    std::unique_ptr<TestBillList> Open(const QString& type = "out")
    {
        auto p = std::make_unique<TestBillList>();
        loaded = std::make_unique<QSignalSpy>(p->list(), &TPagedList::loaded);
        p->SetBillListType(type);
        EXPECT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    // Unlike the journal tests, this waits only for the loaded signal, not for an idle network.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before; });
    }
    std::vector<Request> Pages() const { return api.requests("Xbill.page"); }

    ListApi api;
    listtest::Session session { api.url() };
    // 45 bills make three pages of 20.
    int total = 45;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(BillList, SetBillListTypeLoadsFieldSettingsAndPageOneOfItsType)
{
    // "pr" gives the 采购退货 title and one field-settings read before the page load.
    auto p = Open("pr");
    EXPECT_EQ(p->windowTitle(), U("采购退货查询"));
    EXPECT_EQ(p->L_title->text(), U("采购退货"));
    EXPECT_EQ(api.count("Xbill.fieldGet"), 1u);
    const Request r = Pages().back();
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "type", "sdate", "edate", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("type"), "pr");
    EXPECT_EQ(r.value("sdate"), p->date_s->date().toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("edate"), QDate::currentDate().toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("perpage"), "20");
    EXPECT_EQ(p->lab_total->text(), U("共 45 张单据"));

    // Opening it again: page 1, the user's dates and keyword kept; an unknown type keeps the type.
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    p->date_s->setDate(QDate(2020, 1, 2));
    p->edt_keyword->setText(U("华东"));
    // An unknown type keeps "pr". It still reloads page 1 with the user's start date and keyword.
    ASSERT_TRUE(Await([&] { p->SetBillListType("xx"); }));
    const Request again = Pages().back();
    EXPECT_EQ(again.value("type"), "pr");
    EXPECT_EQ(again.value("page"), "1");
    EXPECT_EQ(again.value("sdate"), "2020-01-02");
    EXPECT_EQ(again.value("keyword"), "华东");

    // A fresh page told an unknown type stays "in" but still loads.
    auto fresh = Open("zz");
    EXPECT_EQ(Pages().back().value("type"), "in");
    EXPECT_EQ(fresh->L_title->text(), U("采购入库"));
}

TEST_F(BillList, TheDefaultPeriodComesFromDateSet)
{
    const QDate today = QDate::currentDate();
    // Each case is a DateSet and the start date it gives. 0 is the first of this month, 1 is one
    // month back and 2 is three months back. A value outside these, such as 5, falls back to the
    // first of the month.
    const struct
    {
        int dateSet;
        QDate start;
    } cases[] = { { 0, QDate(today.year(), today.month(), 1) }, { 1, today.addMonths(-1) }, { 2, today.addMonths(-3) },
        { 5, QDate(today.year(), today.month(), 1) } };
    for (const auto& c : cases) {
        sysmain()->DateSet = c.dateSet;
        auto p = Open();
        EXPECT_EQ(p->date_s->date(), c.start) << c.dateSet;
        EXPECT_EQ(p->date_e->date(), today);
    }
    // Calendar months: a month before 31 March is the last day of February.
    EXPECT_EQ(QDate(2024, 3, 31).addMonths(-1), QDate(2024, 2, 29));
}

TEST_F(BillList, SumLabelIsTheServersAndTheFooterSumsThePage)
{
    // QtyDec 3 gives the qty column three optional decimals: "#,##0.###".
    sysmain()->QtyDec = 3;
    total = 3;
    auto p = Open();
    // The sum label shows the server's 1234.5 with two decimals. The footer adds only this page's
    // rows: 30.75 over the three bills, of which the first is 10.25.
    EXPECT_EQ(p->lab_sum->text(), U("合计金额 1234.50 元"));
    const int totalCol = p->grid()->columnOf("total");
    const int qtyCol = p->grid()->columnOf("qty");
    EXPECT_EQ(p->grid()->model()->footerText(totalCol), "30.75");
    EXPECT_EQ(p->grid()->model()->displayText(0, totalCol), "10.25");
    EXPECT_EQ(p->grid()->model()->columns()[qtyCol].displayFormat, "#,##0.###");
    EXPECT_TRUE(p->grid()->isFooterVisible());
    // columnOf gives -1 for a field the grid lacks; bill_uid is not a column, and -1 is never
    // visible.
    EXPECT_FALSE(p->grid()->isColumnVisible(-1));
    EXPECT_EQ(p->grid()->columnOf("bill_uid"), -1);

    api.reply("Xbill.page", Ok(Json { { "items", Json::array() }, { "total", 0 } }));
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    // With no sum in the reply, the label shows a bare 0.
    EXPECT_EQ(p->lab_sum->text(), U("合计金额 0 元"));
    EXPECT_EQ(p->lab_total->text(), U("共 0 张单据"));
}

TEST_F(BillList, HeaderCustomFieldsTitleAndHideTheirColumns)
{
    // The header entries show each rule. " 批号 " is trimmed and shown. The string "0" hides its
    // column, as does 0 even with a title. A title of only spaces gives the default 自定义4. A field
    // without an entry stays visible. In item_order, the out-of-range 14 and -1 keep their own
    // positions.
    api.reply("Xbill.fieldGet",
        Ok(Json { { "header",
                      Json::array({ Json { { "visible", 1 }, { "title", " 批号 " } }, Json { { "visible", "0" } },
                          Json { { "visible", 0 }, { "title", "颜色" } }, Json { { "title", "  " } } }) },
            { "item_order", Json::array({ 1, 0, 14, -1 }) }, { "code_visible", "0" } }));
    auto p = Open();
    TListGrid* g = p->grid();
    const int e1 = g->columnOf("ext1");
    EXPECT_EQ(g->model()->headerData(e1, Qt::Horizontal).toString(), U("批号"));
    EXPECT_TRUE(g->isColumnVisible(e1));
    EXPECT_FALSE(g->isColumnVisible(e1 + 1));
    EXPECT_FALSE(g->isColumnVisible(e1 + 2));
    EXPECT_EQ(g->model()->headerData(e1 + 2, Qt::Horizontal).toString(), U("颜色"));
    EXPECT_EQ(g->model()->headerData(e1 + 3, Qt::Horizontal).toString(), U("自定义4"));
    EXPECT_TRUE(g->isColumnVisible(e1 + 4));
    EXPECT_EQ(p->ColOrder()[0], 1);
    EXPECT_EQ(p->ColOrder()[2], 2); // 14 and -1 keep their place
    EXPECT_EQ(p->ColOrder()[3], 3);
    EXPECT_FALSE(p->CodeVisible());
    EXPECT_TRUE(p->FieldSettingsRead());

    // A failed read is silent and the columns keep what they show.
    api.reply("Xbill.fieldGet", listtest::Fail("x"));
    ASSERT_TRUE(Await([&] { p->SetBillListType("out"); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldGet") == 2 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_FALSE(g->isColumnVisible(e1 + 1));
    EXPECT_EQ(g->model()->headerData(e1, Qt::Horizontal).toString(), U("批号"));
    EXPECT_TRUE(session.messages.isEmpty());
}

TEST_F(BillList, OnlyTheLatestFieldSettingsAnswerCounts)
{
    // Holding lets two field-settings reads be in flight. The newer one is released first, so the
    // older one, arriving last, must not bring back 旧.
    api.hold("Xbill.fieldGet");
    auto p = std::make_unique<TestBillList>();
    api.reply("Xbill.fieldGet", Ok(Json { { "header", Json::array({ Json { { "title", "旧" } } }) } }));
    p->SetBillListType("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    api.reply("Xbill.fieldGet", Ok(Json { { "header", Json::array({ Json { { "title", "新" } } }) } }));
    p->SetBillListType("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return p->FieldSettingsRead(); }));
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    const int e1 = p->grid()->columnOf("ext1");
    EXPECT_EQ(p->grid()->model()->headerData(e1, Qt::Horizontal).toString(), U("新"));
}

TEST_F(BillList, AddAndEditOpenTheEditorAndReloadWhateverItDid)
{
    // Row 2 on page 1 is bill 3, uid3. The editor returns nothing, so the page reloads whatever it
    // did.
    auto p = Open("sr");
    p->grid()->setCurrentRow(2);
    size_t before = Pages().size();
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    EXPECT_EQ(p->opened, QStringList { "uid3" });
    EXPECT_EQ(Pages().size(), before + 1);
    EXPECT_EQ(Pages().back().value("page"), "1");

    // The page reloaded is the one shown, not page 1.
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    ASSERT_TRUE(Await([&] { p->btn_addClick(); }));
    EXPECT_EQ(p->opened, (QStringList { "uid3", "" }));
    EXPECT_EQ(Pages().back().value("page"), "2");

    // Double-click on a row opens it.
    p->grid()->setCurrentRow(0);
    const QModelIndex idx = p->grid()->model()->index(0, 0);
    // The view's doubleClicked signal is emitted directly. Row 0 of page 2 is bill 21.
    ASSERT_TRUE(Await([&] { emit p->grid()->view()->doubleClicked(idx); }));
    EXPECT_EQ(p->opened.back(), "uid21");
}

TEST_F(BillList, EditorAndDeleteNeedTheirRightsAndARow)
{
    // Role "0" with only "xs:view": adding and deleting are each refused with the same message.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "xs:view" };
    auto p = Open("out");
    p->btn_addClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages, (QStringList { U("无权限操作，请联系账本管理员"), U("无权限操作，请联系账本管理员") }));
    EXPECT_TRUE(p->opened.isEmpty());

    // With "xs:del" granted but an empty list, edit, delete and double-click each ask for a bill
    // to be chosen; the double-click uses the edit message.
    sysmain()->Permissions = { "xs:view", "xs:del" };
    session.messages.clear();
    api.reply("Xbill.page", Ok(Json { { "items", Json::array() }, { "total", 0 } }));
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    p->btn_editClick();
    p->btn_delClick();
    p->grid_billDblClick();
    EXPECT_EQ(session.messages,
        (QStringList { U("请先选择要修改的单据。"), U("请先选择要删除的单据。"), U("请先选择要修改的单据。") }));
    EXPECT_TRUE(p->opened.isEmpty());
    EXPECT_EQ(api.count("Xbill.del"), 0u);
}

TEST_F(BillList, DeleteAsksThenSendsAndReloadsOnlyAfterSuccess)
{
    auto p = Open("out");
    // Row 1 is bill NO2 with uid2, as the question and the request show.
    p->grid()->setCurrentRow(1);

    session.answer = false;
    p->btn_delClick();
    EXPECT_EQ(session.questions, QStringList { U("确定删除单据 NO2 ？删除后不可恢复。") });
    EXPECT_EQ(api.count("Xbill.del"), 0u);

    session.answer = true;
    api.hold("Xbill.del");
    // A success without a message shows the page's own 操作成功.
    api.reply("Xbill.del", R"({"ret":200,"data":{}})");
    size_t before = Pages().size();
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_FALSE(p->btn_del->isEnabled()); // no second delete while the first is on its way
    EXPECT_EQ(api.requests("Xbill.del")[0].value("bill_uid"), "uid2");
    // The button is enabled again and one reload follows only once the reply is in.
    ASSERT_TRUE(Await([&] { api.release(0); }));
    EXPECT_TRUE(p->btn_del->isEnabled());
    EXPECT_EQ(session.messages, QStringList { U("操作成功") });
    EXPECT_EQ(Pages().size(), before + 1);

    api.unhold("Xbill.del");
    // A refusal shows the server's message. A 500 without one shows 删除失败, and neither is followed
    // by a reload.
    api.reply("Xbill.del", listtest::Fail("单据不存在"));
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return session.messages.size() == 2; }));
    EXPECT_EQ(session.messages.back(), U("单据不存在"));
    api.reply("Xbill.del", R"({"ret":500,"data":{}})");
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return session.messages.size() == 3; }));
    EXPECT_EQ(session.messages.back(), U("删除失败"));
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(Pages().size(), before + 1);
}

TEST_F(BillList, SystemSettingsOkGoesBackToPageOneWithTheNewPeriod)
{
    auto p = Open("out");
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    p->date_s->setDate(QDate(2020, 1, 1));
    // Item 2 of the menu is 系统设置; item 0 saves the table layout.
    TMyPopItem* item = p->menu()->Items()->Item(2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption, U("系统设置"));
    EXPECT_EQ(p->menu()->Items()->Item(0)->Caption, U("保存表格布局"));

    const size_t before = Pages().size();
    // Cancelling the settings leaves the page, its date and the request count unchanged.
    p->settingsDialog = [] { return false; };
    item->OnClick();
    EXPECT_EQ(Pages().size(), before);
    EXPECT_EQ(p->date_s->date(), QDate(2020, 1, 1));

    // The dialog changes DateSet to 2 and PerPage to 10. OK then resets the start to three months
    // back and loads page 1 with 10 rows per page.
    p->settingsDialog = [] {
        sysmain()->DateSet = 2;
        sysmain()->PerPage = "10";
        return true;
    };
    ASSERT_TRUE(Await([&] { item->OnClick(); }));
    EXPECT_EQ(p->date_s->date(), QDate::currentDate().addMonths(-3));
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Pages().back().value("perpage"), "10");
}

TEST_F(BillList, AMovedOrResizedColumnIsSavedShortlyAfterAndOnlyLaterListsRestoreIt)
{
    auto p = Open("out");
    // Restoring the layout while the page is built does not start the 800 ms timer.
    EXPECT_FALSE(p->layoutTimer()->isActive()); // restoring at creation is no change
    EXPECT_EQ(p->layoutTimer()->interval(), 800);
    QHeaderView* h = p->grid()->view()->horizontalHeader();
    const int remark = p->grid()->columnOf("remark");
    // Moving remark to the front and widening bill_no to 222 start the timer. The wait then lets
    // it fire, with up to 5000 ms allowed.
    h->moveSection(h->visualIndex(remark), 0);
    h->resizeSection(p->grid()->columnOf("bill_no"), 222);
    EXPECT_TRUE(p->layoutTimer()->isActive());
    ASSERT_TRUE(qvt::WaitFor([&] { return !p->layoutTimer()->isActive(); }, 5000));
    EXPECT_EQ(p->layoutSignature(), GridLayoutSignature(p->grid()));
    // The saved layout is in the gridsetbill section as <field>.Index and <field>.Width. The
    // automatic save shows no message.
    IniFile ini(f_data->gridIniPath());
    EXPECT_EQ(ini.ReadInteger("gridsetbill", "remark.Index", -1), 0);
    EXPECT_EQ(ini.ReadInteger("gridsetbill", "bill_no.Width", 0), 222);
    EXPECT_TRUE(session.messages.isEmpty());

    // A list opened afterwards restores remark first and bill_no at 222.
    auto later = Open("in");
    EXPECT_EQ(later->grid()->visualOrder().first(), remark);
    EXPECT_EQ(later->grid()->columnWidth(later->grid()->columnOf("bill_no")), 222);

    // Saving from the menu in the later list does not change the first one.
    later->grid()->setColumnWidth(later->grid()->columnOf("bill_no"), 180);
    // The menu's save reports 表格布局保存成功. The first list's bill_no stays at 222.
    later->menu()->Items()->Item(0)->OnClick();
    EXPECT_EQ(p->grid()->columnWidth(p->grid()->columnOf("bill_no")), 222);
    EXPECT_EQ(session.messages, QStringList { U("表格布局保存成功") });
}

TEST_F(BillList, TheShellBuildsTheBillListPage)
{
    // The shell finds the page by its class name. The factory builds it with its grid named
    // grid_bill, and no page is requested until a type is set.
    qv::shell::PageFactory f = qv::shell::FindPageFactory("Tf_billlist");
    ASSERT_TRUE(f);
    std::unique_ptr<QWidget> page(f(nullptr));
    ASSERT_NE(qobject_cast<Tf_billlist*>(page.get()), nullptr);
    EXPECT_EQ(page->findChild<TListGrid*>("grid_bill"), static_cast<Tf_billlist*>(page.get())->grid());
    EXPECT_EQ(Pages().size(), 0u); // it loads only when told its type
}

} // namespace
