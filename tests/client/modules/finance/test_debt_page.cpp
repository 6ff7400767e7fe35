// The receivables and payables page against a scripted server: nothing before its direction, the request in
// order, the reload rule of opening and SetDebtType, captions per direction, page size, sums, the debt column's
// cells, the check box and Enter, failures, and the layout the two pages share.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/palette.h"
#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/finance/u_debt.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// UTF-8 literal to QString, used for every caption and message compared below.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Only the name and the debt vary between rows. paid_total is given as the string "200" to show
// that string amounts are formatted like numbers, as "200.00".
Json DebtRow(const char* name, const Json& debt)
{
    return Json { { "company_name", name }, { "doc_total", 1234.5 }, { "paid_total", "200" }, { "debt", debt },
        { "bill_date", "2024-03-05" }, { "bill_count", 3 } };
}

class DebtPage : public ::testing::Test
{
protected:
    // PerPage is emptied, so the page falls back to 40 per page. The handler reads items, total
    // and sums at the time of each request, so a test can change them before opening or between
    // loads.
    void SetUp() override
    {
        sysmain()->PerPage = "";
        api.on("Xbill.companyDebts", [this](const Request&) {
            Json data = { { "items", items }, { "total", total } };
            // Copies each key of sums into the answer, so an empty sums object sends no sum keys
            // at all.
            for (auto it = sums.begin(); it != sums.end(); ++it)
                data[it.key()] = *it;
            return Ok(data);
        });
    }

    // Builds the page without showing it. The spy on the list's loaded signal is created before
    // any load can start, so its count starts at zero. Each new page replaces loaded, so Await
    // counts only the latest page.
    std::unique_ptr<Tf_debt> Page()
    {
        auto p = std::make_unique<Tf_debt>();
        p->resize(1232, 780);
        loaded = std::make_unique<QSignalSpy>(p->list(), &TPagedList::loaded);
        return p;
    }
    // Shown by the main window, then told its direction.
    std::unique_ptr<Tf_debt> Open(const QString& dir = "out", const QString& title = U("应收款"))
    {
        auto p = Page();
        p->show();
        EXPECT_TRUE(Await([&] { p->SetDebtType(dir, title); }));
        return p;
    }
    // Runs act, then waits for a new loaded emission and for no HTTP worker to be active. It
    // returns false if that never happens. An act that sends no request therefore fails the wait.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Requests() const { return api.requests("Xbill.companyDebts"); }
    // Finds the column by field name, so the check holds wherever the column sits in the grid.
    QString Cell(Tf_debt& p, int row, const char* field)
    {
        return p.grid()->model()->displayText(row, p.grid()->columnOf(field));
    }
    QString Title(Tf_debt& p, const char* field)
    {
        return p.grid()->model()->headerData(p.grid()->columnOf(field), Qt::Horizontal).toString();
    }

    ListApi api;
    listtest::Session session { api.url() };
    // Three debts: a positive number, zero, and a negative amount given as a string. The debt-cell
    // test reads one row for each.
    Json items = Json::array({ DebtRow("华东商贸", 1034.5), DebtRow("宏达五金", 0), DebtRow("远方供应", "-12.5") });
    int total = 3;
    // Mixed numbers and strings, like the rows; the labels must format both.
    Json sums = Json { { "sum_doc", 3703.5 }, { "sum_paid", "600" }, { "sum_debt", 1022 } };
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(DebtPage, FirstOpeningOfReceivables)
{
    auto p = Page();
    p->show();
    // Before SetDebtType the page has no direction, so neither the search button nor Enter may
    // send anything.
    p->btn_searchClick(); // no direction yet: nothing is sent
    QTest::keyClick(p->edt_keyword, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(api.count("Xbill.companyDebts"), 0u);

    // Holds the request so the captions and zero sums can be read before any answer arrives.
    api.hold("Xbill.companyDebts");
    p->SetDebtType("out", U("应收款"));
    // Until the reply: the direction's words and zero sums.
    EXPECT_EQ(p->L_title->text(), U("应收款"));
    EXPECT_EQ(p->windowTitle(), U("应收款"));
    EXPECT_EQ(Title(*p, "doc_total"), U("应收"));
    EXPECT_EQ(Title(*p, "paid_total"), U("已收"));
    EXPECT_EQ(Title(*p, "debt"), U("欠款"));
    EXPECT_EQ(p->lab_sdoc->text(), U("应收合计 0.00"));
    EXPECT_EQ(p->lab_spaid->text(), U("已收合计 0.00"));
    EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 0.00"));
    // Waits until the request actually reaches the server. It is unheld for later requests and
    // then released by index.
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    api.unhold("Xbill.companyDebts");
    ASSERT_TRUE(Await([&] { api.release(0); }));

    const Request r = Requests()[0];
    // Order matters: the query fields come first, then the four appended fields from token to
    // sign.
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "type", "keyword", "only_debt", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("type"), "out");
    EXPECT_EQ(r.value("only_debt"), "1");
    EXPECT_EQ(r.value("page"), "1");
    // 40 because PerPage is empty in SetUp.
    EXPECT_EQ(r.value("perpage"), "40");
    EXPECT_EQ(p->lab_total->text(), U("共 3 个单位"));
    EXPECT_EQ(p->lab_sdoc->text(), U("应收合计 3703.50"));
    EXPECT_EQ(p->lab_spaid->text(), U("已收合计 600.00"));
    EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 1022.00"));
    ASSERT_EQ(p->grid()->rowCount(), 3);
    // 1234.5 becomes "1,234.50" with a thousands separator. The string "200" becomes "200.00".
    EXPECT_EQ(Cell(*p, 0, "doc_total"), "1,234.50");
    EXPECT_EQ(Cell(*p, 0, "paid_total"), "200.00");
    EXPECT_EQ(Cell(*p, 0, "bill_date"), "2024-03-05");
    EXPECT_EQ(Cell(*p, 0, "bill_count"), "3");
}

TEST_F(DebtPage, DebtCells)
{
    auto p = Open();
    const int col = p->grid()->columnOf("debt");
    // Each row's debt cell: the text it displays, its colour and bold. Zero shows a dash in the
    // settled colour, and the negative string "-12.5" shows as "-12.50" in red.
    const struct
    {
        int row;
        const char* text;
        QColor color;
    } cases[] = {
        { 0, "1,034.50", qv::pal::AmountRed },
        { 1, "—", qv::pal::AmountSettled },
        { 2, "-12.50", qv::pal::AmountRed },
    };
    for (const auto& c : cases) {
        const TCellParams cell = p->grid()->model()->cellParams(c.row, col);
        EXPECT_EQ(cell.text, U(c.text)) << c.row;
        EXPECT_EQ(cell.color, c.color) << c.row;
        EXPECT_TRUE(cell.bold) << c.row;
    }
    // Only the debt column is touched.
    EXPECT_EQ(Cell(*p, 1, "doc_total"), "1,234.50");
}

TEST_F(DebtPage, ReloadRuleOfOpeningAndSetDebtType)
{
    // With 40 per page, 100 companies give three pages, so the next-page click below has a page to
    // go to.
    total = 100;
    auto p = Open("in", U("应付款"));
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].value("type"), "in");

    // A later opening loads page 1 once, through the showing; the same direction and title send nothing.
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    p->hide();
    ASSERT_TRUE(Await([&] {
        p->show();
        p->SetDebtType("in", U("应付款"));
    }));
    // Lets any stray second request surface before counting.
    QCoreApplication::processEvents();
    ASSERT_EQ(Requests().size(), 3u);
    EXPECT_EQ(Requests()[2].value("page"), "1");

    // Another title reloads; while hidden nothing is sent.
    ASSERT_TRUE(Await([&] { p->SetDebtType("in", U("供应商欠款")); }));
    EXPECT_EQ(p->L_title->text(), U("供应商欠款"));
    EXPECT_EQ(Requests().size(), 4u);
    p->hide();
    // While hidden, even a change of direction sends nothing.
    p->SetDebtType("out", "");
    QCoreApplication::processEvents();
    EXPECT_EQ(Requests().size(), 4u);
}

// Every opening, of either page, reads the zero sums until the answer to its own request has come.
TEST_F(DebtPage, EveryOpeningReadsZeroSumsUntilItsAnswer)
{
    const struct
    {
        const char* dir;
        const char* title;
    } pages[] = { { "out", "应收款" }, { "in", "应付款" } };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.dir);
        auto p = Open(c.dir, U(c.title));
        ASSERT_EQ(p->lab_sdebt->text(), U("欠款合计 1022.00"));
        // Takes the word before the first space, so the check works for either direction's label
        // without spelling it out.
        const QString docWord = p->lab_sdoc->text().section(' ', 0, 0);
        const QString paidWord = p->lab_spaid->text().section(' ', 0, 0);
        EXPECT_EQ(p->lab_sdoc->text(), docWord + U(" 3703.50"));
        p->hide();

        // Held before counting, so the wait below sees exactly one new request from this opening.
        api.hold("Xbill.companyDebts");
        const size_t held = api.heldCount();
        p->show(); // as the main window opens it again
        p->SetDebtType(c.dir, U(c.title));
        ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == held + 1; }));
        EXPECT_EQ(p->lab_sdoc->text(), docWord + U(" 0.00"));
        EXPECT_EQ(p->lab_spaid->text(), paidWord + U(" 0.00"));
        EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 0.00"));

        api.unhold("Xbill.companyDebts");
        // Releases every held request.
        ASSERT_TRUE(Await([&] { api.release([](const qvt::ApiRequest&) { return true; }); }));
        EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 1022.00"));
        EXPECT_EQ(p->lab_spaid->text(), paidWord + U(" 600.00"));
    }
}

TEST_F(DebtPage, DirectionAndTitleArguments)
{
    // Only "out", exactly, gives receivables; "OUT", " out" and an empty direction give payables.
    // A blank title falls back to the direction's own title, and a title with text is trimmed.
    const struct
    {
        const char* dir;
        const char* title;
        const char* type;
        const char* shownTitle;
        const char* docWord;
    } cases[] = {
        { "out", "应收款", "out", "应收款", "应收" },
        { "OUT", "", "in", "应付款", "应付" },
        { " out", "  ", "in", "应付款", "应付" },
        { "out", "  ", "out", "应收款", "应收" },
        { "", " 我的应付 ", "in", "我的应付", "应付" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        auto p = Open(U(c.dir), U(c.title));
        EXPECT_EQ(p->debtType(), c.type);
        EXPECT_EQ(p->L_title->text(), U(c.shownTitle));
        EXPECT_EQ(Title(*p, "doc_total"), U(c.docWord));
        EXPECT_EQ(Requests().back().value("type"), c.type);
    }
}

TEST_F(DebtPage, PageSizeFromTheSettingAndPaging)
{
    // PerPage is trimmed, and an empty, zero or non-numeric setting falls back to 40. With 45
    // companies, 20 and 15 per page both give three pages, and 40 gives two.
    const struct
    {
        const char* perPage;
        const char* sent;
        const char* label; // with 45 companies
    } cases[] = {
        { "20", "20", "1/3" },
        { " 15 ", "15", "1/3" },
        { "", "40", "1/2" },
        { "0", "40", "1/2" },
        { "abc", "40", "1/2" },
    };
    total = 45;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perPage);
        sysmain()->PerPage = c.perPage;
        auto p = Open();
        EXPECT_EQ(Requests().back().value("perpage"), c.sent);
        EXPECT_EQ(p->lab_page->text(), c.label);
        EXPECT_FALSE(p->btn_prev->isEnabled());
        EXPECT_TRUE(p->btn_next->isEnabled());
    }
    // With 20 per page, two next-page clicks reach page 3 of 3, where next is disabled.
    sysmain()->PerPage = "20";
    auto p = Open();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    EXPECT_EQ(Requests().back().value("page"), "3");
    EXPECT_EQ(p->lab_page->text(), "3/3");
    EXPECT_FALSE(p->btn_next->isEnabled());

    // Unticking "仅看有欠款" on page 3 goes back to page 1 with only_debt=0.
    ASSERT_TRUE(Await([&] { p->chk_onlydebt->setChecked(false); }));
    EXPECT_EQ(Requests().back().value("only_debt"), "0");
    EXPECT_EQ(Requests().back().value("page"), "1");

    // Enter in the keyword box is swallowed and queries page 1 with the trimmed keyword.
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    // A count of 0 means the page consumed the key before the line edit could emit returnPressed.
    QSignalSpy entered(p->edt_keyword, &QLineEdit::returnPressed);
    p->edt_keyword->setText(U(" 华东 "));
    ASSERT_TRUE(Await([&] { QTest::keyClick(p->edt_keyword, Qt::Key_Return); }));
    EXPECT_EQ(entered.count(), 0);
    EXPECT_EQ(Requests().back().value("keyword"), "华东");
    EXPECT_EQ(Requests().back().value("page"), "1");
}

TEST_F(DebtPage, NoCompaniesAndMissingSums)
{
    // No rows, total 0 and no sum keys: the labels fall back to 0.00, and the pager shows a single
    // page.
    items = Json::array();
    total = 0;
    sums = Json::object();
    auto p = Open();
    EXPECT_EQ(p->lab_total->text(), U("暂无欠款数据"));
    EXPECT_EQ(p->lab_page->text(), "1/1");
    EXPECT_FALSE(p->btn_prev->isEnabled());
    EXPECT_FALSE(p->btn_next->isEnabled());
    EXPECT_EQ(p->lab_sdoc->text(), U("应收合计 0.00"));
    EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 0.00"));
    EXPECT_EQ(p->grid()->rowCount(), 0);
}

TEST_F(DebtPage, AFailedLoadKeepsTheRowsAndIsRepeatedOnlyByTheNextOpening)
{
    // A 500 with an empty message. The test waits only for some message, not for a particular
    // text.
    api.reply("Xbill.companyDebts", listtest::Fail("", 500));
    auto p = Page();
    p->show();
    p->SetDebtType("out", U("应收款"));
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
    // The load counts as requested even though it failed, which is why the repeated SetDebtType
    // below sends nothing.
    EXPECT_TRUE(p->loadRequested());
    // The same call again sends nothing: a request was made.
    p->SetDebtType("out", U("应收款"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Requests().size(), 1u);

    // The next opening repeats it.
    api.on("Xbill.companyDebts", [this](const Request&) {
        return Ok(Json { { "items", items }, { "total", total }, { "sum_debt", 1022 } });
    });
    p->hide();
    // Showing the page again is enough to repeat the failed load.
    ASSERT_TRUE(Await([&] { p->show(); }));
    EXPECT_EQ(p->grid()->rowCount(), 3);

    // A refusal that carries a message shows that message. A failure without one shows the page's
    // own text. In both cases the rows, the debt sum and the total stay from the last successful
    // load.
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { listtest::Fail("无权限操作，请联系账本管理员", 403), "无权限操作，请联系账本管理员" },
        { R"({"ret":500,"data":{}})", "加载欠款数据失败" },
    };
    for (const auto& c : cases) {
        api.reply("Xbill.companyDebts", c.reply);
        session.messages.clear();
        p->btn_searchClick();
        ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(session.messages, QStringList { U(c.message) });
        EXPECT_EQ(p->grid()->rowCount(), 3);
        EXPECT_EQ(p->lab_sdebt->text(), U("欠款合计 1022.00"));
        EXPECT_EQ(p->lab_total->text(), U("共 3 个单位"));
    }
}

TEST_F(DebtPage, TheTwoPagesShareTheirLayout)
{
    auto in = Open("in", U("应付款"));
    auto out = Open("out", U("应收款"));
    ASSERT_EQ(in->menu()->Items()->Count(), 2);
    EXPECT_EQ(in->menu()->Items()->Item(0)->Caption, U("保存表格布局"));
    EXPECT_EQ(in->menu()->Items()->Item(1)->Caption, U("导出Excel"));
    const int col = in->grid()->columnOf("company_name");
    // Widens a column on the payables page and saves the layout from there.
    in->grid()->setColumnWidth(col, 222);
    in->SaveLayoutItemClick();
    EXPECT_EQ(session.messages, QStringList { U("表格布局保存成功") });
    // A page made after the save starts with that layout; one made before keeps its own.
    EXPECT_NE(out->grid()->columnWidth(col), 222);
    auto later = Page();
    EXPECT_EQ(later->grid()->columnWidth(col), 222);
    EXPECT_EQ(later->grid()->columnWidth(later->grid()->columnOf("debt")), 150);
}

} // namespace
