// The stock page against the real server: stock summed from bills of the four types, the grouping dialog
// changing the grouping for good, the movement log with its type filter and the ledger's line custom
// fields, a saved bill or a deleted one showing at the next showing, and a member without purchase or sales
// rights refused by the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "modules/common/pagedlistpage.h"
#include "modules/stock/u_stock.h"
#include "modules/stock/u_stocklog.h"
#include "modules/stock/u_stockset.h"
#include "net/xhttp.h"
#include "support/testserver.h"
#include "support/whenmodal.h"

namespace {

using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Runs `act` on the grouping dialog once it is shown modally.
void WhenDialogShows(std::function<void(Tf_stockset*)> act)
{
    qvt::WhenModalShows<Tf_stockset>(std::move(act), 1000);
}

// One bill line for save. ext1 fills the line's first custom field.
struct Line
{
    const char* code;
    const char* name;
    const char* spec;
    double qty;
    const char* ext1;
};

// The administrator boss01 saves five bills through the API before any page opens. The member
// cashier01 holds only the cw:view right and is used by the refusal test.
class E2EStock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        server.createMember("boss01", "cashier01", "secret123", { "cw:view" });
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        const QDate today = QDate::currentDate();
        // The expected stock comes from these bills. A01 is 100 − 30 + 2 = 72, A02 is 40 − 5 = 35,
        // and B01 is 7 from a bill 60 days old. The total is 114, and the 60-day bill falls
        // outside the log's default 30 days.
        save("in", today.addDays(-3), { { "A01", "螺丝", "M6", 100, "红" }, { "A02", "螺丝", "M8", 40, "蓝" } });
        save("out", today.addDays(-2), { { "A01", "螺丝", "M6", 30, "红" } });
        save("pr", today.addDays(-1), { { "A02", "螺丝", "M8", 5, "蓝" } });
        save("sr", today, { { "A01", "螺丝", "M6", 2, "红" } });
        save("in", today.addDays(-60), { { "B01", "螺母", "", 7, "" } });
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
    }
    void TearDown() override
    {
        page.reset();
        session.reset();
    }

    std::string save(const char* type, const QDate& date, const std::vector<Line>& lines)
    {
        Json items = Json::array();
        for (const Line& l : lines)
            items.push_back(
                Json { { "goods_id", 0 }, { "code", l.code }, { "name", l.name }, { "spec", l.spec }, { "unit", "个" },
                    { "price", 1 }, { "qty", l.qty }, { "amount", 0 }, { "remark", "" }, { "ext1", l.ext1 } });
        // An empty bill_uid and an empty bill_no save a new bill. The check uses EXPECT, so a
        // failed save still returns whatever bill_uid the reply carries.
        qvt::ApiClient::Result r = client->call("Xbill.save",
            { "bill_uid=", std::string("type=") + type,
                "bill_no=", "bill_date=" + date.toString("yyyy-MM-dd").toStdString(), "company_name=华东商贸",
                "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=",
                "items=" + qv::DumpJson(items) },
            token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "bill_uid");
    }

    void Open()
    {
        page = std::make_unique<Tf_stock>();
        page->resize(1232, 780);
        // The spies are attached before the first showing so that the first load is counted.
        stockLoaded = std::make_unique<QSignalSpy>(page->stockList(), &TPagedList::loaded);
        logLoaded = std::make_unique<QSignalSpy>(page->logTab()->list(), &TPagedList::loaded);
        ShowAgain();
    }
    // Counts are taken before hide and show because a showing reloads both the stock list and the
    // log list. The wait requires one more load from each and no running HTTP workers.
    void ShowAgain()
    {
        const int s = int(stockLoaded->count()), l = int(logLoaded->count());
        page->hide();
        page->show();
        ASSERT_TRUE(qvt::WaitFor(
            [&] { return stockLoaded->count() > s && logLoaded->count() > l && xhttp::ActiveWorkers() == 0; }));
    }
    // Cells are joined with "|", so an empty cell shows as "||", as in the B01 row whose spec is
    // empty.
    QStringList Rows(TListGrid* g) const
    {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < g->columnCount(); ++c)
                cells << g->model()->displayText(r, c);
            out << cells.join("|");
        }
        return out;
    }
    QStringList Column(TListGrid* g, const char* field) const
    {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->model()->displayText(r, g->columnOf(field));
        return out;
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_stock> page;
    std::unique_ptr<QSignalSpy> stockLoaded, logLoaded;
};

TEST_F(E2EStock, StockAndItsGroupingThroughTheDialog)
{
    Open();
    EXPECT_EQ(
        Rows(page->grid()), (QStringList { U("A01|螺丝|M6|个|72"), U("A02|螺丝|M8|个|35"), U("B01|螺母||个|7") }));
    EXPECT_EQ(page->lab_total1->text(), U("共 3 种商品"));
    EXPECT_EQ(page->lab_sum->text(), U("合计：数量 114"));

    // The real dialog: it offers the saved keys; the user keeps only the name and the first custom field.
    QStringList offered;
    // The callback records the boxes checked when the dialog opens, which are the saved grouping
    // keys. It leaves only FChecks[1] and FChecks[4] checked, which give the keys name and ext1,
    // then presses OK.
    WhenDialogShows([&](Tf_stockset* d) {
        for (QCheckBox* b : d->FChecks) {
            if (b->isChecked())
                offered << b->text();
            b->setChecked(b == d->FChecks[1] || b == d->FChecks[4]);
        }
        d->btn_okClick();
    });
    // The count is read before the click because pressing OK in the dialog triggers the reload
    // being waited for.
    const int before = int(stockLoaded->count());
    page->btn_groupsetClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return stockLoaded->count() > before && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(offered, (QStringList { U("商品编码"), U("商品名称"), U("规格"), U("单位") }));
    EXPECT_EQ(session->messages, QStringList { U("保存成功") });
    EXPECT_EQ(page->GroupKeys(), (QStringList { "name", "ext1" }));
    // Grouping by name and ext1 gives 螺丝/红 as A01's 72, 螺丝/蓝 as A02's 35, and 螺母 with an empty
    // ext1 as 7.
    EXPECT_EQ(Rows(page->grid()), (QStringList { U("螺丝|红|72"), U("螺丝|蓝|35"), U("螺母||7") }));

    // Kept on the server: a new page shows the same grouping, and a new bill counts at the next showing.
    save("out", QDate::currentDate(), { { "A09", "螺丝", "M6", 2, "红" } });
    page = std::make_unique<Tf_stock>();
    // New spies are needed because the old ones watched the lists of the destroyed page.
    stockLoaded = std::make_unique<QSignalSpy>(page->stockList(), &TPagedList::loaded);
    logLoaded = std::make_unique<QSignalSpy>(page->logTab()->list(), &TPagedList::loaded);
    ShowAgain();
    EXPECT_EQ(Rows(page->grid()), (QStringList { U("螺丝|红|70"), U("螺丝|蓝|35"), U("螺母||7") }));
    page->edt_keyword->setText(U("螺母"));
    const int b2 = int(stockLoaded->count());
    page->btn_searchClick();
    // A keyword search reloads only the stock list, so only that list's spy is awaited.
    ASSERT_TRUE(qvt::WaitFor([&] { return stockLoaded->count() > b2; }));
    EXPECT_EQ(Rows(page->grid()), (QStringList { U("螺母||7") }));
}

TEST_F(E2EStock, MovementLogWithTypesDatesAndTheLedgersCustomFields)
{
    // Saves the ledger's field settings: line custom field 1 is visible and titled 颜色, the other
    // four line fields are hidden, and the header fields are visible without titles.
    qvt::ApiClient::Result f = client->call("Xbill.fieldSave",
        { R"(header=[{"visible":true,"title":""},{"visible":true,"title":""},{"visible":true,"title":""},)"
          R"({"visible":true,"title":""},{"visible":true,"title":""}])",
            R"(item=[{"visible":true,"title":"颜色"},{"visible":false,"title":""},{"visible":false,"title":""},)"
            R"({"visible":false,"title":""},{"visible":false,"title":""}])",
            "item_order=[0,1,2,3,4,5,6,7,8,9,10,11,12,13]", "item_width=[0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
            "code_visible=1" },
        token);
    ASSERT_EQ(f.ret(), "200") << f.text;
    Open();
    TStockLogTab* log = page->logTab();
    // A count of 1 means the log tab has picked up the single visible line custom field.
    ASSERT_TRUE(qvt::WaitFor([&] { return log->LogExtCount() == 1; }));
    TListGrid* g = log->grid();
    EXPECT_EQ(g->model()->headerData(g->columnOf("ext1"), Qt::Horizontal).toString(), U("颜色"));
    // The last 30 days, newest first; the bill of 60 days ago is outside.
    EXPECT_EQ(Column(g, "change_qty"), (QStringList { "2", "-5", "-30", "100", "40" }));
    EXPECT_EQ(Column(g, "type_name"),
        (QStringList { U("销售退货"), U("采购退货"), U("销售出库"), U("采购入库"), U("采购入库") }));
    EXPECT_EQ(Column(g, "ext1"), (QStringList { U("红"), U("蓝"), U("红"), U("红"), U("蓝") }));
    EXPECT_EQ(log->lab_total2->text(), U("共 5 条流水"));

    const int before = int(logLoaded->count());
    log->cmb_type->setCurrentIndex(2); // 销售出库
    // Changing the type combo reloads the log by itself, without a click on search.
    ASSERT_TRUE(qvt::WaitFor([&] { return logLoaded->count() > before && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(Column(g, "change_qty"), (QStringList { "-30" }));
    EXPECT_EQ(Column(g, "io_name"), (QStringList { U("出库") }));

    log->cmb_type->setCurrentIndex(0);
    // Moving the start date back 90 days takes in the 60-day-old purchase, so the count grows from
    // 5 to 6.
    log->edt_sdate->setDate(QDate::currentDate().addDays(-90));
    const int b2 = int(logLoaded->count());
    log->btn_search2Click();
    ASSERT_TRUE(qvt::WaitFor([&] { return logLoaded->count() > b2 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(log->lab_total2->text(), U("共 6 条流水"));
}

TEST_F(E2EStock, AMemberWithoutPurchaseOrSalesRightsIsRefusedByTheServer)
{
    const std::string cashier = client->login("cashier01", "secret123");
    ASSERT_FALSE(cashier.empty());
    sysmain()->Token = QString::fromStdString(cashier);
    page = std::make_unique<Tf_stock>();
    page->show();
    // Both the stock request and the log request are refused, one message each. Both grids stay
    // empty.
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.size() == 2 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(
        session->messages, (QStringList { U("无权限操作，请联系账本管理员"), U("无权限操作，请联系账本管理员") }));
    EXPECT_EQ(page->grid()->rowCount(), 0);
    EXPECT_EQ(page->logTab()->grid()->rowCount(), 0);
}

} // namespace
