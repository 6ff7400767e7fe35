// The bill editor's field settings against a scripted server: a column move or resize re-lays out the grid
// and is saved once, silently, after the last change; "自定义字段" saves the dialog's result with a message;
// a record that could not be read is read again before anything is saved over it; each save's reply is
// reported as that save asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/u_fieldset.h"
#include "client/test_bill_fake.h"

using namespace billtest;
using namespace qv::bill;
using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

Json FieldArray(const std::vector<std::pair<int, const char*>>& f)
{
    Json a = Json::array();
    for (const auto& [visible, title] : f)
        a.push_back(Json { { "visible", visible }, { "title", title } });
    return a;
}

// A record as the server answers it: titled fields, the code column first, the name column 300 wide.
Json StoredRecord()
{
    return Json { { "header", FieldArray({ { 1, "车号" }, { 0, "自定义2" }, { 1, "批次" }, { 0, "" }, { 0, "" } }) },
        { "item", FieldArray({ { 1, "颜色" }, { 0, "尺码" }, { 1, "自定义3" }, { 1, "自定义4" }, { 1, "自定义5" } }) },
        { "item_order", Json::array({ 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }) },
        { "item_width", Json::array({ 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }) }, { "code_visible", 1 } };
}

class FieldsEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        api.reply("Xbill.fieldGet", Ok(StoredRecord()));
        api.reply("Xbill.newNo", Ok(Json { { "bill_no", "XS001" } }));
        api.reply("Xbill.fieldSave", Ok(Json::object(), "字段设置已保存"));
        session = std::make_unique<Session>(api.url());
    }
    void TearDown() override
    {
        ed.reset();
        session.reset();
    }

    void Open(bool waitLoaded = true)
    {
        ed = std::make_unique<Tf_bill>();
        ed->show();
        QApplication::setActiveWindow(ed.get());
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.newNo") == 1 && Settled(); }));
        if (waitLoaded) {
            ASSERT_TRUE(ed->FieldSettings().loaded);
        }
    }
    // Every request answered and handled, no save waiting.
    bool Settled() const
    {
        return api.responded() >= int(api.requests().size()) && xhttp::ActiveWorkers() == 0 && !ed->FieldSaveBusy();
    }
    // The silent save that follows a layout change, and nothing after it.
    void WaitSaves(size_t n)
    {
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldSave") >= n; }));
        ASSERT_TRUE(qvt::WaitFor([&] { return !ed->LayoutTimer()->isActive() && Settled(); }));
        EXPECT_EQ(api.count("Xbill.fieldSave"), n);
    }
    Json Sent(size_t i, const char* member)
    {
        Json j;
        EXPECT_TRUE(qv::ParseJson(api.requests("Xbill.fieldSave").at(i).value(member), j)) << member;
        return j;
    }

    QHeaderView* header() const { return ed->Grid()->horizontalHeader(); }
    QPoint SectionCentre(int id) const
    {
        return QPoint(header()->sectionViewportPosition(id) + header()->sectionSize(id) / 2, header()->height() / 2);
    }
    // A mouse-up on the column titles, as after the user dragged or sized a column, and its capture.
    void ReleaseOnHeader()
    {
        QTest::mouseRelease(header()->viewport(), Qt::LeftButton, Qt::NoModifier, SectionCentre(ColQty));
        QApplication::processEvents();
    }
    TMyPopItem* FieldsItem() const
    {
        TMyPopItems* items = ed->findChild<TMybtnPoP*>("pop_set")->Items();
        return items->Item(0);
    }
    // Works the custom-field dialog with `act` once it is shown modally; gives whether it was shown.
    std::shared_ptr<bool> AnswerDialog(std::function<void(Tf_fieldset*)> act)
    {
        auto shown = std::make_shared<bool>(false);
        auto* poll = new QTimer(ed.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, act] {
            auto* d = qobject_cast<Tf_fieldset*>(QApplication::activeModalWidget());
            if (!d)
                return;
            *shown = true;
            poll->stop();
            act(d);
        });
        poll->start();
        return shown;
    }

    FakeApi api;
    std::unique_ptr<Session> session;
    std::unique_ptr<Tf_bill> ed;
};

TEST_F(FieldsEditor, DraggingAColumnRelaysOutAtOnceAndSavesOnceWithoutAWord)
{
    Open();
    TBillGridView* g = ed->Grid();
    ASSERT_EQ(g->columnIdAt(0), ColCode);
    ASSERT_EQ(g->columnIdAt(2), ColName);

    // The user drags "商品名称" onto the first place.
    const QPoint from = SectionCentre(ColName);
    const QPoint to(header()->sectionViewportPosition(ColCode) + 4, from.y());
    QTest::mousePress(header()->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    for (int x = from.x(); x >= to.x(); x -= 20)
        QTest::mouseMove(header()->viewport(), QPoint(x, from.y()));
    QTest::mouseMove(header()->viewport(), to);
    QTest::mouseRelease(header()->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->FieldSettings().order[0] == ColName; }));
    EXPECT_EQ(g->columnIdAt(0), ColName);
    EXPECT_TRUE(ed->LayoutTimer()->isActive());

    WaitSaves(1);
    EXPECT_EQ(api.requests("Xbill.fieldSave")[0].names(),
        (std::vector<std::string> {
            "s", "header", "item", "item_order", "item_width", "code_visible", "token", "t", "r", "sign" }));
    EXPECT_EQ(Sent(0, "item_order"), Json::array({ 2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ(Sent(0, "item_width")[2], 300);
    // The record goes whole, the flags as JSON booleans.
    EXPECT_EQ(Sent(0, "header")[0], (Json { { "visible", true }, { "title", "车号" } }));
    EXPECT_EQ(Sent(0, "header")[1], (Json { { "visible", false }, { "title", "自定义2" } }));
    EXPECT_EQ(Sent(0, "item")[1], (Json { { "visible", false }, { "title", "尺码" } }));
    EXPECT_EQ(api.requests("Xbill.fieldSave")[0].value("code_visible"), "1");
    EXPECT_TRUE(session->messages.isEmpty()) << session->messages.join("|").toStdString();

    // A click on a cell changes nothing and saves nothing.
    QTest::mouseClick(
        g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(g->model()->index(1, ColQty)).center());
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(ed->LayoutTimer()->isActive());
    EXPECT_EQ(api.count("Xbill.fieldSave"), 1u);
}

TEST_F(FieldsEditor, SeveralChangesWithinTheDelayEndInOneSaveAndADefaultWidthIsStoredAsSuch)
{
    Open();
    TBillGridView* g = ed->Grid();
    header()->moveSection(header()->visualIndex(ColRemark), 3);
    ReleaseOnHeader();
    g->setColumnWidth(ColQty, 160);
    ReleaseOnHeader();
    // Back to exactly the default width of the name column, which had 300 stored.
    g->setColumnWidth(ColName, DefaultColumnWidth(ColName));
    ReleaseOnHeader();
    WaitSaves(1);
    const Json order = Sent(0, "item_order");
    EXPECT_EQ(order[3], ColRemark);
    EXPECT_EQ(order[0], ColCode);
    const Json width = Sent(0, "item_width");
    EXPECT_EQ(width[ColQty], 160);
    EXPECT_EQ(width[ColName], DefaultColumnWidth(ColName));
    EXPECT_EQ(width[ColSeq], 0);
    // Cell texts follow their column ids, not positions.
    ASSERT_EQ(ed->ApplyGoodsToRow(Goods(7, "A1", "螺栓"), 1), 1);
    EXPECT_EQ(g->item(0, ColName)->text(), U("螺栓"));
    EXPECT_EQ(g->columnIdAt(3), ColRemark);
}

TEST_F(FieldsEditor, TheDialogsResultIsLaidOutAndSavedWithItsMessage)
{
    Open();
    ASSERT_EQ(FieldsItem()->Caption, U("自定义字段"));
    ASSERT_TRUE(FieldsItem()->Enabled);
    auto shown = AnswerDialog([](Tf_fieldset* d) {
        EXPECT_EQ(d->ed_h[0]->text(), U("车号"));
        EXPECT_FALSE(d->cb_i[1]->isChecked());
        d->cb_code->setChecked(false);
        d->cb_i[1]->setChecked(true);
        d->ed_i[1]->setText(U("单价"));
        d->cb_h[0]->setChecked(false);
        d->cb_h[2]->setChecked(false);
        d->cb_h[4]->setChecked(true);
        d->ed_h[4]->setText(U("车牌"));
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    FieldsItem()->OnClick();
    ASSERT_TRUE(*shown);
    TBillGridView* g = ed->Grid();
    EXPECT_TRUE(g->isColumnHidden(ColCode));
    EXPECT_FALSE(g->isColumnHidden(ColExt1 + 1));
    EXPECT_EQ(g->horizontalHeaderItem(ColExt1 + 1)->text(), U("单价2"));
    // One header field left: its box takes the rest of the width.
    auto* pnl = ed->findChild<QWidget*>("pnl_ext");
    auto* lab = ed->findChild<QLabel*>("lab_ext5");
    auto* box = ed->findChild<QLineEdit*>("edt_ext5");
    EXPECT_TRUE(pnl->isVisible());
    EXPECT_FALSE(ed->findChild<QLineEdit*>("edt_ext1")->isVisible());
    EXPECT_EQ(lab->text(), U("车牌"));
    EXPECT_EQ(lab->x(), 10);
    EXPECT_EQ(box->x(), 10 + lab->width() + 10);
    EXPECT_EQ(box->width(), std::max(60, pnl->width() - 20 - (lab->width() + 10) - 10));

    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("字段设置已保存")); }));
    ASSERT_EQ(api.count("Xbill.fieldSave"), 1u);
    EXPECT_EQ(api.requests("Xbill.fieldSave")[0].value("code_visible"), "0");
    EXPECT_EQ(Sent(0, "item")[1], (Json { { "visible", true }, { "title", "单价2" } }));
    EXPECT_EQ(Sent(0, "header")[4], (Json { { "visible", true }, { "title", "车牌" } }));
    EXPECT_EQ(Sent(0, "item_order")[0], ColCode) << "the stored order goes back as it was";

    // A refused save shows the server's message, or "保存失败" without one.
    for (const char* reply :
        { R"({"ret":400,"data":{},"msg":"字段标题不能超过32个字"})", R"({"ret":500,"data":{}})" }) {
        api.reply("Xbill.fieldSave", reply);
        session->messages.clear();
        auto again = AnswerDialog([](Tf_fieldset* d) { QTest::mouseClick(d->btn_ok, Qt::LeftButton); });
        FieldsItem()->OnClick();
        ASSERT_TRUE(*again);
        ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty() && Settled(); }));
        EXPECT_EQ(session->messages.size(), 1);
    }
    EXPECT_EQ(session->messages.value(0), U("保存失败"));

    // Cancel saves nothing.
    auto cancelled = AnswerDialog([](Tf_fieldset* d) { QTest::mouseClick(d->btn_cancel, Qt::LeftButton); });
    FieldsItem()->OnClick();
    ASSERT_TRUE(*cancelled);
    ASSERT_TRUE(qvt::WaitFor([&] { return Settled(); }));
    EXPECT_EQ(api.count("Xbill.fieldSave"), 3u);
}

TEST_F(FieldsEditor, AfterAFailedReadTheDialogWaitsForTheRecord)
{
    api.reply("Xbill.fieldGet", Fail("x"));
    Open(false);
    EXPECT_FALSE(ed->FieldSettings().loaded);
    EXPECT_TRUE(session->messages.isEmpty()) << "the read on show fails silently";

    // Asked from the menu, it fails again: its message, no dialog, nothing saved.
    api.reply("Xbill.fieldGet", Fail("服务器忙"));
    FieldsItem()->OnClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("服务器忙")) && Settled(); }));
    EXPECT_EQ(api.count("Xbill.fieldGet"), 2u);

    // Now it reads: the dialog shows the stored record, not the defaults.
    api.reply("Xbill.fieldGet", Ok(StoredRecord()));
    auto shown = AnswerDialog([](Tf_fieldset* d) {
        EXPECT_EQ(d->ed_h[0]->text(), U("车号"));
        EXPECT_EQ(d->ed_i[0]->text(), U("颜色"));
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    FieldsItem()->OnClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return *shown && api.count("Xbill.fieldSave") == 1 && Settled(); }));
    EXPECT_TRUE(ed->FieldSettings().loaded);
    EXPECT_EQ(Sent(0, "header")[2]["title"], "批次");
    EXPECT_EQ(Sent(0, "item_width")[2], 300);
}

TEST_F(FieldsEditor, AfterAFailedReadALayoutChangeIsLaidOverTheStoredRecord)
{
    api.reply("Xbill.fieldGet", Fail("x"));
    Open(false);
    TBillGridView* g = ed->Grid();
    ASSERT_EQ(g->columnIdAt(0), ColSeq);

    // The read before the silent save fails too: nothing is saved, nothing said.
    header()->moveSection(header()->visualIndex(ColRemark), 1);
    ReleaseOnHeader();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldGet") == 2 && !ed->LayoutTimer()->isActive(); }));
    ASSERT_TRUE(qvt::WaitFor([&] { return Settled(); }));
    EXPECT_EQ(api.count("Xbill.fieldSave"), 0u);
    EXPECT_TRUE(session->messages.isEmpty());

    // The next change reads the record, keeps the user's order and widths over it, and saves.
    api.reply("Xbill.fieldGet", Ok(StoredRecord()));
    g->setColumnWidth(ColSpec, 170);
    ReleaseOnHeader();
    WaitSaves(1);
    EXPECT_EQ(api.count("Xbill.fieldGet"), 3u);
    EXPECT_EQ(Sent(0, "header")[0]["title"], "车号");
    EXPECT_EQ(Sent(0, "item")[1], (Json { { "visible", false }, { "title", "尺码" } }));
    EXPECT_EQ(Sent(0, "item_order"), Json::array({ 0, 8, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13 }));
    const Json width = Sent(0, "item_width");
    EXPECT_EQ(width[ColSpec], 170);
    EXPECT_EQ(width[ColName], 300) << "a width the user did not touch stays as stored";
    EXPECT_EQ(g->columnIdAt(1), ColRemark);
    EXPECT_TRUE(g->isColumnHidden(ColExt1 + 1));
    EXPECT_TRUE(session->messages.isEmpty());
}

TEST_F(FieldsEditor, EachSaveIsReportedAsItAskedAndTheyReachTheServerInOrder)
{
    Open();
    int saves = 0;
    api.on("Xbill.fieldSave",
        [&saves](const Request&) { return ++saves == 1 ? Fail("磁盘已满") : Ok(Json::object(), "字段设置已保存"); });
    api.hold("Xbill.fieldSave");
    // The silent save is on its way...
    ed->Grid()->setColumnWidth(ColUnit, 90);
    ReleaseOnHeader();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // ... when the dialog's result is saved: it waits for the first one.
    auto shown = AnswerDialog([](Tf_fieldset* d) {
        d->cb_code->setChecked(false);
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    FieldsItem()->OnClick();
    ASSERT_TRUE(*shown);
    EXPECT_TRUE(ed->FieldSaveBusy());
    EXPECT_EQ(xhttp::ActiveWorkers(), 1) << "only the first save is on the wire";
    api.unhold("Xbill.fieldSave");
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldSave") == 2 && Settled(); }));
    // The failed silent save says nothing; the dialog's save says it was saved, once.
    EXPECT_EQ(session->messages, QStringList { U("字段设置已保存") });
    EXPECT_EQ(api.requests("Xbill.fieldSave")[0].value("code_visible"), "1");
    EXPECT_EQ(api.requests("Xbill.fieldSave")[1].value("code_visible"), "0");
    EXPECT_EQ(Sent(1, "item_width")[ColUnit], 90);
}

TEST_F(FieldsEditor, ClosingBeforeTheDelayStillSavesTheLayout)
{
    Open();
    ed->Grid()->setColumnWidth(ColRemark, 222);
    ReleaseOnHeader();
    ASSERT_TRUE(ed->LayoutTimer()->isActive());
    ed->reject();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldSave") == 1; }));
    EXPECT_EQ(Sent(0, "item_width")[ColRemark], 222);
    EXPECT_FALSE(ed->LayoutTimer()->isActive());
}

} // namespace
