// The paged list page against a scripted server: labels and buttons at every page, the request lines, a
// failed page change keeping the page shown, stale answers ignored, and the step back after the last page
// emptied.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/inifile.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/pagedlistpage.h"
#include "shell/u_main.h"
#include "client/test_list_fake.h"

namespace {

using listtest::ListApi;
using listtest::PageReply;
using listtest::Request;

// Shared setup for every page in this file. pageSize is a lambda, so the page size is read from
// PerPage each time it is needed, with 30 used when PerPage is not a usable number. The action
// name is what the fake server routes on.
TPagedListPage::Setup TestSetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xtest.page";
    s.list.countNoun = QString::fromUtf8(" 条记录");
    s.list.failMessage = QString::fromUtf8("加载记录失败");
    s.list.pageSize = [] { return qv::PerPageOr(30); };
    s.layoutSection = "gridsettest";
    s.gridName = "grid_test";
    s.title = "T";
    s.countDesign = QString::fromUtf8("共 0 条记录");
    return s;
}

class Paging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sysmain()->PerPage = "20";
        // The scripted answer slices the `total` rows by the requested page and size. With total
        // 45 and 20 per page, page 3 starts at row 40 and holds min(20, 5) = 5 rows. A page past
        // the end holds 0 rows. The page named in failPage fails with a message instead.
        api.on("Xtest.page", [this](const Request& r) {
            const int page = std::stoi(r.value("page"));
            const int size = std::stoi(r.value("perpage"));
            if (failPage == page)
                return listtest::Fail("服务器忙");
            const int first = (page - 1) * size;
            const int n = std::max(0, std::min(size, total - first));
            return PageReply(first + 1, n, total);
        });
        // Built after the handler is registered, so the page's first request has an answer ready.
        page = std::make_unique<TPagedListPage>(nullptr, TestSetup());
        page->grid()->setColumns({ TGridColumn::text("bill_no", "NO", 100) });
        // Counts loaded signals; Await compares the count against its value from before the
        // action.
        loaded = std::make_unique<QSignalSpy>(page->list(), &TPagedList::loaded);
    }

    // Runs `act` and waits for the page to show the next answer.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        // Returns WaitFor's result, so a load that never comes fails the ASSERT around the call
        // rather than hanging.
        return qvt::WaitFor([&] { return loaded->count() > before; });
    }
    std::string Label() const { return page->lab_page->text().toStdString(); }
    std::vector<Request> Requests() const { return api.requests("Xtest.page"); }

    ListApi api;
    listtest::Session session { api.url() };
    // The number of rows the fake server reports. failPage 0 matches no page, since pages start at
    // 1.
    int total = 45;
    int failPage = 0;
    std::unique_ptr<TPagedListPage> page;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(Paging, LabelsAndButtonsFollowThePageAndTotal)
{
    struct Case
    {
        int total;
        int nexts; // next clicks after the search
        const char* label;
        bool prev;
        bool next;
        int rows;
    };
    // With 20 per page: 45 rows make 3 pages and the last holds 5, 40 rows make exactly 2, and 21
    // rows put 1 row on page 2. 0 rows still read "1/1", with both buttons off.
    const Case cases[] = {
        { 0, 0, "1/1", false, false, 0 },
        { 45, 0, "1/3", false, true, 20 },
        { 45, 1, "2/3", true, true, 20 },
        { 45, 2, "3/3", true, false, 5 },
        { 40, 1, "2/2", true, false, 20 },
        { 20, 0, "1/1", false, false, 20 },
        { 21, 1, "2/2", true, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " rows, " + std::to_string(c.nexts) + " next");
        total = c.total;
        // Search always starts at page 1, even though the previous case left the page on 2 or 3.
        ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
        for (int i = 0; i < c.nexts; ++i)
            ASSERT_TRUE(Await([&] { QTest::mouseClick(page->btn_next, Qt::LeftButton); }));
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(page->btn_prev->isEnabled(), c.prev);
        EXPECT_EQ(page->btn_next->isEnabled(), c.next);
        EXPECT_EQ(page->grid()->rowCount(), c.rows);
        EXPECT_EQ(page->lab_total->text(), QString::fromUtf8("共 %1 条记录").arg(c.total));
    }
    // Next on the last page and previous on the first send nothing.
    const size_t sent = Requests().size();
    // The last case left page 2/2, so next must send nothing. The search then resets to page 1 of
    // 45 rows, where previous must also send nothing. Only the search's request is counted, hence
    // sent + 1.
    page->btn_nextClick();
    total = 45;
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    page->btn_prevClick();
    EXPECT_EQ(Requests().size(), sent + 1);
    EXPECT_TRUE(session.messages.isEmpty());
}

TEST_F(Paging, SendsTheLinesInOrderWithTheKeywordTrimmedAndEnterStartingAtPageOne)
{
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    ASSERT_TRUE(Await([&] { page->btn_nextClick(); }));
    page->edt_keyword->setText(QString::fromUtf8("  螺丝 "));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent while on page 2, so the request with page "1" shows that Enter starts over. Accepting
    // the event keeps the key from reaching anything else.
    ASSERT_TRUE(Await([&] { QApplication::sendEvent(page->edt_keyword, &enter); }));
    EXPECT_TRUE(enter.isAccepted());
    const Request r = Requests().back();
    // The list's own fields come first, and the signing fields follow in a fixed order.
    EXPECT_EQ(r.names(), (std::vector<std::string> { "s", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("keyword"), "螺丝");
    EXPECT_EQ(r.value("page"), "1");
    EXPECT_EQ(r.value("perpage"), "20");
    EXPECT_EQ(Label(), "1/3");

    // A keyword made only of spaces is sent as empty.
    page->edt_keyword->setText("   ");
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    EXPECT_EQ(Requests().back().value("keyword"), "");
}

TEST_F(Paging, PageSizeFollowsTheSettingAndTheFallback)
{
    // Each of these settings falls back to the 30 from TestSetup, and 45 rows over 30 per page
    // make 2 pages.
    for (const char* setting : { "0", "-5", "", "abc" }) {
        sysmain()->PerPage = setting;
        ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
        EXPECT_EQ(Requests().back().value("perpage"), "30") << setting;
        EXPECT_EQ(Label(), "1/2");
    }
    // A reply is counted with the size in force when it arrives.
    api.hold("Xtest.page");
    sysmain()->PerPage = " 20 ";
    page->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    sysmain()->PerPage = "10";
    ASSERT_TRUE(Await([&] { api.release(0); }));
    // 45 rows over 10 per page give 5 pages; over 20 per page they would give 3.
    EXPECT_EQ(Label(), "1/5");
}

TEST_F(Paging, AFailedPageChangeKeepsThePageShown)
{
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    failPage = 2;
    page->btn_nextClick();
    // Waits on the message, because a failed load is not awaited through the loaded spy.
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty(); }));
    EXPECT_EQ(session.messages.back(), QString::fromUtf8("服务器忙"));
    EXPECT_EQ(page->list()->page(), 1);
    EXPECT_EQ(Label(), "1/3");
    EXPECT_TRUE(page->btn_next->isEnabled());
    // The rows of page 1 are still shown after the failed move to page 2.
    EXPECT_EQ(page->grid()->model()->displayText(0, 0), "NO1");

    // The next try asks for page 2 again, not 3.
    failPage = 0;
    ASSERT_TRUE(Await([&] { page->btn_nextClick(); }));
    EXPECT_EQ(Requests().back().value("page"), "2");
    EXPECT_EQ(Label(), "2/3");

    // A failure without a message, or with an empty one, shows the page's own text; previous fails back to
    // page 2.
    qsizetype shown = session.messages.size();
    // Covers a reply with no msg, a reply with an empty msg, and a msg of one space with ret given
    // as a string.
    for (const char* failed : { R"({"ret":500,"data":{}})", R"({"ret":500,"msg":"","data":{}})", R"({"ret":"0","msg":" "})" }) {
        SCOPED_TRACE(failed);
        api.reply("Xtest.page", failed);
        page->btn_prevClick();
        // Waits for one more message rather than for any message, since earlier ones remain in the
        // list.
        ASSERT_TRUE(qvt::WaitFor([&] { return session.messages.size() == shown + 1; }));
        ++shown;
        EXPECT_EQ(session.messages.back(), QString::fromUtf8("加载记录失败"));
        // Previous from page 2 asks for page 1; the failure leaves the list on page 2.
        EXPECT_EQ(page->list()->page(), 2);
        EXPECT_EQ(Label(), "2/3");
    }
}

TEST_F(Paging, OnlyTheAnswerToTheLatestRequestIsShown)
{
    api.hold("Xtest.page");
    page->edt_keyword->setText("old");
    page->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // Changed before the second search, so the newer answer reports 3 rows.
    total = 3;
    page->edt_keyword->setText("new");
    page->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    // The newer request, index 1, is answered first.
    ASSERT_TRUE(Await([&] { api.release(1); }));
    EXPECT_EQ(page->lab_total->text(), QString::fromUtf8("共 3 条记录"));

    // Changed back so that the old answer, if it were shown, would give a different count from 3.
    total = 45;
    api.release(0); // the slow answer to "old" comes last and is dropped
    // Waits for every worker to finish, so that the dropped answer has surely been handled before
    // the checks.
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(loaded->count(), 1);
    EXPECT_EQ(page->lab_total->text(), QString::fromUtf8("共 3 条记录"));
    EXPECT_EQ(page->grid()->rowCount(), 3);
}

TEST_F(Paging, AfterTheLastPageEmptiesTheListStepsBackOnce)
{
    // 41 rows make 3 pages, and the last page holds 1 row.
    total = 41;
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    ASSERT_TRUE(Await([&] { page->btn_nextClick(); }));
    ASSERT_TRUE(Await([&] { page->btn_nextClick(); }));
    ASSERT_EQ(Label(), "3/3");
    ASSERT_EQ(page->grid()->rowCount(), 1);

    total = 40; // its one row was deleted
    const size_t before = Requests().size();
    // Page 3 now comes back empty, so one Load sends two requests: page 3, then page 2. The label
    // reads 2/2 for 40 rows.
    ASSERT_TRUE(Await([&] { page->list()->Load(); }));
    const std::vector<Request> reqs = Requests();
    ASSERT_EQ(reqs.size(), before + 2);
    EXPECT_EQ(reqs[before].value("page"), "3");
    EXPECT_EQ(reqs[before + 1].value("page"), "2");
    EXPECT_EQ(Label(), "2/2");
    EXPECT_EQ(page->grid()->rowCount(), 20);
    EXPECT_FALSE(page->btn_next->isEnabled());

    // A server that keeps answering an empty page is asked once more, not again and again.
    api.reply("Xtest.page", PageReply(1, 0, 40));
    // Every answer is now empty with total 40, so page 5 is asked and then one step back is tried.
    // That makes two requests, before + 4 in all, after which the list stops.
    page->list()->setPage(5);
    ASSERT_TRUE(Await([&] { page->list()->Load(); }));
    EXPECT_EQ(Requests().size(), before + 4);
    EXPECT_EQ(Label(), "2/2");

    // Everything deleted: page 1 of nothing.
    api.reply("Xtest.page", PageReply(1, 0, 0));
    page->list()->setPage(2);
    // A total of 0 brings the list to page 1 of 1 and disables previous.
    ASSERT_TRUE(Await([&] { page->list()->Load(); }));
    EXPECT_EQ(Label(), "1/1");
    EXPECT_EQ(page->lab_total->text(), QString::fromUtf8("共 0 条记录"));
    EXPECT_FALSE(page->btn_prev->isEnabled());
}

TEST_F(Paging, RepliesWithoutItemsChangeNothingAndAMissingTotalReadsOnePage)
{
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    // The reply has a total but no items, so the page, the label and the messages stay as they
    // were.
    api.reply("Xtest.page", listtest::Ok(qv::Json { { "total", 7 } }));
    page->btn_nextClick();
    // Waits on the request count and idle workers rather than on loaded.
    ASSERT_TRUE(qvt::WaitFor([&] { return Requests().size() == 2 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(Label(), "1/3");
    EXPECT_EQ(page->list()->page(), 1);
    EXPECT_TRUE(session.messages.isEmpty());

    qv::Json rows = qv::Json::array({ qv::Json { { "bill_no", "X" } }, qv::Json { { "bill_no", "Y" } } });
    // A total that is not a number is read as a single page, while the two items still fill the
    // grid.
    api.reply("Xtest.page", listtest::Ok(qv::Json { { "items", rows }, { "total", "many" } }));
    ASSERT_TRUE(Await([&] { page->btn_searchClick(); }));
    EXPECT_EQ(Label(), "1/1");
    EXPECT_FALSE(page->btn_next->isEnabled());
    EXPECT_EQ(page->grid()->rowCount(), 2);
}

TEST_F(Paging, SavingTheLayoutIsTheMenusFirstItem)
{
    ASSERT_GE(page->menu()->Items()->Count(), 1);
    TMyPopItem* item = page->menu()->Items()->Item(0);
    EXPECT_EQ(item->Caption, QString::fromUtf8("保存表格布局"));
    // The width key comes from the bill_no column set in SetUp, stored under layoutSection.
    item->OnClick();
    EXPECT_EQ(session.messages, QStringList { QString::fromUtf8("表格布局保存成功") });
    IniFile f(f_data->gridIniPath());
    EXPECT_TRUE(f.ValueExists("gridsettest", "bill_no.Width"));
}

} // namespace

namespace {

// Subclassed so that SetupStandaloneTitle can be called from a constructor.
class StandalonePage : public TPagedListPage
{
public:
    explicit StandalonePage(QWidget* owner)
        : TPagedListPage(owner, TestSetup())
    {
        SetupStandaloneTitle();
    }
};

TEST(PagedListPage, WearsItsOwnTitleBarOnlyOutsideTheMainWindow)
{
    listtest::Session session { "http://127.0.0.1:9/" };
    // With no owner the page is not embedded, and its own title bar's client area holds the grid
    // and the paging buttons.
    StandalonePage alone(nullptr);
    EXPECT_FALSE(alone.Embedded);
    TMyxTitle* title = alone.findChild<TMyxTitle*>();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->clientArea()->isAncestorOf(alone.grid()));
    EXPECT_TRUE(title->clientArea()->isAncestorOf(alone.btn_next));

    // Hosted by the main window: no title bar of its own.
    Tf_main mainWindow;
    // Owned by the main window, the page counts as embedded and builds no title bar.
    StandalonePage hosted(&mainWindow);
    EXPECT_TRUE(hosted.Embedded);
    EXPECT_EQ(hosted.findChild<TMyxTitle*>(), nullptr);
}

} // namespace
