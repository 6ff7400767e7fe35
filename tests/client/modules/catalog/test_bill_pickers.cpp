// The goods and company pickers against a scripted API server, driven inside their modal loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "client/test_bill_fake.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_companypick.h"
#include "modules/catalog/u_goodspick.h"

using namespace billtest;
using qv::Json;

namespace {

class BillPickers : public ::testing::Test
{
protected:
    void SetUp() override { session = std::make_unique<Session>(api.url()); }

    // Runs `steps` inside the dialog's modal loop once it is the active modal widget.
    static void InModal(std::function<void(QDialog*)> steps)
    {
        // Posting with a zero delay defers the steps until an event loop runs, and the first one
        // to run is the modal loop that Execute enters. Called directly, the steps would run
        // before the dialog is shown. WaitFor then polls until the active modal widget is a
        // QDialog and keeps it in dlg. If the steps leave the dialog open, reject ends the modal
        // loop so Execute returns and the test goes on.
        QTimer::singleShot(0, [steps] {
            QDialog* dlg = nullptr;
            qvt::WaitFor([&] { return (dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())); });
            // ASSERT_TRUE inside this void lambda only returns from the lambda; it does not end
            // the test body that called Execute.
            ASSERT_TRUE(dlg);
            steps(dlg);
            if (dlg->isVisible())
                dlg->reject();
        });
    }
    static void Click(QDialog* dlg, const char* name)
    {
        // The button is found by its object name, so these tests depend on the dialogs naming
        // their buttons btn_ok and btn_cancel.
        QTest::mouseClick(dlg->findChild<TMyspButton*>(name), Qt::LeftButton);
    }
    // Reads the header text of each column by index, giving the visible column titles in order.
    static QStringList Headers(QTreeWidget* list)
    {
        QStringList h;
        for (int i = 0; i < list->columnCount(); ++i)
            h << list->headerItem()->text(i);
        return h;
    }

    FakeApi api;
    std::unique_ptr<Session> session;
};

TEST_F(BillPickers, GoodsPickerOpensOnEveryGoodsAndHandsBackTheWholeRecord)
{
    // The two numbers come back as the cost and the sale price: the purchase pass shows 2.5 and
    // the sale pass shows 3.456 as 3.46, rounded to two decimals. Barcode and ext2 are added so
    // the returned record can be compared whole, including a key that no column shows.
    Json g1 = Goods(1, "A1", "甲", 2.5, 3.456);
    g1["barcode"] = "690";
    g1["ext2"] = "红";
    api.reply("Xgoods.pick", GoodsReply({ g1, Goods(2, "B1", "乙") }));
    TExtFieldCfgArr fields;
    // All five custom fields start hidden. Then field 2 is shown with a blank title and field 4
    // with its own title. The expected headers show field 2 under a numbered default title and
    // field 4 under its given one.
    for (int i = 0; i < 5; ++i)
        fields[i].Visible = false;
    fields[1] = { true, "  " };
    fields[3] = { true, QString::fromUtf8("批号") };

    // The same data is run once as a purchase and once as a sale. Only the price column's title
    // and its value change between the two passes.
    for (bool purchase : { true, false }) {
        SCOPED_TRACE(purchase);
        Tf_goodspick dlg;
        InModal([&](QDialog*) {
            // The picker searches as soon as it opens, with an empty keyword, so the two rows
            // arrive without any typing.
            ASSERT_TRUE(qvt::WaitFor([&] { return dlg.List()->topLevelItemCount() == 2; }));
            EXPECT_EQ(Headers(dlg.List()),
                (QStringList { "编码", "名称", "规格", purchase ? "进价" : "售价", "自定义2", "批号" }));
            QTreeWidgetItem* row = dlg.List()->topLevelItem(0);
            EXPECT_EQ(row->text(3), purchase ? "2.5" : "3.46");
            // Column 4 is custom field 2, so it shows the record's ext2 value.
            EXPECT_EQ(row->text(4), QString::fromUtf8("红"));

            // With no current row, OK only shows the select-first prompt and the dialog stays
            // open. The messages are then cleared so the next check starts empty.
            Click(&dlg, "btn_ok");
            EXPECT_EQ(session->messages.value(0), QString::fromUtf8("请先选择商品"));
            EXPECT_TRUE(dlg.isVisible());
            session->messages.clear();
            dlg.List()->setCurrentItem(row);
            Click(&dlg, "btn_ok");
        });
        // Execute blocks in the modal loop while the queued steps run inside it. It returns the
        // chosen record, or nothing when the dialog is rejected.
        std::unique_ptr<Json> r = dlg.Execute(nullptr, purchase, fields);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, g1);
    }
    const Request first = api.requests("Xgoods.pick")[0];
    // The parameter order is the picker's own keyword and limit after s, followed by the token, t,
    // r and sign that are added to every request.
    EXPECT_EQ(first.names(), (std::vector<std::string> { "s", "keyword", "limit", "token", "t", "r", "sign" }));
    EXPECT_EQ(first.value("keyword"), "");
    EXPECT_EQ(first.value("limit"), "200");
}

TEST_F(BillPickers, GoodsPickerShowsOnlyItsLatestSearchAndCancelGivesNothing)
{
    // Held requests stay unanswered until they are released. The handler builds its reply from the
    // keyword: the first row's code is "K" plus the keyword, so the row on screen shows which
    // search answered.
    api.hold("Xgoods.pick");
    api.on("Xgoods.pick", [](const Request& r) {
        const std::string kw = r.value("keyword");
        return GoodsReply({ Goods(kw.empty() ? 9 : kw[0], "K" + kw, "n"), Goods(8, "X", "x") });
    });
    Tf_goodspick dlg;
    InModal([&](QDialog*) {
        auto* kw = dlg.findChild<QLineEdit*>("edt_keyword");
        // The typed keyword has spaces around it; the release below matches "b", so the keyword is
        // sent trimmed.
        kw->setText("  b  ");
        QTest::keyClick(kw, Qt::Key_Return);
        // Two requests are held: the search made on opening, with an empty keyword, and the one
        // started by Return.
        ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
        // The newer search is answered first, so its rows (code "Kb") are the ones shown.
        api.release([](const Request& r) { return r.value("keyword") == "b"; });
        ASSERT_TRUE(qvt::WaitFor([&] { return dlg.List()->topLevelItemCount() == 2; }));
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "Kb");
        // The older, empty-keyword search is answered after the newer one. The count of replies
        // must rise and the workers must finish before the list is checked again.
        const int before = api.responded();
        api.release([](const Request& r) { return r.value("keyword").empty(); });
        ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() > before; }));
        // The worker ends only after its reply was handled on this thread, however slow the machine.
        ASSERT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "Kb") << "the late answer to the first search is dropped";
        EXPECT_TRUE(dlg.isVisible());
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible()) << "Esc does not close the picker";
        // A row is current when Cancel is clicked, and Execute still returns nothing, so Cancel
        // never hands back the selection.
        dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
        Click(&dlg, "btn_cancel");
    });
    EXPECT_FALSE(dlg.Execute(nullptr, false, TExtFieldCfgArr()));
    // Exactly two searches were made: the one on opening and the one from Return, with none added
    // by Esc or Cancel.
    EXPECT_EQ(api.requests("Xgoods.pick").size(), 2u);
}

TEST_F(BillPickers, AFailedSearchSaysSoAndEmptiesTheList)
{
    // A failure reply with an empty message: the picker shows its own failure text instead, and
    // the list stays empty.
    api.reply("Xjcom.pick", Fail(""));
    Tf_companypick dlg;
    InModal([&](QDialog*) {
        ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
        EXPECT_EQ(session->messages[0], QString::fromUtf8("查询失败"));
        EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    });
    EXPECT_FALSE(dlg.Execute(nullptr));
}

TEST_F(BillPickers, CompanyPickerHandsBackKeysTheListDoesNotShow)
{
    const Json c1
        = { { "id", 3 }, { "name", "甲公司" }, { "contact", "张三" }, { "phone", "123" }, { "address", "北京" } };
    // The second item has only a name, and it still becomes a row. The first item carries id and
    // address, which no column shows, and the test checks that they come back.
    api.reply("Xjcom.pick", Ok(Json { { "items", Json::array({ c1, Json { { "name", "乙" } } }) } }));
    Tf_companypick dlg;
    InModal([&](QDialog*) {
        ASSERT_TRUE(qvt::WaitFor([&] { return dlg.List()->topLevelItemCount() == 2; }));
        EXPECT_EQ(Headers(dlg.List()), (QStringList { "名称", "联系人", "电话" }));
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(2), "123");
        Click(&dlg, "btn_ok");
        EXPECT_EQ(session->messages.value(0), QString::fromUtf8("请先选择往来单位"));
        // A single click at the centre of the first row makes it current. The double click at the
        // same point then accepts the dialog with that row.
        const QPoint at = dlg.List()->visualItemRect(dlg.List()->topLevelItem(0)).center();
        QTest::mouseClick(dlg.List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(dlg.List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
    std::unique_ptr<Json> r = dlg.Execute(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c1);
    const Request first = api.requests("Xjcom.pick")[0];
    EXPECT_EQ(first.names(), (std::vector<std::string> { "s", "keyword", "limit", "token", "t", "r", "sign" }));
    EXPECT_EQ(first.value("limit"), "200");
}

// From the keyword box into the list with Down, and a row taken with Enter as OK takes it, in both pickers.
TEST_F(BillPickers, DownLeadsIntoTheListAndEnterTakesTheRow)
{
    const Json c2 = { { "id", 4 }, { "name", "乙公司" }, { "address", "上海" } };
    api.reply("Xjcom.pick",
        Ok(Json { { "items", Json::array({ Json { { "id", 3 }, { "name", "甲公司" } }, c2 }) } }));
    const Json g2 = Goods(2, "B1", "乙");
    api.reply("Xgoods.pick", GoodsReply({ Goods(1, "A1", "甲"), g2 }));

    for (const bool goods : { true, false }) {
        SCOPED_TRACE(goods ? "goods" : "company");
        // Both pickers are held through the TPickDialog base, so the same key steps drive either
        // one through List().
        std::unique_ptr<TPickDialog> dlg;
        if (goods)
            dlg = std::make_unique<Tf_goodspick>();
        else
            dlg = std::make_unique<Tf_companypick>();
        InModal([&](QDialog* d) {
            QTreeWidget* list = dlg->List();
            ASSERT_TRUE(qvt::WaitFor([&] { return list->topLevelItemCount() == 2; }));
            auto* kw = d->findChild<QLineEdit*>("edt_keyword");
            // Key focus needs an active window, so the dialog is activated and the test waits for
            // that before setting focus in the keyword box.
            QApplication::setActiveWindow(d);
            ASSERT_TRUE(QTest::qWaitFor([&] { return d->isActiveWindow(); }));
            kw->setFocus();
            ASSERT_TRUE(kw->hasFocus());
            // Down in the keyword box moves focus into the list, with the first row current.
            QTest::keyClick(kw, Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), list);
            EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 0);
            // Down moves to the second row, and Return accepts it the way OK would. No message
            // appears, because a row is current.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
            EXPECT_TRUE(session->messages.isEmpty());
        });
        // The two Execute calls take different arguments, so the base pointer is cast back to the
        // concrete picker. The goods picker runs in sale mode with no custom fields.
        std::unique_ptr<Json> r = goods ? static_cast<Tf_goodspick*>(dlg.get())->Execute(nullptr, false, {})
                                        : static_cast<Tf_companypick*>(dlg.get())->Execute(nullptr);
        ASSERT_TRUE(r) << "Enter on the second row closes the picker with it";
        EXPECT_EQ(*r, goods ? g2 : c2);
    }
}

} // namespace
