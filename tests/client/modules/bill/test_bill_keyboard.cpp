// The bill editor typed into as a trader does all day, against a server that answers late, refuses or is
// not there: one line per Enter whatever the server's speed, the same word looked up again on a new row, a
// failure said once, and the keys that save, leave the grid and bring a new row into view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <string>
#include <thread>

#include "client/modules/bill/bill_editor_fixture.h"
#include "modules/bill/billlines.h"
#include "support/deadaddress.h"

using namespace billtest;
using namespace qv::bill;
using qv::Json;

namespace {

class BillKeyboard : public BillEditor
{
protected:
    // Codes the server knows, matched without regard to case as its search does.
    void KnowCodes(int delayMs)
    {
        api.on("Xgoods.pick", [delayMs](const Request& r) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); // a server far away
            const QString kw = QString::fromStdString(r.value("keyword")).toUpper();
            long long id = 1;
            for (const char* code : { "A001", "A002", "WJ0003" }) {
                if (kw == code)
                    return GoodsReply({ Goods(id, code, "货" + std::to_string(id)) });
                ++id;
            }
            return GoodsReply({});
        });
    }
    // Keys as a keyboard sends them: each to the widget that has them now, `gapMs` apart (events are handled
    // meanwhile, so answers arrive between keys). "\n" is Enter.
    void TypeKeys(const QString& keys, int gapMs)
    {
        for (const QChar c : keys) {
            if (c == '\n')
                Key(Qt::Key_Return);
            else
                Type(QString(c));
            if (gapMs > 0)
                QTest::qWait(gapMs);
        }
    }
    QStringList Codes() const
    {
        QStringList out;
        for (const auto& line : ed->Lines())
            out << LineText(line, "code");
        return out;
    }
};

TEST_F(BillKeyboard, CodesTypedFasterThanTheServerAnswersEachBecomeTheirOwnLine)
{
    const struct
    {
        const char* name;
        int delayMs; // each answer this late
        int gapMs; // between keys
        bool held; // answers held until everything is typed, then given one by one
    } cases[] = {
        { "300 ms away, 30 ms a key", 300, 30, false },
        { "answers only after the last key", 0, 0, true },
        { "a quick server", 0, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnowCodes(c.delayMs);
        if (c.held)
            api.hold("Xgoods.pick");
        else
            api.unhold("Xgoods.pick");
        const size_t asked = api.count("Xgoods.pick");
        const size_t held = api.heldCount();
        Open("out");
        ed->get("edt_company")->setText(U("甲公司"));
        TypeKeys("a001\na002\nwj0003\n", c.gapMs);
        if (c.held) {
            // One request at a time: the next code is sent once the answer before it has landed.
            for (size_t i = 0; i < 3; ++i) {
                ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() > held + i; }));
                api.release(held + i);
            }
        }
        ASSERT_TRUE(qvt::WaitFor([&] { return Codes().size() == 3 && !ed->EnterLookupPending(); }, 10000))
            << Codes().join(",").toStdString();
        EXPECT_EQ(Codes(), (QStringList { "A001", "A002", "WJ0003" }));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[i], "goods_id"), double(i + 1));
            EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[i], "qty"), 1);
        }
        EXPECT_EQ(api.count("Xgoods.pick") - asked, 3u) << "one Enter lookup per code, no list lookups";
        EXPECT_EQ(ed->CurrentRow(), 4);
        EXPECT_EQ(ed->CurrentColumnId(), ColCode);
        EXPECT_FALSE(ed->LookupPopupVisible());
        EXPECT_TRUE(session->messages.isEmpty());
    }
}

TEST_F(BillKeyboard, ASaveAskedForWhileACodeIsLookedUpWaitsForIt)
{
    KnowCodes(0);
    api.hold("Xgoods.pick");
    Open("out");
    ed->get("edt_company")->setText(U("甲公司"));
    TypeKeys("a001\n", 0);
    WaitRequests("Xgoods.pick", 1);
    QTest::keyClick(keyTarget(), Qt::Key_S, Qt::AltModifier); // and a click on the button alike
    Click("btn_save_top");
    EXPECT_EQ(api.count("Xbill.save"), 0u);
    api.release(0);
    WaitRequests("Xbill.save", 1);
    const Json items = SentItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(qv::JsonStr(items[0], "code"), "A001");
    EXPECT_DOUBLE_EQ(LineNumber(items[0], "goods_id"), 1);
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("保存成功")); }));
    EXPECT_EQ(api.count("Xbill.save"), 1u) << "the second ask finds the first save on its way";
}

TEST_F(BillKeyboard, WordsFromAnInputMethodWaitForAPendingLookupToo)
{
    KnowCodes(0);
    api.hold("Xgoods.pick");
    Open();
    TypeKeys("a001\n", 0);
    WaitRequests("Xgoods.pick", 1);
    QInputMethodEvent composing(U("卷"), {});
    QApplication::sendEvent(keyTarget(), &composing);
    QInputMethodEvent commit;
    commit.setCommitString(U("卷尺"));
    QApplication::sendEvent(keyTarget(), &commit);
    ASSERT_TRUE(grid()->cellEditor());
    EXPECT_EQ(grid()->cellEditor()->text(), "a001") << "nothing lands in the cell being looked up";
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2 && !ed->EnterLookupPending(); }));
    ASSERT_TRUE(grid()->cellEditor());
    EXPECT_EQ(grid()->cellEditor()->text(), U("卷尺"));
    EXPECT_EQ(Codes(), (QStringList { "A001", U("卷尺") }));
}

TEST_F(BillKeyboard, TheSameWordOnAnotherRowShowsItsListAgain)
{
    api.reply("Xgoods.pick", GoodsReply({ Goods(1, "DX1", "电线 1.5"), Goods(2, "DX2", "电线 2.5") }));
    Open();
    auto* list = ed->findChild<QTreeWidget*>("lst_lookup");
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        ed->GoToCell(ColName, row);
        Type(U("电线"));
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
        EXPECT_EQ(list->topLevelItemCount(), 2);
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
        ASSERT_GE(ed->Lines().size(), size_t(row));
        EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[row - 1], "goods_id"), 2);
        EXPECT_EQ(ed->CurrentRow(), row) << "the chosen goods land on the row typed in";
        EXPECT_EQ(ed->CurrentColumnId(), ColQty);
    }
    EXPECT_EQ(api.count("Xgoods.pick"), 2u);

    // On the same row the same word is not asked again.
    ed->GoToCell(ColRemark, 2);
    ed->GoToCell(ColName, 2);
    Type(U("电线"));
    qvt::WaitFor([] { return false; }, 400); // longer than the typing pause: a request would have gone out
    EXPECT_EQ(api.count("Xgoods.pick"), 2u);
}

TEST_F(BillKeyboard, AFailingServerIsReportedOnceAndTypingMovesOn)
{
    const struct
    {
        const char* name;
        bool down; // nothing listens; else the server refuses
        const char* message;
    } cases[] = {
        { "server down", true, "你的网络可能开小差了，请检查一下网络1009" },
        { "server refuses", false, "服务器忙" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.reply("Xbill.newNo", Fail("服务器忙"));
        api.reply("Xgoods.pick", Fail("服务器忙"));
        ed.reset();
        session.reset();
        session = std::make_unique<Session>(c.down ? qvt::DeadLocalUrl() : api.url());
        ed = std::make_unique<TestBill>();
        ed->show();
        QApplication::setActiveWindow(ed.get());
        ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
        EXPECT_EQ(session->messages, QStringList { U(c.message) }) << "the number could not be had";
        EXPECT_TRUE(ed->get("edt_billno")->text().isEmpty());

        // Enter on a code and on a name: each lookup fails, the cursor moves on as for unknown goods.
        TypeKeys(U("DQ0003\n卷尺\n\n\n5"), 0);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColQty && !ed->EnterLookupPending(); }));
        ASSERT_TRUE(grid()->cellEditor());
        EXPECT_EQ(grid()->cellEditor()->text(), "5");
        EXPECT_EQ(ed->CellText(ColCode, 1), "DQ0003");
        EXPECT_EQ(ed->CellText(ColName, 1), U("卷尺"));
        EXPECT_EQ(ed->CellText(ColSpec, 1), "");
        EXPECT_EQ(session->messages.size(), 1) << "said once, not once per code";
    }

    // Once a request succeeds again, a later failure is said again.
    api.reply("Xgoods.pick", GoodsReply({}));
    ed->GoToCell(ColCode, 2);
    TypeKeys("X1\n", 0);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColName && ed->CurrentRow() == 2; }));
    api.reply("Xgoods.pick", Fail("服务器忙"));
    ed->GoToCell(ColCode, 3);
    TypeKeys("X2\n", 0);
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.size() == 2; }));
    EXPECT_EQ(ed->CurrentColumnId(), ColName);
    EXPECT_EQ(ed->CurrentRow(), 3);
}

TEST_F(BillKeyboard, AltSSavesFromAnyControl)
{
    for (const char* from : { "grid", "edt_remark", "edt_company" }) {
        SCOPED_TRACE(from);
        const size_t before = api.count("Xbill.save");
        Open();
        Activate();
        ed->get("edt_company")->setText(U("甲公司"));
        ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
        ed->GoToCell(ColQty, 1);
        Type("4");
        QWidget* target = std::string(from) == "grid" ? keyTarget() : ed->get(from);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_S, Qt::AltModifier);
        WaitRequests("Xbill.save", before + 1);
        EXPECT_DOUBLE_EQ(LineNumber(SentItems(before)[0], "qty"), 4);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().empty(); })); // saved: a new bill
        session->messages.clear();
    }
}

TEST_F(BillKeyboard, TabMovesBetweenCellsAndCtrlTabLeavesTheGrid)
{
    Open();
    Activate();
    ed->GoToCell(ColCode, 1);
    QTest::keyClick(keyTarget(), Qt::Key_Tab);
    EXPECT_EQ(ed->CurrentColumnId(), ColName);
    QTest::keyClick(keyTarget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    auto inGrid = [&] {
        QWidget* f = QApplication::focusWidget();
        return f == grid() || grid()->isAncestorOf(f);
    };
    ASSERT_TRUE(inGrid());

    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } leaves[] = { { Qt::Key_Tab, Qt::ControlModifier }, { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier } };
    for (const auto& k : leaves) {
        SCOPED_TRACE(k.key);
        ed->GoToCell(ColName, 2);
        Type("x");
        QTest::keyClick(keyTarget(), k.key, k.mods);
        EXPECT_FALSE(inGrid()) << QApplication::focusWidget()->objectName().toStdString();
        EXPECT_TRUE(ed->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(ed->CellText(ColName, 2), "x") << "the cell is kept";
        // And from that control on to the one beside it.
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at, k.key, k.mods);
        EXPECT_NE(QApplication::focusWidget(), at)
            << at->metaObject()->className() << " " << at->objectName().toStdString();
    }
}

TEST_F(BillKeyboard, ANewRowStartsWithTheFirstColumnsInView)
{
    Open();
    Activate();
    ed->get("edt_company")->setText(U("甲公司"));
    auto seqInView = [&](int row) {
        const QRect seq = grid()->visualRect(grid()->model()->index(row - 1, ColSeq));
        return grid()->horizontalScrollBar()->value() == grid()->horizontalScrollBar()->minimum() && seq.left() >= 0
            && grid()->viewport()->rect().contains(seq.center());
    };
    // Walked with Enter from the code to the last custom column, and on.
    TypeKeys("X1\nN\n\n\n3\n\n\n\n\n\n\n", 0);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColExt1 + 4; }));
    ASSERT_GT(grid()->horizontalScrollBar()->value(), grid()->horizontalScrollBar()->minimum())
        << "the grid is wider than the form: the last column scrolls it";
    Key(Qt::Key_Return);
    EXPECT_EQ(ed->CurrentRow(), 2);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    EXPECT_TRUE(seqInView(2)) << grid()->horizontalScrollBar()->value() << " "
                              << grid()->visualRect(grid()->model()->index(1, ColSeq)).left();

    // Saved from the far right: the next bill starts in view as well.
    ed->GoToCell(ColExt1 + 4, 1);
    ASSERT_FALSE(seqInView(1));
    Click("btn_save_top");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("保存成功")) && ed->Lines().empty(); }));
    EXPECT_EQ(ed->CurrentRow(), 1);
    EXPECT_TRUE(seqInView(1));
}

} // namespace
