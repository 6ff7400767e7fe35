// The cash journal against the real server: entries added, changed and deleted through the page and the
// entry dialog, filters and paging with the sums of every match, deleting the last entry of the last page,
// the statistics against the entries, the server refusing what a member may not do, and the bill editor's
// call recording a payment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "core/numfmt.h"
#include "modules/finance/u_jz.h"
#include "modules/finance/u_jzedit.h"
#include "modules/finance/u_jzstat.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "support/testserver.h"
#include "support/whenmodal.h"

namespace {

using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Runs `fill` on the entry dialog once it is shown modally.
void WhenDialogShows(std::function<void(Tf_jz_edit*)> fill)
{
    qvt::WhenModalShows<Tf_jz_edit>(std::move(fill), 500);
}

class E2EJournal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        server.createMember("boss01", "viewer01", "secret123", { "cw:view" });
        server.createMember("boss01", "sales01", "secret123", { "xs:view" });
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        sysmain()->PerPage = "20";
    }
    void TearDown() override
    {
        page.reset();
        stat.reset();
        session.reset();
    }

    void add(const QDate& date, const char* io, const std::string& category, const std::string& amount,
        const char* pay = "cash", const std::string& company = "")
    {
        qvt::ApiClient::Result r = client->call("Xjz.save",
            { "id=0", "biz_date=" + date.toString("yyyy-MM-dd").toStdString(), std::string("io=") + io,
                "category=" + category, "amount=" + amount, std::string("pay_method=") + pay, "company_name=" + company,
                "remark=" },
            token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }
    void OpenPage()
    {
        page = std::make_unique<Tf_jz>();
        page->resize(1232, 780);
        loaded = std::make_unique<QSignalSpy>(page->list(), &TPagedList::loaded);
        page->show();
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1; }));
    }
    bool Query(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::string Db(const std::string& sql) { return server.queryValue(sql); }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_jz> page;
    std::unique_ptr<Tf_jzstat> stat;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(E2EJournal, AddChangeAndDeleteThroughThePageAndTheDialog)
{
    OpenPage();
    EXPECT_EQ(page->lab_total->text(), U("共 0 笔记录"));

    // "＋ 记一笔": an expense typed into the dialog; the page reloads once the server holds it.
    WhenDialogShows([](Tf_jz_edit* d) {
        d->cmb_io->setCurrentIndex(1);
        d->edt_amount->setText("1200.5");
        d->cmb_category->setEditText(U("房租"));
        d->cmb_pay->setCurrentIndex(3);
        d->edt_company->setText(U("房东"));
        d->btn_save->click();
    });
    ASSERT_TRUE(Query([&] { page->btn_add->click(); }));
    EXPECT_EQ(Db("SELECT io || ' ' || category || ' ' || amount_fen || ' ' || pay_method FROM journal"),
        "2 房租 120050 bank");
    ASSERT_EQ(page->grid()->rowCount(), 1);
    TListGrid* g = page->grid();
    EXPECT_EQ(g->model()->displayText(0, g->columnOf("amount")), "1200.50");
    EXPECT_EQ(g->model()->displayText(0, g->columnOf("pay_name")), U("银行卡"));
    EXPECT_EQ(g->model()->displayText(0, g->columnOf("io_name")), U("支出"));
    EXPECT_EQ(page->lab_exp->text(), U("支出 1200.50"));
    EXPECT_EQ(page->lab_bal->text(), U("结余 -1200.50"));

    // "修 改": the dialog opens with the entry and saves the change under its id.
    WhenDialogShows([](Tf_jz_edit* d) {
        EXPECT_EQ(d->windowTitle(), U("修改收支记录"));
        EXPECT_EQ(d->edt_amount->text(), "1200.50");
        EXPECT_EQ(d->cmb_pay->currentText(), U("银行卡"));
        d->edt_amount->setText("88");
        d->btn_save->click();
    });
    g->setCurrentRow(0);
    ASSERT_TRUE(Query([&] { page->btn_edit->click(); }));
    EXPECT_EQ(Db("SELECT count(*) || ' ' || max(amount_fen) FROM journal"), "1 8800");
    EXPECT_EQ(page->lab_exp->text(), U("支出 88.00"));

    // "删 除" after Yes.
    session->messages.clear();
    ASSERT_TRUE(Query([&] { page->btn_del->click(); }));
    EXPECT_EQ(session->questions.back(),
        U("确定删除 ") + QDate::currentDate().toString("yyyy-MM-dd") + U(" 的“房租 88.00 元”吗？"));
    EXPECT_EQ(session->messages, QStringList { U("删除成功") });
    EXPECT_EQ(Db("SELECT count(*) FROM journal"), "0");
    EXPECT_EQ(page->grid()->rowCount(), 0);
}

TEST_F(E2EJournal, FiltersPagingAndTheLastEntryOfTheLastPage)
{
    const QDate today = QDate::currentDate();
    // 41 entries in the last 30 days: 21 income of 10.00, 20 expense of 2.50; one older entry outside.
    for (int i = 0; i < 41; ++i)
        add(today.addDays(-(i % 30)), i % 2 ? "2" : "1", i % 2 ? "运费" : "销售收入", i % 2 ? "2.5" : "10");
    add(today.addDays(-40), "1", "老账", "1000");
    OpenPage();
    EXPECT_EQ(page->lab_total->text(), U("共 41 笔记录"));
    EXPECT_EQ(page->lab_page->text(), "1/3");
    EXPECT_EQ(page->lab_inc->text(), U("收入 210.00"));
    EXPECT_EQ(page->lab_exp->text(), U("支出 50.00"));
    EXPECT_EQ(page->lab_bal->text(), U("结余 160.00"));

    // Expenses only, at once; then the keyword.
    ASSERT_TRUE(Query([&] { page->cmb_io->setCurrentIndex(2); }));
    EXPECT_EQ(page->lab_total->text(), U("共 20 笔记录"));
    EXPECT_EQ(page->lab_inc->text(), U("收入 0.00"));
    ASSERT_TRUE(Query([&] { page->cmb_io->setCurrentIndex(0); }));
    ASSERT_TRUE(Query([&] {
        page->edt_keyword->setText(U("老账"));
        page->dtp_sdate->setDate(today.addDays(-60));
        page->btn_searchClick();
    }));
    EXPECT_EQ(page->lab_total->text(), U("共 1 笔记录"));
    ASSERT_TRUE(Query([&] {
        page->edt_keyword->clear();
        page->dtp_sdate->setDate(today.addDays(-30));
        page->btn_searchClick();
    }));

    // The last page holds one entry; deleting it shows the page that now is the last.
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    EXPECT_EQ(page->lab_page->text(), "3/3");
    ASSERT_EQ(page->grid()->rowCount(), 1);
    page->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return page->lab_page->text() == "2/2" && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(page->grid()->rowCount(), 20);
    EXPECT_EQ(page->lab_total->text(), U("共 40 笔记录"));
    EXPECT_FALSE(page->btn_next->isEnabled());
}

TEST_F(E2EJournal, StatisticsAgreeWithTheEntries)
{
    const QDate day(2024, 5, 10);
    struct E
    {
        const char* io;
        const char* category;
        const char* amount;
        const char* pay;
        const char* company;
    };
    const E entries[] = {
        { "1", "销售收入", "500", "wx", "华东商贸" },
        { "1", "销售收入", "250.25", "cash", "华南五金" },
        { "2", "采购支出", "800", "bank", "华东商贸" },
        { "2", "房租", "1200", "bank", "" },
    };
    double income = 0, expense = 0;
    for (const E& e : entries) {
        add(day, e.io, e.category, e.amount, e.pay, e.company);
        (std::string(e.io) == "1" ? income : expense) += std::stod(e.amount);
    }
    add(QDate(2024, 6, 1), "1", "销售收入", "999"); // outside the range

    stat = std::make_unique<Tf_jzstat>();
    stat->show();
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    stat->dtp_sdate->setDate(QDate(2024, 5, 1));
    stat->dtp_edate->setDate(QDate(2024, 5, 31));
    stat->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return stat->lab_bal->text().contains(U("（4 笔）")); }));
    EXPECT_EQ(stat->lab_inc->text(), U("收入合计 ") + qv::FormatMoneyQ(income));
    EXPECT_EQ(stat->lab_exp->text(), U("支出合计 ") + qv::FormatMoneyQ(expense));
    EXPECT_EQ(stat->lab_bal->text(), U("结余 ") + qv::FormatMoneyQ(income - expense) + U("（4 笔）"));

    auto table = [&] {
        QStringList rows;
        TListGrid* g = stat->grid();
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < g->columnCount(); ++c)
                cells << g->model()->displayText(r, c);
            rows << cells.join("|");
        }
        return rows;
    };
    // Largest turnover first.
    EXPECT_EQ(table(),
        (QStringList { U("华东商贸|500.00|800.00|-300.00"), U("未填往来单位|0.00|1,200.00|-1,200.00"),
            U("华南五金|250.25|0.00|250.25") }));
    stat->cmb_group->setCurrentIndex(1);
    EXPECT_EQ(table(),
        (QStringList {
            U("房租|0.00|1,200.00|-1,200.00"), U("采购支出|0.00|800.00|-800.00"), U("销售收入|750.25|0.00|750.25") }));
    stat->cmb_group->setCurrentIndex(2);
    EXPECT_EQ(
        table(), (QStringList { "bank|0.00|2,000.00|-2,000.00", "wx|500.00|0.00|500.00", "cash|250.25|0.00|250.25" }));
}

TEST_F(E2EJournal, TheServerRefusesWhatAMemberMayNotDo)
{
    // The client believes every right is held; the server knows "viewer01" may only look.
    const std::string viewer = client->login("viewer01", "secret123");
    sysmain()->Token = QString::fromStdString(viewer);
    OpenPage();
    EXPECT_TRUE(session->messages.isEmpty());
    WhenDialogShows([this](Tf_jz_edit* d) {
        d->edt_amount->setText("10");
        d->cmb_category->setEditText(U("销售收入"));
        d->btn_save->click();
        // The refusal arrives while the dialog runs: checked from a timer of the dialog's own loop.
        qvt::WhenTrue(
            d, [this, d] { return !d->SaveInFlight() && !session->messages.isEmpty(); },
            [d](bool answered) {
                EXPECT_TRUE(answered);
                EXPECT_TRUE(d->isVisible());
                d->btn_cancel->click();
                if (d->isVisible()) // a failed wait fails the test, never leaves it on an open dialog
                    d->QDialog::done(QDialog::Rejected);
            });
    });
    page->btn_addClick();
    EXPECT_EQ(session->messages, QStringList { U("无权限操作，请联系账本管理员") });
    EXPECT_EQ(Db("SELECT count(*) FROM journal"), "0");

    // No journal right at all: the page says so and stays empty.
    sysmain()->Token = QString::fromStdString(client->login("sales01", "secret123"));
    session->messages.clear();
    page->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
    EXPECT_EQ(session->messages, QStringList { U("无权限操作，请联系账本管理员") });
}

// Payments through "＋ 记一笔" naming a company with a debt: typed under a category that does not count, the
// dialog says so before saving and switches to the one that does, and the saved entry lowers the debt the
// server shows; an entry saved under the other category keeps its meaning and lowers nothing.
TEST_F(E2EJournal, APaymentNamingACompanyLowersItsDebtOnceItsCategoryCounts)
{
    auto bill = [&](const char* type, const std::string& company, double amount) {
        const Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "管件" }, { "unit", "个" },
            { "price", amount }, { "qty", 1 }, { "amount", amount } };
        std::vector<std::string> p = { "bill_uid=", std::string("type=") + type, "bill_no=", "bill_date=2024-05-01",
            "company_name=" + company, "receiver=", "tel=", "address=", "salesman=", "remark=" };
        for (int i = 1; i <= 5; ++i)
            p.push_back("ext" + std::to_string(i) + "=");
        p.push_back("items=" + qv::DumpJson(Json::array({ line })));
        ASSERT_EQ(client->call("Xbill.save", p, token).ret(), "200");
    };
    auto debt = [&](const char* type, const std::string& company) {
        const qvt::ApiClient::Result r = client->call("Xbill.companyDebts",
            { std::string("type=") + type, "keyword=" + company, "only_debt=0", "page=1", "perpage=20" }, token);
        for (const Json& row : r.data()["items"])
            if (qv::JsonStr(row, "company_name") == company)
                return qv::FormatMoney(std::stod(qv::JsonStr(row, "debt", "0")));
        return std::string("none");
    };
    bill("in", "联塑建材", 5104); // 应付款
    bill("out", "华东商贸", 800); // 应收款
    OpenPage();

    const struct
    {
        int io;
        const char* company;
        const char* category; // as the user gives it
        bool typed; // typed, else chosen from the list
        const char* amount;
        bool takeOffer; // the note's first button
        const char* debtType;
        const char* debtAfter;
    } cases[] = {
        { 2, "联塑建材", "采购付款", true, "2000", true, "in", "3104.00" },
        { 1, "华东商贸", "其他收入", false, "300", true, "out", "500.00" },
        { 2, "联塑建材", "货款", true, "100", false, "in", "3104.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        WhenDialogShows([&c](Tf_jz_edit* d) {
            d->cmb_io->setCurrentIndex(c.io - 1);
            d->edt_amount->setText(c.amount);
            d->edt_company->setText(U(c.company));
            if (c.typed) {
                for (const QChar ch : U(c.category)) {
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(d->cmb_category->lineEdit(), &press);
                }
            } else {
                d->cmb_category->setCurrentIndex(d->cmb_category->findText(U(c.category)));
            }
            EXPECT_EQ(d->cmb_category->currentText(), U(c.category));
            EXPECT_TRUE(d->pnl_settle->isVisible()) << "said before saving";
            EXPECT_TRUE(d->lab_settle->text().contains(U("不计入往来单位的欠款")));
            EXPECT_EQ(d->btn_settle[0]->text(), U(c.io == 1 ? "改为销售收入" : "改为采购支出"));
            if (c.takeOffer)
                QTest::mouseClick(d->btn_settle[0], Qt::LeftButton);
            QTest::mouseClick(d->btn_save, Qt::LeftButton);
        });
        ASSERT_TRUE(Query([&] { page->btn_add->click(); }));
        EXPECT_EQ(debt(c.debtType, c.company), c.debtAfter);
    }
    EXPECT_EQ(Db("SELECT group_concat(io || ' ' || category || ' ' || amount_fen || ' ' || company_name, '|') FROM "
                 "(SELECT * FROM journal ORDER BY id)"),
        "2 采购支出 200000 联塑建材|1 销售收入 30000 华东商贸|2 货款 10000 联塑建材");
}

TEST_F(E2EJournal, TheBillEditorsCallRecordsAPayment)
{
    double paid = 0;
    WhenDialogShows([](Tf_jz_edit* d) {
        EXPECT_EQ(d->edt_amount->text(), "100.00");
        EXPECT_EQ(d->cmb_io->currentIndex(), 0);
        // The user corrects the amount and confirms with Enter without leaving the box.
        d->edt_amount->setText("12.345");
        QTest::keyClick(d->edt_amount, Qt::Key_Return);
    });
    ASSERT_TRUE(
        Tf_jz_edit::ShowJzEditor(nullptr, nullptr, 1, 100, U("华东商贸"), U("销售收入"), U("销售出库单 XS001"), &paid));
    EXPECT_DOUBLE_EQ(paid, 12.35);
    EXPECT_EQ(
        Db("SELECT io || ' ' || amount_fen || ' ' || company_name || ' ' || category || ' ' || remark FROM journal"),
        "1 1235 华东商贸 销售收入 销售出库单 XS001");
}

} // namespace
