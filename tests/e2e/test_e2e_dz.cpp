// Reconciliation and receivables/payables against the real server, opened from the main window as the left
// bar opens them: one reconciliation page switching between purchase and sales, a company's bills, the
// keyword by bill number; two debt pages, the debts following a payment, settled companies, and a member the
// server refuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "modules/finance/u_debt.h"
#include "modules/finance/u_dz.h"
#include "net/xhttp.h"
#include "shell/u_main.h"
#include "support/testdirs.h"
#include "support/testserver.h"

namespace {

using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

std::string Day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString("yyyy-MM-dd").toStdString();
}

QStringList Row(QTreeWidget* v, int row)
{
    QStringList out;
    for (int c = 0; c < v->columnCount(); ++c)
        out << v->topLevelItem(row)->text(c);
    return out;
}

class E2EReconcile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        server.createMember("boss01", "sales01", "secret123", { "xs:view" });
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        salesToken = client->login("sales01", "secret123");
        ASSERT_FALSE(token.empty() || salesToken.empty());
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        sysmain()->PerPage = "20";
    }
    void TearDown() override
    {
        main.reset();
        session.reset();
    }

    void bill(const std::string& type, const std::string& no, const std::string& date, const std::string& company,
        double qty, double price)
    {
        const Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "螺丝" }, { "spec", "" }, { "unit", "个" },
            { "price", price }, { "qty", qty }, { "amount", 0 }, { "remark", "" } };
        std::vector<std::string> l = { "bill_uid=", "type=" + type, "bill_no=" + no, "bill_date=" + date,
            "company_name=" + company, "receiver=", "tel=", "address=", "salesman=", "remark=" };
        for (int i = 1; i <= 5; ++i)
            l.push_back("ext" + std::to_string(i) + "=");
        l.push_back("items=" + qv::DumpJson(Json::array({ line })));
        qvt::ApiClient::Result r = client->call("Xbill.save", l, token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }
    void pay(const char* io, const std::string& category, const std::string& amount, const std::string& company)
    {
        qvt::ApiClient::Result r = client->call("Xjz.save",
            { "id=0", "biz_date=" + Day(0), std::string("io=") + io, "category=" + category, "amount=" + amount,
                "pay_method=cash", "company_name=" + company, "remark=" },
            token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }

    // The main window shown, as after sign-in.
    void ShowMain()
    {
        main = std::make_unique<Tf_main>();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    static TPagedList* ListOf(QWidget* page)
    {
        if (auto* dz = qobject_cast<Tf_dz*>(page))
            return dz->summaryList();
        if (auto* debt = qobject_cast<Tf_debt*>(page))
            return debt->list();
        return nullptr;
    }
    // Opens a module as the left bar does and waits for its list's answer (a reply is delivered only once the
    // event loop runs, so the spy made after the call sees it).
    template <class Page> Page* Module(int n)
    {
        auto* page = qobject_cast<Page*>(main->ShowModule(n));
        return page && Loaded(page, [] {}) ? page : nullptr;
    }
    // Runs `act` and waits for one more answer of the page's list.
    bool Loaded(QWidget* page, const std::function<void()>& act)
    {
        TPagedList* list = ListOf(page);
        if (!list)
            return false;
        QSignalSpy spy(list, &TPagedList::loaded);
        act();
        return qvt::WaitFor([&] { return spy.count() > 0 && xhttp::ActiveWorkers() == 0; });
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token, salesToken;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_main> main;
};

TEST_F(E2EReconcile, PurchaseAndSalesReconciliationFromTheMainWindow)
{
    bill("in", "CG-A1", Day(5), "宏达五金", 10, 10);
    bill("pr", "CG-A2", Day(2), "宏达五金", 2, 10);
    bill("in", "CG-B1", Day(1), "远方供应", 1, 10);
    bill("in", "CG-A0", Day(40), "宏达五金", 1, 999); // before the default period
    bill("out", "XS-C1", Day(0), "华东商贸", 3, 100);
    ShowMain();

    Tf_dz* dz = Module<Tf_dz>(3);
    ASSERT_NE(dz, nullptr);
    EXPECT_EQ(dz->lab_title->text(), U("采购对账"));
    ASSERT_EQ(dz->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(Row(dz->ListView1, 0), (QStringList { U("宏达五金"), "2", "100.00", "20.00", "80.00" }));
    EXPECT_EQ(Row(dz->ListView1, 1), (QStringList { U("远方供应"), "1", "10.00", "0.00", "10.00" }));
    EXPECT_EQ(dz->lab_sum1->text(), U("合计：订单金额 110.00 元"));
    EXPECT_EQ(dz->lab_sum3->text(), U("　　净额 90.00 元"));
    EXPECT_EQ(dz->lab_total->text(), U("共 2 家单位"));

    // A company's bills, oldest first, the return negative.
    dz->ListView1->setCurrentItem(dz->ListView1->topLevelItem(0));
    ASSERT_TRUE(qvt::WaitFor([&] { return dz->ListView2->topLevelItemCount() == 2 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(Row(dz->ListView2, 0),
        (QStringList {
            "CG-A1", QString::fromStdString(Day(5)), U("采购入库"), "10", "100.00", "100.00", U("正常"), "" }));
    EXPECT_EQ(Row(dz->ListView2, 1).mid(0, 7),
        (QStringList { "CG-A2", QString::fromStdString(Day(2)), U("采购退货"), "-2", "20.00", "-20.00", U("正常") }));
    EXPECT_EQ(dz->lab_detail->text(), U("对账明细（宏达五金）合计净额 80.00 元"));

    // The sales item: the same page, the bills emptied, the customers listed.
    ASSERT_EQ(Module<Tf_dz>(6), dz);
    EXPECT_EQ(dz->lab_title->text(), U("销售对账"));
    EXPECT_EQ(dz->ListView2->topLevelItemCount(), 0);
    ASSERT_EQ(dz->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(Row(dz->ListView1, 0), (QStringList { U("华东商贸"), "1", "300.00", "0.00", "300.00" }));

    // Back to purchases, found by a bill's number with Enter.
    ASSERT_EQ(Module<Tf_dz>(3), dz);
    dz->edt_keyword->setText("CG-B1");
    ASSERT_TRUE(Loaded(dz, [&] { QTest::keyClick(dz->edt_keyword, Qt::Key_Return); }));
    ASSERT_EQ(dz->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(dz->ListView1->topLevelItem(0)->text(0), U("远方供应"));
    EXPECT_TRUE(session->messages.isEmpty()) << session->messages.join("\n").toStdString();
}

TEST_F(E2EReconcile, ReceivablesAndPayablesFromTheMainWindow)
{
    bill("out", "XS-1", Day(3), "华东商贸", 3, 100);
    bill("sr", "XT-1", Day(2), "华东商贸", 1, 50);
    bill("out", "XS-2", Day(1), "零头商行", 3, 0.1);
    bill("in", "CG-1", Day(1), "宏达五金", 10, 12.5);
    pay("1", "销售收入", "100", "华东商贸");
    pay("1", "销售收入", "0.3", "零头商行");
    pay("2", "采购支出", "25", "宏达五金");
    pay("2", "房租", "999", "宏达五金"); // settles nothing
    ShowMain();

    Tf_debt* out = Module<Tf_debt>(14);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->L_title->text(), U("应收款"));
    TListGrid* g = out->grid();
    // "仅看有欠款" is ticked: the settled company is left out.
    ASSERT_EQ(g->rowCount(), 1);
    auto cell = [](TListGrid* grid, int row, const char* field) {
        return grid->model()->displayText(row, grid->columnOf(field));
    };
    EXPECT_EQ(cell(g, 0, "company_name"), U("华东商贸"));
    EXPECT_EQ(cell(g, 0, "doc_total"), "250.00");
    EXPECT_EQ(cell(g, 0, "paid_total"), "100.00");
    EXPECT_EQ(cell(g, 0, "debt"), "150.00");
    EXPECT_EQ(cell(g, 0, "bill_date"), QString::fromStdString(Day(2)));
    EXPECT_EQ(cell(g, 0, "bill_count"), "2");
    EXPECT_EQ(out->lab_sdoc->text(), U("应收合计 250.00"));
    EXPECT_EQ(out->lab_spaid->text(), U("已收合计 100.00"));
    EXPECT_EQ(out->lab_sdebt->text(), U("欠款合计 150.00"));
    ASSERT_TRUE(Loaded(out, [&] { out->chk_onlydebt->setChecked(false); }));
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(cell(g, 1, "company_name"), U("零头商行"));
    EXPECT_EQ(cell(g, 1, "debt"), U("—"));

    // Payables are another page with its own words.
    Tf_debt* in = Module<Tf_debt>(13);
    ASSERT_NE(in, nullptr);
    EXPECT_NE(in, out);
    EXPECT_EQ(in->L_title->text(), U("应付款"));
    EXPECT_EQ(in->lab_spaid->text(), U("已付合计 25.00"));
    ASSERT_EQ(in->grid()->rowCount(), 1);
    EXPECT_EQ(cell(in->grid(), 0, "debt"), "100.00");

    // A payment recorded elsewhere shows at the next opening: nothing is kept on the client or the server.
    pay("2", "采购支出", "100", "宏达五金");
    ASSERT_EQ(Module<Tf_debt>(14), out);
    ASSERT_EQ(Module<Tf_debt>(13), in);
    EXPECT_EQ(in->grid()->rowCount(), 0);
    EXPECT_EQ(in->lab_total->text(), U("暂无欠款数据"));
    EXPECT_EQ(in->lab_sdebt->text(), U("欠款合计 0.00"));
    EXPECT_TRUE(session->messages.isEmpty()) << session->messages.join("\n").toStdString();

    // A member without finance rights is refused by the server too; the page keeps what it shows.
    sysmain()->Token = QString::fromStdString(salesToken);
    out->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(session->messages, QStringList { U("无权限操作，请联系账本管理员") });
    EXPECT_EQ(out->grid()->rowCount(), 2);
}

} // namespace
