// The bill lists against the real server: each list shows only its type within the dates, the keyword
// narrows it, the sum label matches the bills, paging walks the pages, delete refreshes, and the list
// reloads after the bill editor closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "core/numfmt.h"
#include "modules/bill/u_bill.h"
#include "modules/lists/u_billlist.h"
#include "support/testserver.h"

namespace {

using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// One single-line bill. The expected sums are qty × price, although save sends each line's amount
// as 0. XS4 (April) and XS0 (February) fall outside March, so no list shows them.
struct Bill
{
    const char* type;
    const char* no;
    const char* date;
    const char* company;
    double qty;
    double price;
};

// Several types and dates; the list under test looks at March 2024.
const Bill kBills[] = {
    { "out", "XS1", "2024-03-01", "华东商贸", 2, 10 },
    { "out", "XS2", "2024-03-15", "华南五金", 1, 99.9 },
    { "out", "XS3", "2024-03-31", "华东商贸", 3, 0.5 },
    { "out", "XS4", "2024-04-01", "华东商贸", 1, 1000 },
    { "out", "XS0", "2024-02-29", "北方百货", 1, 500 },
    { "in", "CG1", "2024-03-10", "华东商贸", 10, 2 },
    { "sr", "XT1", "2024-03-12", "华东商贸", 1, 10 },
    { "pr", "CT1", "2024-03-20", "供应商甲", 1, 3 },
};

// Each test starts from a fresh server holding every bill in kBills, saved through the API under
// "boss01".
class E2EBillList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        for (const Bill& b : kBills)
            save(b);
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        // Twenty rows per page puts every March bill on one page. Tests that page set a smaller
        // value before querying.
        sysmain()->PerPage = "20";
    }
    void TearDown() override
    {
        page.reset();
        session.reset();
    }

    // An empty bill_uid saves a new bill, under the number given in the Bill.
    void save(const Bill& b)
    {
        Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "螺丝" }, { "spec", "" }, { "unit", "个" },
            { "price", b.price }, { "qty", b.qty }, { "amount", 0 }, { "remark", "" } };
        std::vector<std::string> l = { "bill_uid=", std::string("type=") + b.type, std::string("bill_no=") + b.no,
            std::string("bill_date=") + b.date, std::string("company_name=") + b.company,
            "receiver=", "tel=", "address=", "salesman=", "remark=" };
        for (int i = 1; i <= 5; ++i)
            l.push_back("ext" + std::to_string(i) + "=");
        l.push_back("items=" + qv::DumpJson(Json::array({ line })));
        qvt::ApiClient::Result r = client->call("Xbill.save", l, token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }

    // The spy is attached before the list type is set, so the first load is counted. That first
    // load is followed by a query for March 2024.
    void Open(const QString& type)
    {
        page = std::make_unique<Tf_billlist>();
        page->resize(1232, 780);
        loaded = std::make_unique<QSignalSpy>(page->list(), &TPagedList::loaded);
        page->SetBillListType(type);
        // Exactly one load from setting the type, before the dates are applied.
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1; }));
        ASSERT_TRUE(Query([&] {
            page->date_s->setDate(QDate(2024, 3, 1));
            page->date_e->setDate(QDate(2024, 3, 31));
            page->btn_searchClick();
        }));
    }
    // The count is taken before the action, so an earlier load is not mistaken for the one the
    // action causes.
    bool Query(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before; });
    }
    // The bill_no of each shown row, in the order the grid displays them.
    QStringList Numbers() const
    {
        QStringList out;
        TListGrid* g = page->grid();
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->model()->displayText(r, g->columnOf("bill_no"));
        return out;
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_billlist> page;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(E2EBillList, EachListShowsOnlyItsTypeWithinTheDatesAndSumsThem)
{
    // Rows come newest date first: XS3 (31st), XS2 (15th), XS1 (1st). The out sum is 2 × 10 + 99.9
    // + 3 × 0.5 = 121.40, and the in sum is 10 × 2 = 20.00.
    const struct
    {
        const char* type;
        QStringList numbers;
        const char* sum;
    } cases[] = {
        { "out", { "XS3", "XS2", "XS1" }, "合计金额 121.40 元" },
        { "in", { "CG1" }, "合计金额 20.00 元" },
        { "sr", { "XT1" }, "合计金额 10.00 元" },
        { "pr", { "CT1" }, "合计金额 3.00 元" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Open(c.type);
        EXPECT_EQ(Numbers(), c.numbers);
        EXPECT_EQ(page->lab_sum->text(), U(c.sum));
        EXPECT_EQ(page->lab_total->text(), U("共 %1 张单据").arg(c.numbers.size()));
        EXPECT_EQ(page->lab_page->text(), "1/1");
        // The maker column shows the account that saved the bills.
        EXPECT_EQ(page->grid()->model()->displayText(0, page->grid()->columnOf("display_name")), "boss01");
        const int t = page->grid()->columnOf("total");
        // The footer sums the shown page, which here is every match.
        EXPECT_EQ(U("合计金额 ") + page->grid()->model()->footerText(t) + U(" 元"), U(c.sum));
    }
    // None of the four lists raised a message.
    EXPECT_TRUE(session->messages.isEmpty());
}

TEST_F(E2EBillList, KeywordNarrowsTheListAndPagingWalksIt)
{
    Open("out");
    // The surrounding spaces do not stop the match. Only the 华东商贸 bills XS3 and XS1 remain, with
    // 1.5 + 20 = 21.50.
    page->edt_keyword->setText(U(" 华东 "));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(Query([&] { QApplication::sendEvent(page->edt_keyword, &enter); }));
    EXPECT_EQ(Numbers(), (QStringList { "XS3", "XS1" }));
    EXPECT_EQ(page->lab_sum->text(), U("合计金额 21.50 元"));

    page->edt_keyword->clear();
    // Read on the next search: three March bills at two per page make two pages.
    sysmain()->PerPage = "2";
    ASSERT_TRUE(Query([&] { page->btn_searchClick(); }));
    EXPECT_EQ(Numbers(), (QStringList { "XS3", "XS2" }));
    EXPECT_EQ(page->lab_page->text(), "1/2");
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    EXPECT_EQ(Numbers(), QStringList { "XS1" });
    EXPECT_EQ(page->lab_page->text(), "2/2");
    EXPECT_EQ(page->lab_sum->text(), U("合计金额 121.40 元")); // every match, not the page
    // On the last page the next button is disabled.
    EXPECT_FALSE(page->btn_next->isEnabled());
}

// XS1 is alone on page 2. Once it is deleted, the list falls back to the one page left, with
// 121.40 − 20 = 101.40.
TEST_F(E2EBillList, DeletingTheLastRowOfTheLastPageRefreshesToThePageThatIsLeft)
{
    sysmain()->PerPage = "2";
    Open("out");
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    ASSERT_EQ(Numbers(), QStringList { "XS1" });
    ASSERT_TRUE(Query([&] { page->btn_delClick(); }));
    // Exactly one confirmation was asked, naming the bill's number.
    EXPECT_EQ(session->questions, QStringList { U("确定删除单据 XS1 ？删除后不可恢复。") });
    EXPECT_EQ(session->messages, QStringList { U("删除成功") });
    EXPECT_EQ(Numbers(), (QStringList { "XS3", "XS2" }));
    EXPECT_EQ(page->lab_page->text(), "1/1");
    EXPECT_EQ(page->lab_sum->text(), U("合计金额 101.40 元"));
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM bills WHERE bill_no = 'XS1'"), "0");
}

TEST_F(E2EBillList, TheListReloadsAfterTheBillEditorCloses)
{
    Open("out");
    bool editorSeen = false;
    QTimer poll;
    // btn_addClick opens the editor modally, so this timer finds it from inside that modal loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* ed = qobject_cast<Tf_bill*>(QApplication::activeModalWidget());
        if (!ed)
            return;
        poll.stop();
        // Add opens an empty new bill of the list's own type.
        editorSeen = ed->BillType() == "out" && ed->BillUid().isEmpty();
        // What the user did in the editor: one more bill saved.
        save({ "out", "XS9", "2024-03-20", "新客户", 1, 1 });
        // Closing the editor without saving in it still makes the list reload; Query waits for
        // that load.
        ed->reject();
    });
    poll.start(20);
    ASSERT_TRUE(Query([&] { page->btn_addClick(); }));
    EXPECT_TRUE(editorSeen);
    // XS9, dated 20 March, sorts between XS3 and XS2, and the sum grows by 1 × 1 to 122.40.
    EXPECT_EQ(Numbers(), (QStringList { "XS3", "XS9", "XS2", "XS1" }));
    EXPECT_EQ(page->lab_sum->text(), U("合计金额 122.40 元"));
}

} // namespace
