// The goods page and its editor against the real server: a record added through the editor (its code made
// by the server, prices with the price decimals, the visible custom fields), opened again and changed, a
// code taken refused in the open editor, the keyword and the pages of 40, and delete.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_goods.h"
#include "modules/catalog/u_goods_edit.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// Decodes a UTF-8 literal into a QString, so the Chinese names and labels compare as the same
// characters.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class E2EGoods : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        // Line custom fields: "颜色" shown, the second hidden, the rest shown by their default titles.
        Json item = Json::array();
        for (int i = 0; i < 5; ++i)
            item.push_back(Json { { "visible", i == 1 ? 0 : 1 }, { "title", i == 0 ? "颜色" : "" } });
        Json order = Json::array(), width = Json::array();
        // Fourteen columns in their natural order, each with width 0.
        for (int i = 0; i < 14; ++i) {
            order.push_back(i);
            width.push_back(0);
        }
        qvt::ApiClient::Result r = client->call("Xbill.fieldSave",
            { "header=" + qv::DumpJson(item), "item=" + qv::DumpJson(item), "item_order=" + qv::DumpJson(order),
                "item_width=" + qv::DumpJson(width), "code_visible=1" },
            token);
        ASSERT_EQ(r.ret(), "200") << r.text;
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        sysmain()->PriceDec = 2;
    }
    void TearDown() override
    {
        page.reset();
        session.reset();
    }

    void Open()
    {
        page = std::make_unique<Tf_goods>();
        page->resize(1232, 780);
        // The spy is attached before show(), so the load that showing starts is counted. The wait
        // accepts exactly one load with no worker left running.
        loaded = std::make_unique<QSignalSpy>(page->list(), &TPagedList::loaded);
        page->show();
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
    }
    bool Query(const std::function<void()>& act)
    {
        // The count is read before `act`, because `act` may block inside a modal editor. Any load
        // after that raises the count.
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    // Runs `act` on the editor once it shows modally.
    static void OnEditor(std::function<void(Tf_goods_edit&)> act)
    {
        // Arm this before the action that opens the editor. The 10 ms timer only fires in the
        // dialog's own event loop and deletes itself after the first match.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            auto* ed = qobject_cast<Tf_goods_edit*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            // Stopped before `act`, so a tick during a nested event loop cannot run `act` twice.
            poll->stop();
            poll->deleteLater();
            act(*ed);
        });
        poll->start(10);
    }
    QString Cell(int row, const char* field) const
    {
        // The display text of one cell, found by field name rather than column position.
        return page->grid()->model()->displayText(row, page->grid()->columnOf(field));
    }
    void addGoods(int n)
    {
        for (int i = 0; i < n; ++i) {
            char code[16];
            // Codes G00 to G44 go with names "商品0" to "商品44"; the keyword test counts on these
            // names.
            std::snprintf(code, sizeof code, "G%02d", i);
            qvt::ApiClient::Result r = client->call("Xgoods.save",
                { "id=0", std::string("code=") + code, "name=商品" + std::to_string(i), "cost=1", "sale=2" }, token);
            ASSERT_EQ(r.ret(), "200") << r.text;
        }
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_goods> page;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(E2EGoods, AddOpenChangeAndDeleteThroughThePage)
{
    Open();
    // Waits for the first custom field's title to reach the grid header, since the field settings
    // can arrive apart from the first load.
    ASSERT_TRUE(qvt::WaitFor([&] {
        return page->grid()->model()->headerData(page->grid()->columnOf("ext1"), Qt::Horizontal).toString()
            == U("颜色");
    }));
    EXPECT_FALSE(page->grid()->isColumnVisible(page->grid()->columnOf("ext2")));
    EXPECT_EQ(page->lab_total->text(), U("共 0 条商品"));

    bool ext2Hidden = false;
    OnEditor([&](Tf_goods_edit& ed) {
        // ExtEdit counts from 1, matching ext1 to ext5. The hidden second field gets no edit,
        // while the first and fifth do.
        ext2Hidden = ed.ExtEdit(2) == nullptr && ed.ExtEdit(1) && ed.ExtEdit(5);
        ed.edt_name->setText(U(" 螺丝 "));
        ed.edt_spec->setText("M3");
        ed.edt_cost->setText("12.50");
        ed.edt_sale->setText("3.14159");
        ed.ExtEdit(1)->setText(U("红"));
        ed.btn_save->click();
    });
    // btn_newClick returns once the editor closes; Query then waits for the reload.
    ASSERT_TRUE(Query([&] { page->btn_newClick(); }));
    EXPECT_TRUE(ext2Hidden);
    EXPECT_EQ(session->messages, QStringList { U("保存成功") });
    ASSERT_EQ(page->grid()->rowCount(), 1);
    // The editor left the code empty, and the server generated this one.
    EXPECT_EQ(Cell(0, "code"), "SP000001");
    EXPECT_EQ(Cell(0, "name"), U("螺丝"));
    EXPECT_EQ(Cell(0, "cost_price"), "12.5");
    EXPECT_EQ(Cell(0, "sale_price"), "3.14");
    EXPECT_EQ(Cell(0, "ext1"), U("红"));

    // Opened again: the editor shows the record; a hidden custom field's value is left as stored.
    server.exec("UPDATE goods SET ext2 = '藏起来的'");
    QString shownCost;
    OnEditor([&](Tf_goods_edit& ed) {
        shownCost = ed.edt_cost->text();
        ed.edt_name->setText(U("螺丝钉"));
        ed.btn_save->click();
    });
    session->messages.clear();
    page->grid()->setCurrentRow(0);
    // A double-click opens the editor on the current row.
    ASSERT_TRUE(Query([&] { page->grid_goodsDblClick(); }));
    EXPECT_EQ(shownCost, "12.5");
    EXPECT_EQ(Cell(0, "name"), U("螺丝钉"));
    EXPECT_EQ(page->grid()->rowCount(), 1);
    // The editor had no edit for ext2, and its save kept the stored value.
    EXPECT_EQ(server.queryValue("SELECT ext2 FROM goods"), "藏起来的");

    session->messages.clear();
    page->grid()->setCurrentRow(0);
    ASSERT_TRUE(Query([&] { page->btn_delClick(); }));
    EXPECT_EQ(session->questions, QStringList { U("确定删除商品“螺丝钉”吗？删除后单据中仍保留历史名称。") });
    EXPECT_EQ(session->messages, QStringList { U("删除成功") });
    EXPECT_EQ(page->grid()->rowCount(), 0);
    EXPECT_EQ(page->lab_total->text(), U("共 0 条商品"));
}

TEST_F(E2EGoods, ATakenCodeKeepsTheEditorOpen)
{
    addGoods(1);
    Open();
    bool stayedOpen = false;
    OnEditor([&](Tf_goods_edit& ed) {
        // Lowercase "g00" is refused against the existing "G00", so the server compares codes
        // regardless of case.
        ed.edt_code->setText("g00");
        ed.edt_name->setText(U("重复的"));
        ed.btn_save->click();
        // The refusal arrives while the dialog runs; the user then gives up.
        qvt::WhenTrue(
            &ed, [this] { return !session->messages.isEmpty(); },
            [&ed, &stayedOpen](bool answered) {
                EXPECT_TRUE(answered);
                stayedOpen = ed.isVisible() && ed.btn_save->isEnabled() && ed.edt_name->text() == U("重复的");
                ed.btn_cancel->click();
                // A failed wait must fail the test, never leave it waiting on an open dialog.
                if (ed.isVisible())
                    ed.QDialog::done(QDialog::Rejected);
            },
            60000);
    });
    // The load count is taken before the editor opens, so any reload after the cancel would show
    // up.
    const size_t pages = loaded->count();
    // Called without Query because no reload is expected after a cancel.
    page->btn_newClick();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(session->messages, QStringList { U("商品编码已存在") });
    // Lets any pending load arrive before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(size_t(loaded->count()), pages); // cancelled: no reload
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM goods"), "1");
}

TEST_F(E2EGoods, KeywordAndPagesOfForty)
{
    addGoods(45);
    sysmain()->PerPage = "10"; // the goods page keeps 40
    Open();
    // The page shows 40 rows although PerPage is "10". 45 goods at 40 per page make 2 pages.
    EXPECT_EQ(page->grid()->rowCount(), 40);
    EXPECT_EQ(page->lab_page->text(), "1/2");
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    EXPECT_EQ(page->grid()->rowCount(), 5);
    // The second page begins with the 41st good, G40, and holds the remaining 5.
    EXPECT_EQ(Cell(0, "code"), "G40");
    EXPECT_EQ(page->lab_page->text(), "2/2");
    // "商品4" matches 商品4 and 商品40 to 商品44, six goods in all, which fit on a single page.
    page->edt_keyword->setText(U("商品4"));
    ASSERT_TRUE(Query([&] { page->btn_searchClick(); }));
    EXPECT_EQ(page->lab_total->text(), U("共 6 条商品"));
    EXPECT_EQ(page->lab_page->text(), "1/1");
}

} // namespace
