// The journal statistics page against a scripted server: what a showing sends, the summary labels, the
// three groupings drawn from one reply without another request, failed and partial replies, and only the
// latest query's answer being shown.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "modules/finance/u_jzstat.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "client/test_list_fake.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Turns a UTF-8 source literal into a QString for comparing with the page's texts.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// One grouping row keyed by `key` (company_name, category or pay_method). Its net is income minus
// expense, so every row holds together.
Json Group(const char* key, const char* name, double income, double expense)
{
    return Json { { key, name }, { "income", income }, { "expense", expense }, { "net", income - expense } };
}

// A statistics reply whose summary is (income, expense, net, count).
std::string StatReply(
    double income, double expense, int count, const Json& companies, const Json& cats, const Json& pays)
{
    // The summary's net is derived the same way. The three grouping arrays are passed through as
    // given.
    Json data = Json::object();
    data["summary"]
        = Json { { "income", income }, { "expense", expense }, { "net", income - expense }, { "count", count } };
    data["companies"] = companies;
    data["cats"] = cats;
    data["pays"] = pays;
    return Ok(data);
}

class JzStat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default reply has income 500, expense 800 and 4 entries, so the balance is -300. One
        // company name is blank, one category is only spaces, and there are no pay-method rows.
        api.reply("Xjz.stat",
            StatReply(500, 800, 4,
                Json::array({ Group("company_name", "华东商贸", 500, 0), Group("company_name", "", 0, 800) }),
                Json::array({ Group("category", "销售收入", 500, 0), Group("category", "   ", 0, 800) }),
                Json::array()));
    }

    std::unique_ptr<Tf_jzstat> Show()
    {
        auto p = std::make_unique<Tf_jzstat>();
        p->show();
        // Waits for exactly the one request a showing sends.
        EXPECT_TRUE(Settled(1));
        return p;
    }
    // Requires exactly `requests` statistics requests and none in flight, so an extra request also
    // makes it fail.
    bool Settled(size_t requests)
    {
        return qvt::WaitFor([&] { return api.count("Xjz.stat") == requests && xhttp::ActiveWorkers() == 0; });
    }
    // Reads column 0 of each row, the group's name, whichever grouping is shown.
    QStringList Names(Tf_jzstat& p)
    {
        QStringList out;
        for (int r = 0; r < p.grid()->rowCount(); ++r)
            out << p.grid()->model()->displayText(r, 0);
        return out;
    }
    // The label's text colour is its palette's WindowText role.
    QColor Color(QLabel* l) { return l->palette().color(QPalette::WindowText); }

    ListApi api;
    listtest::Session session { api.url() };
};

TEST_F(JzStat, EveryShowingQueriesWithTheFilters)
{
    auto p = Show();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(p->windowTitle(), U("记账统计"));
    // The default period runs from the first of this month to today.
    EXPECT_EQ(p->dtp_sdate->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(p->dtp_edate->date(), today);
    EXPECT_EQ(p->cmb_io->currentText(), U("全部"));
    EXPECT_EQ(p->cmb_group->currentText(), U("按往来单位"));
    const Request r = api.requests("Xjz.stat")[0];
    // Unlike the journal page, there is no page or perpage: one reply holds everything.
    EXPECT_EQ(
        r.names(), (std::vector<std::string> { "s", "sdate", "edate", "io", "keyword", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("sdate"), QDate(today.year(), today.month(), 1).toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("io"), "0");

    // The direction queries at once, Enter in the keyword box too; the dates wait for the query button.
    p->dtp_sdate->setDate(QDate(2024, 5, 1));
    p->cmb_io->setCurrentIndex(1);
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(api.requests("Xjz.stat")[1].value("io"), "1");
    EXPECT_EQ(api.requests("Xjz.stat")[1].value("sdate"), "2024-05-01");
    // The spaces around the keyword are trimmed before it is sent.
    p->edt_keyword->setText(U("  华东 "));
    QTest::keyClick(p->edt_keyword, Qt::Key_Return);
    ASSERT_TRUE(Settled(3));
    EXPECT_EQ(api.requests("Xjz.stat")[2].value("keyword"), "华东");
    // Shown again: another query with the filters kept.
    p->hide();
    p->show();
    ASSERT_TRUE(Settled(4));
    EXPECT_EQ(api.requests("Xjz.stat")[3].value("io"), "1");
    EXPECT_EQ(p->cmb_io->currentIndex(), 1);
}

TEST_F(JzStat, SummaryLabelsAndTheBalanceColour)
{
    auto p = Show();
    EXPECT_EQ(p->lab_inc->text(), U("收入合计 500.00"));
    EXPECT_EQ(p->lab_exp->text(), U("支出合计 800.00"));
    EXPECT_EQ(p->lab_bal->text(), U("结余 -300.00（4 笔）"));
    // A negative balance takes qv::pal::MoneyIncome; the positive 799.50 below takes TextDark.
    EXPECT_EQ(Color(p->lab_bal), qv::pal::MoneyIncome);

    // 900 - 100.5 = 799.50, with the count of 12 shown in brackets.
    api.reply("Xjz.stat", StatReply(900, 100.5, 12, Json::array(), Json::array(), Json::array()));
    p->btn_searchClick();
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(p->lab_bal->text(), U("结余 799.50（12 笔）"));
    EXPECT_EQ(Color(p->lab_bal), qv::pal::TextDark);

    // A summary of text and nonsense reads as numbers where it can and 0 where it cannot.
    api.reply("Xjz.stat",
        Ok(Json {
            { "summary", { { "income", "12.5" }, { "expense", "x" }, { "net", "12.5" }, { "count", "3.5" } } } }));
    p->btn_searchClick();
    ASSERT_TRUE(Settled(3));
    EXPECT_EQ(p->lab_inc->text(), U("收入合计 12.50"));
    EXPECT_EQ(p->lab_exp->text(), U("支出合计 0.00"));
    EXPECT_EQ(p->lab_bal->text(), U("结余 12.50（0 笔）"));
}

TEST_F(JzStat, GroupingsComeFromOneReply)
{
    auto p = Show();
    EXPECT_EQ(p->grid()->model()->headerData(0, Qt::Horizontal).toString(), U("往来单位"));
    // A blank company name is shown as 未填往来单位. The label counts the groups: 2.
    EXPECT_EQ(Names(*p), (QStringList { U("华东商贸"), U("未填往来单位") }));
    EXPECT_EQ(p->lab_cat->text(), U(" 按往来单位汇总（2 项）"));
    const int net = p->grid()->columnOf("net");
    // The blank company's net of 0 - 800 is shown as -800.00 and takes MoneyIncome; the positive
    // row does not.
    EXPECT_EQ(p->grid()->model()->displayText(1, net), "-800.00");
    EXPECT_EQ(p->grid()->model()->cellParams(1, net).color, qv::pal::MoneyIncome);
    EXPECT_NE(p->grid()->model()->cellParams(0, net).color, qv::pal::MoneyIncome);
    EXPECT_EQ(p->grid()->model()->displayText(0, p->grid()->columnOf("income")), "500.00");

    // Switching the grouping redraws from the stored reply. A category of only spaces becomes 未分类.
    p->cmb_group->setCurrentIndex(1);
    EXPECT_EQ(p->grid()->model()->headerData(0, Qt::Horizontal).toString(), U("类别"));
    EXPECT_EQ(Names(*p), (QStringList { U("销售收入"), U("未分类") }));
    // There are no pay-method rows, so the grid is empty and the label says 暂无数据. processEvents
    // then shows that the switch sent no request.
    p->cmb_group->setCurrentIndex(2);
    EXPECT_EQ(p->grid()->model()->headerData(0, Qt::Horizontal).toString(), U("支付方式"));
    EXPECT_EQ(p->grid()->rowCount(), 0);
    EXPECT_EQ(p->lab_cat->text(), U(" 按支付方式汇总（暂无数据）"));
    QCoreApplication::processEvents();
    EXPECT_EQ(api.count("Xjz.stat"), 1u);

    // Pay methods are shown as sent, codes included.
    api.reply("Xjz.stat",
        StatReply(1, 0, 1, Json::array(), Json::array(), Json::array({ Group("pay_method", "cash", 1, 0) })));
    p->btn_searchClick();
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(Names(*p), QStringList { "cash" });
    EXPECT_EQ(p->lab_cat->text(), U(" 按支付方式汇总（1 项）"));
}

TEST_F(JzStat, FailedAndPartialReplies)
{
    auto p = Show();
    // Refused: a message, and everything stays as the last success left it, also after switching the grouping.
    const struct
    {
        // Each failure is a reply and the message it should bring. A refusal shows the server's
        // message. A 500 with no message, an empty one or one of only spaces shows the default
        // 加载统计数据失败.
        std::string reply;
        const char* message;
    } failures[] = {
        { listtest::Fail("无权限操作，请联系账本管理员", 403), "无权限操作，请联系账本管理员" },
        { R"({"ret":500,"data":{}})", "加载统计数据失败" },
        { R"({"ret":500,"msg":"","data":{}})", "加载统计数据失败" },
        { R"({"ret":500,"msg":"  "})", "加载统计数据失败" },
    };
    // Counts the statistics requests sent so far, starting with the one from Show.
    size_t n = 1;
    for (const auto& f : failures) {
        api.reply("Xjz.stat", f.reply);
        session.messages.clear();
        p->btn_searchClick();
        ASSERT_TRUE(Settled(++n));
        EXPECT_EQ(session.messages, QStringList { U(f.message) });
        EXPECT_EQ(p->lab_bal->text(), U("结余 -300.00（4 笔）"));
    }
    // After four failures, the category grouping still comes from the last successful reply.
    p->cmb_group->setCurrentIndex(1);
    EXPECT_EQ(Names(*p), (QStringList { U("销售收入"), U("未分类") }));

    // Without "data": nothing changes and nothing is said.
    session.messages.clear();
    // ret 200 without "data": no message, and the grid keeps its two category rows.
    api.reply("Xjz.stat", R"({"ret":200,"msg":""})");
    p->btn_searchClick();
    ASSERT_TRUE(Settled(++n));
    EXPECT_TRUE(session.messages.isEmpty());
    EXPECT_EQ(p->grid()->rowCount(), 2);
    // "data" without the arrays: the groupings empty, the summary zero.
    api.reply("Xjz.stat", Ok(Json { { "cats", "not an array" } }));
    p->btn_searchClick();
    ASSERT_TRUE(Settled(++n));
    EXPECT_EQ(p->grid()->rowCount(), 0);
    EXPECT_EQ(p->lab_cat->text(), U(" 按类别汇总（暂无数据）"));
    EXPECT_EQ(p->lab_bal->text(), U("结余 0.00（0 笔）"));
    EXPECT_EQ(Color(p->lab_bal), qv::pal::TextDark);
}

TEST_F(JzStat, OnlyTheLatestQueryIsShown)
{
    auto p = Show();
    // Holding lets two queries be in flight at once, each answered with the reply set before it
    // was sent.
    api.hold("Xjz.stat");
    api.reply("Xjz.stat", StatReply(1, 0, 1, Json::array(), Json::array(), Json::array()));
    p->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    api.reply("Xjz.stat", StatReply(2, 0, 2, Json::array(), Json::array(), Json::array()));
    p->cmb_io->setCurrentIndex(2);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    // The newer answer first, then the older one, which must not overwrite it.
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return p->lab_bal->text() == U("结余 2.00（2 笔）"); }));
    // The older answer (1, 1 entry) arrives last and must leave the label as it is.
    api.release(0);
    ASSERT_TRUE(Settled(3));
    EXPECT_EQ(p->lab_bal->text(), U("结余 2.00（2 笔）"));
}

} // namespace
