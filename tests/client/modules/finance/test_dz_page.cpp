// The reconciliation page against a scripted server: a showing loads nothing until the kind is set, the
// summary request and its labels, sums and paging, switching kind, a company's bills with their captions,
// only the latest company's answer shown, failures, and date boxes that take no typing.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "app/palette.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "modules/common/pagedlistpage.h"
#include "modules/finance/u_dz.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "client/test_list_fake.h"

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

// Every amount is taken as Json, so a case can give a number or a string.
Json Company(const char* name, const Json& count, const Json& in, const Json& out, const Json& net)
{
    return Json { { "company_name", name }, { "bill_count", count }, { "in_total", in }, { "out_total", out },
        { "net_total", net } };
}

// Only the number, type, quantity and amounts vary. Status is "1" and the remark is fixed, and the
// status test below changes status per row.
Json DzBill(const char* no, const char* type, const Json& qty, const Json& total, const Json& net)
{
    return Json { { "bill_no", no }, { "bill_date", "2024-03-05" }, { "bill_type_name", type }, { "qty", qty },
        { "total", total }, { "net", net }, { "status", "1" }, { "remark", "月结" } };
}

// The texts of every column of one top-level item. A missing row gives an empty list, because the
// loop stops when item is null.
QStringList RowTexts(QTreeWidget* v, int row)
{
    QStringList out;
    QTreeWidgetItem* item = v->topLevelItem(row);
    for (int c = 0; item && c < v->columnCount(); ++c)
        out << item->text(c);
    return out;
}

// The label's text colour, read from the WindowText role of its palette.
QColor TextColor(QLabel* l)
{
    return l->palette().color(QPalette::WindowText);
}

class DzPage : public ::testing::Test
{
protected:
    // QtyDec 2 drives the quantity column: 10 is shown as "10" and -2.125 as "-2.13". The summary
    // handler adds "sum" only while sum is not null, so a test can drop the key by setting sum to
    // Json().
    void SetUp() override
    {
        sysmain()->QtyDec = 2;
        api.on("Xdz.summary", [this](const Request&) {
            Json data = { { "items", items }, { "total", total } };
            if (!sum.is_null())
                data["sum"] = sum;
            return Ok(data);
        });
        // Echoes the requested company_name, so the caption shows the name that was sent. The net
        // total is always 130.5.
        api.on("Xdz.detail", [this](const Request& r) {
            return Ok(Json { { "items", bills }, { "company_name", r.value("company_name") }, { "total", 130.5 } });
        });
    }

    // Shown by the main window, then told its kind.
    std::unique_ptr<Tf_dz> Open(const QString& kind = "cg")
    {
        auto p = std::make_unique<Tf_dz>();
        p->resize(1232, 780);
        // Counts summary-list loads; Await relies on this spy.
        loaded = std::make_unique<QSignalSpy>(p->summaryList(), &TPagedList::loaded);
        p->show();
        EXPECT_EQ(api.count("Xdz.summary"), 0u); // showing alone loads nothing
        EXPECT_TRUE(Await([&] { p->SetDzType(kind); }));
        return p;
    }
    bool Await(const std::function<void()>& act)
    {
        const int before = loaded ? int(loaded->count()) : 0;
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    // Waits for a new detail request to reach the server and for the workers to be idle. The bills
    // filling the list is awaited separately.
    bool AwaitDetail(const std::function<void()>& act)
    {
        const size_t before = api.count("Xdz.detail");
        act();
        return qvt::WaitFor([&] { return api.count("Xdz.detail") > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Summaries() const { return api.requests("Xdz.summary"); }

    ListApi api;
    listtest::Session session { api.url() };
    // Mixes numbers and strings, including the count "1", to check that both are formatted the
    // same way.
    Json items = Json::array({ Company("宏达五金", 3, 150.5, "20", 130.5), Company("远方供应", "1", 10, 0, 10) });
    int total = 2;
    Json sum = Json { { "in_total", 160.5 }, { "out_total", 20 }, { "net_total", "140.5" } };
    // The second bill has qty -2.125 and a string total.
    Json bills = Json::array({ DzBill("CG1", "采购入库", 10, 100, 100), DzBill("CG2", "采购退货", -2.125, "20", -20) });
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(DzPage, OpeningLoadsPageOneOfTheKindAndFillsTheCompanies)
{
    auto p = Open("cg");
    // The default range is the last 30 days up to today.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(p->edt_sdate->date(), today.addDays(-30));
    EXPECT_EQ(p->edt_edate->date(), today);
    EXPECT_EQ(p->lab_title->text(), U("采购对账"));
    EXPECT_EQ(p->lab_detail->text(), U("点击上方单位查看对账明细（入库为正、退货为负）"));
    ASSERT_EQ(Summaries().size(), 1u);
    const Request r = Summaries()[0];
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "dztype", "sdate", "edate", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("dztype"), "cg");
    EXPECT_EQ(r.value("sdate"), today.addDays(-30).toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("edate"), today.toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("page"), "1");
    // 20 per page: SetUp leaves PerPage alone, and the paging test relies on pages of twenty.
    EXPECT_EQ(r.value("perpage"), "20");

    ASSERT_EQ(p->ListView1->topLevelItemCount(), 2);
    // Amounts are shown with two decimals: "20" becomes "20.00" and 0 becomes "0.00".
    EXPECT_EQ(RowTexts(p->ListView1, 0), (QStringList { U("宏达五金"), "3", "150.50", "20.00", "130.50" }));
    EXPECT_EQ(RowTexts(p->ListView1, 1), (QStringList { U("远方供应"), "1", "10.00", "0.00", "10.00" }));
    // Amount columns are right-aligned and vertically centred.
    EXPECT_EQ(p->ListView1->topLevelItem(0)->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(p->lab_total->text(), U("共 2 家单位"));
    EXPECT_EQ(p->lab_page->text(), "1/1");
    EXPECT_EQ(p->lab_sum1->text(), U("合计：订单金额 160.50 元"));
    EXPECT_EQ(p->lab_sum2->text(), U("　　退货金额 20.00 元"));
    EXPECT_EQ(p->lab_sum3->text(), U("　　净额 140.50 元"));
    EXPECT_EQ(TextColor(p->lab_sum3), qv::pal::AmountGreen);
}

TEST_F(DzPage, SumLabelsAndTheirColours)
{
    auto p = Open();
    // The net label: a negative value is red, zero and the non-numeric "abc" are black and read
    // 0.00, and 12.345 is shown as 12.35 in green.
    const struct
    {
        Json net;
        const char* text;
        QColor color;
    } cases[] = {
        { -5, "　　净额 -5.00 元", qv::pal::AmountRed },
        { "0", "　　净额 0.00 元", qv::pal::AmountBlack },
        { "abc", "　　净额 0.00 元", qv::pal::AmountBlack },
        { 12.345, "　　净额 12.35 元", qv::pal::AmountGreen },
    };
    for (const auto& c : cases) {
        // Changed before each search; the handler reads it at the time of the request.
        sum["net_total"] = c.net;
        sum["out_total"] = 0;
        ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
        EXPECT_EQ(p->lab_sum3->text(), U(c.text));
        EXPECT_EQ(TextColor(p->lab_sum3), c.color);
        // The return amount is red whatever its value.
        EXPECT_EQ(p->lab_sum2->text(), U("　　退货金额 0.00 元"));
        EXPECT_EQ(TextColor(p->lab_sum2), qv::pal::AmountRed);
    }
    // Without "sum" the labels keep their texts and colours.
    sum = Json();
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(p->lab_sum3->text(), U("　　净额 12.35 元"));
    EXPECT_EQ(TextColor(p->lab_sum3), qv::pal::AmountGreen);
}

TEST_F(DzPage, PagingByTwenty)
{
    // 21 companies at twenty per page give two pages.
    total = 21;
    auto p = Open();
    EXPECT_EQ(p->lab_page->text(), "1/2");
    EXPECT_FALSE(p->btn_prev->isEnabled());
    EXPECT_TRUE(p->btn_next->isEnabled());
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    EXPECT_EQ(Summaries().back().value("page"), "2");
    EXPECT_EQ(p->lab_page->text(), "2/2");
    EXPECT_TRUE(p->btn_prev->isEnabled());
    EXPECT_FALSE(p->btn_next->isEnabled());
    const size_t before = Summaries().size();
    // On the last page the next button sends nothing.
    p->btn_nextClick(); // on the last page: nothing
    EXPECT_EQ(Summaries().size(), before);

    // An empty answer after a search goes back to page 1, shows a single page and disables both
    // buttons.
    items = Json::array();
    total = 0;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(Summaries().back().value("page"), "1");
    EXPECT_EQ(p->lab_total->text(), U("共 0 家单位"));
    EXPECT_EQ(p->lab_page->text(), "1/1");
    EXPECT_FALSE(p->btn_prev->isEnabled());
    EXPECT_FALSE(p->btn_next->isEnabled());
    EXPECT_EQ(p->ListView1->topLevelItemCount(), 0);
}

TEST_F(DzPage, ChoosingACompanyListsItsBills)
{
    // Surrounding spaces in the name; the detail request must carry it trimmed.
    items[1]["company_name"] = "  远方供应 ";
    auto p = Open();
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(1)); }));
    // AwaitDetail returns once the request is seen, so the two bills are awaited here.
    ASSERT_TRUE(qvt::WaitFor([&] { return p->ListView2->topLevelItemCount() == 2; }));
    const Request r = api.requests("Xdz.detail").back();
    EXPECT_EQ(r.names(),
        (std::vector<std::string> { "s", "dztype", "company_name", "sdate", "edate", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("company_name"), "远方供应");
    EXPECT_EQ(r.value("dztype"), "cg");
    EXPECT_EQ(p->lab_detail->text(), U("对账明细（远方供应）合计净额 130.50 元"));
    EXPECT_EQ(RowTexts(p->ListView2, 0),
        (QStringList { "CG1", "2024-03-05", U("采购入库"), "10", "100.00", "100.00", U("正常"), U("月结") }));
    EXPECT_EQ(RowTexts(p->ListView2, 1),
        (QStringList { "CG2", "2024-03-05", U("采购退货"), "-2.13", "20.00", "-20.00", U("正常"), U("月结") }));

    // Status other than exactly "1" is voided; none at all is valid.
    bills = Json::array({ DzBill("A", "", 1, 1, 1), DzBill("B", "", 1, 1, 1), DzBill("C", "", 1, 1, 1) });
    // Status 0 as a number, "2" as a string, and no status at all.
    bills[0]["status"] = 0;
    bills[1]["status"] = "2";
    bills[2].erase("status");
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0)); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return p->ListView2->topLevelItemCount() == 3; }));
    EXPECT_EQ(p->ListView2->topLevelItem(0)->text(6), U("已作废"));
    EXPECT_EQ(p->ListView2->topLevelItem(1)->text(6), U("已作废"));
    EXPECT_EQ(p->ListView2->topLevelItem(2)->text(6), U("正常"));

    // An empty array: the caption with the net amount; no "items": the note, and the list emptied.
    api.reply("Xdz.detail", Ok(Json { { "items", Json::array() }, { "company_name", "远方供应" }, { "total", 0 } }));
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(1)); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return p->ListView2->topLevelItemCount() == 0; }));
    EXPECT_EQ(p->lab_detail->text(), U("对账明细（远方供应）合计净额 0.00 元"));
    api.reply("Xdz.detail", Ok(Json { { "total", 0 } }));
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0)); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return p->lab_detail->text() == U("该单位在所选期间暂无对账明细"); }));

    // Refused: the message, and what is shown stays.
    const struct
    {
        std::string reply;
        const char* message;
    } failures[] = {
        { listtest::Fail("请选择往来单位", 400), "请选择往来单位" },
        { listtest::Fail("", 500), "加载对账明细失败" }, // an empty message box tells nothing
        { R"({"ret":500,"data":{}})", "加载对账明细失败" },
    };
    // Alternates between the two companies, so every selection changes the current item. Selecting
    // the item that is already current would send no request.
    int pick = 1;
    for (const auto& f : failures) {
        api.reply("Xdz.detail", f.reply);
        session.messages.clear();
        ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(pick)); }));
        pick = 1 - pick;
        ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty(); }));
        EXPECT_EQ(session.messages, QStringList { U(f.message) });
        // The note from the previous step stays; a failure does not rewrite it.
        EXPECT_EQ(p->lab_detail->text(), U("该单位在所选期间暂无对账明细"));
    }
}

TEST_F(DzPage, OnlyTheLatestCompanysAnswerIsShown)
{
    auto p = Open();
    // Holds the detail answers so their order can be chosen; selecting two companies gives two
    // held requests.
    api.hold("Xdz.detail");
    p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0));
    p->ListView1->setCurrentItem(p->ListView1->topLevelItem(1));
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    // The later company answers first, the earlier one after it.
    api.release([](const Request& r) { return r.value("company_name") == "远方供应"; });
    ASSERT_TRUE(qvt::WaitFor([&] { return p->ListView2->topLevelItemCount() == 2; }));
    // The earlier company's answer then arrives late. The wait for three responses (one summary
    // and two details) ensures it was handled before the caption is checked.
    api.release([](const Request& r) { return r.value("company_name") == "宏达五金"; });
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() >= 3 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(p->lab_detail->text(), U("对账明细（远方供应）合计净额 130.50 元"));

    // A company's answer that arrives after the summary was refilled belongs to the list that was replaced.
    p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0));
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 3; }));
    const int summaries = int(loaded->count());
    p->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() > summaries; }));
    // Refilling the summary empties the bills at once. The held answer released next must not fill
    // them again.
    EXPECT_EQ(p->ListView2->topLevelItemCount(), 0);
    api.release([](const Request&) { return true; });
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p->ListView2->topLevelItemCount(), 0);
}

TEST_F(DzPage, RefillAndBlankNamesLoadNoBills)
{
    // The first company's name is only spaces, so selecting it sends no detail request.
    items = Json::array({ Company("   ", 1, 1, 0, 1), Company("宏达五金", 1, 1, 0, 1) });
    auto p = Open();
    p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(api.count("Xdz.detail"), 0u);
    // A refill with a company selected reports no selection of its own.
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(1)); }));
    const size_t details = api.count("Xdz.detail");
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(api.count("Xdz.detail"), details);
    EXPECT_EQ(p->ListView2->topLevelItemCount(), 0);
}

TEST_F(DzPage, SwitchingKindAndOpeningAgain)
{
    auto p = Open("cg");
    ASSERT_TRUE(AwaitDetail([&] { p->ListView1->setCurrentItem(p->ListView1->topLevelItem(0)); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return p->ListView2->topLevelItemCount() == 2; }));
    // The start date and keyword are set before switching kind, to check which of them the switch
    // keeps.
    p->edt_sdate->setDate(QDate(2024, 1, 1));
    p->edt_keyword->setText(U(" 宏达 "));

    // The sales item while the page is shown: bills emptied, retitled, page 1, dates kept.
    api.hold("Xdz.summary");
    p->SetDzType("xs");
    EXPECT_EQ(p->ListView2->topLevelItemCount(), 0);
    EXPECT_TRUE(p->detailRows().is_null());
    EXPECT_EQ(p->lab_title->text(), U("销售对账"));
    EXPECT_EQ(p->lab_detail->text(), U("点击上方单位查看对账明细（出库为正、退货为负）"));
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    api.unhold("Xdz.summary");
    // Releases the held summary request by index.
    ASSERT_TRUE(Await([&] { api.release(0); }));
    Request r = Summaries().back();
    EXPECT_EQ(r.value("dztype"), "xs");
    EXPECT_EQ(r.value("sdate"), "2024-01-01");
    EXPECT_EQ(r.value("keyword"), "宏达");

    // Only "xs" exactly is sales.
    ASSERT_TRUE(Await([&] { p->SetDzType("XS"); }));
    EXPECT_EQ(Summaries().back().value("dztype"), "cg");

    // Opening again: dates and page reset, keyword kept, the old rows stay until the reply.
    total = 50;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    // Showing again resets the dates at once but keeps the old rows; the kind call then loads page
    // 1 with the kept keyword.
    p->hide();
    p->show();
    EXPECT_EQ(p->edt_sdate->date(), QDate::currentDate().addDays(-30));
    EXPECT_EQ(p->ListView1->topLevelItemCount(), 2);
    ASSERT_TRUE(Await([&] { p->SetDzType("cg"); }));
    r = Summaries().back();
    EXPECT_EQ(r.value("page"), "1");
    EXPECT_EQ(r.value("keyword"), "宏达");
    EXPECT_EQ(r.value("sdate"), QDate::currentDate().addDays(-30).toString("yyyy-MM-dd").toStdString());
}

TEST_F(DzPage, KeywordEnterQueriesAndDatesTakeNoTyping)
{
    total = 50;
    auto p = Open();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    const size_t before = Summaries().size();
    const QDate start = p->edt_sdate->date();
    // Arrow keys, digits and backspace in the date box leave its date unchanged.
    p->edt_sdate->setFocus();
    QTest::keyClick(p->edt_sdate, Qt::Key_Up);
    QTest::keyClick(p->edt_sdate, Qt::Key_Down);
    QTest::keyClicks(p->edt_sdate, "2020");
    QTest::keyClick(p->edt_sdate, Qt::Key_Backspace);
    EXPECT_EQ(p->edt_sdate->date(), start);
    // Changing a date sends nothing by itself.
    p->edt_edate->setDate(QDate(2030, 1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(Summaries().size(), before);

    QSignalSpy entered(p->edt_keyword, &QLineEdit::returnPressed);
    p->edt_keyword->setText(U("  CG-1 "));
    ASSERT_TRUE(Await([&] { QTest::keyClick(p->edt_keyword, Qt::Key_Return); }));
    // Unlike the debt page, Enter reaches the line edit here as well as starting the query.
    EXPECT_EQ(entered.count(), 1); // the key goes on to the box
    EXPECT_EQ(Summaries().back().value("keyword"), "CG-1");
    EXPECT_EQ(Summaries().back().value("page"), "1");
    EXPECT_EQ(Summaries().back().value("edate"), "2030-01-01");
}

TEST_F(DzPage, AFailedSummaryKeepsWhatIsShown)
{
    // 50 companies give three pages; after the next click the page shows 2/3.
    total = 50;
    auto p = Open();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { listtest::Fail("无权限操作，请联系账本管理员", 403), "无权限操作，请联系账本管理员" },
        { R"({"ret":"500"})", "加载对账汇总失败" },
    };
    // Each failure is a next-page attempt. The page label, rows and sums must stay as they were on
    // page 2.
    for (const auto& c : cases) {
        api.reply("Xdz.summary", c.reply);
        session.messages.clear();
        p->btn_nextClick();
        ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(session.messages, QStringList { U(c.message) });
        EXPECT_EQ(p->lab_page->text(), "2/3");
        EXPECT_EQ(p->ListView1->topLevelItemCount(), 2);
        EXPECT_EQ(p->lab_sum1->text(), U("合计：订单金额 160.50 元"));
    }
    // A success without items changes nothing either.
    api.reply("Xdz.summary", Ok(Json { { "total", 0 } }));
    const size_t before = Summaries().size();
    p->btn_searchClick();
    // Waits for the request to reach the server and for the workers to be idle, then lets the
    // queued handling run before checking.
    ASSERT_TRUE(qvt::WaitFor([&] { return Summaries().size() > before && xhttp::ActiveWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(p->lab_total->text(), U("共 50 家单位"));
}

} // namespace
