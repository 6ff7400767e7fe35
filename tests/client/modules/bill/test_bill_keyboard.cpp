// The bill editor typed into as a trader does all day, against a server that answers late, refuses, is not
// there or never answers: one line per Enter whatever the server's speed, Enter taking the goods of the text
// in the cell and not of a list made for an older text, the same word looked up again on a new row, a failure
// said once and never in a box that takes the keys typed ahead, and the keys that save, leave the grid and
// bring a new row into view.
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

#include "app/msgbox.h"
#include "app/tsysmain.h"
#include "client/modules/bill/bill_editor_fixture.h"
#include "modules/bill/billlines.h"
#include "net/xhttp.h"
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
    // A shelf whose codes and names begin alike, searched as the server does: every goods whose code (any
    // letter case) or name holds the keyword.
    void KnowShelf(int delayMs)
    {
        api.on("Xgoods.pick", [delayMs](const Request& r) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            const QString kw = QString::fromStdString(r.value("keyword"));
            const std::vector<Json> shelf = { Goods(1, "A001", "螺丝刀", 5, 8.5), Goods(2, "A002", "扳手", 9, 12),
                Goods(3, "DX01", "电线", 100, 158), Goods(4, "DX02", "电线管", 2, 3.35) };
            std::vector<Json> found;
            for (const auto& g : shelf) {
                if (QString::fromStdString(qv::JsonStr(g, "code")).contains(kw, Qt::CaseInsensitive)
                    || QString::fromStdString(qv::JsonStr(g, "name")).contains(kw))
                    found.push_back(g);
            }
            return GoodsReply(found);
        });
    }
    // A modal message box as a user meets it: while it is up it takes every key typed, and Enter closes it.
    struct Box
    {
        bool open = false;
        int keysTaken = 0; // keys that went into the box instead of the form
        QStringList shown;
    };
    Box box;
    // Messages from here on come as boxes (until the session is started again).
    void CatchBoxes()
    {
        box = Box();
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            box.open = true;
            box.shown << text;
            return true;
        });
        m_boxes = true;
    }
    // Keys as a keyboard sends them: each to the widget that has them now (a box while one is up), `gapMs`
    // apart (events are handled meanwhile, so answers arrive between keys). "\n" is Enter.
    void TypeKeys(const QString& keys, int gapMs)
    {
        for (const QChar c : keys) {
            if (m_boxes && box.open) {
                ++box.keysTaken;
                box.open = c != '\n';
            } else if (c == '\n') {
                Key(Qt::Key_Return);
            } else {
                Type(QString(c));
            }
            if (gapMs > 0)
                QTest::qWait(gapMs);
        }
    }
    // Keys 30 to 60 ms apart, as a scanner or a fast typist gives them.
    void TypeFast(const QString& keys)
    {
        int i = 0;
        for (const QChar c : keys)
            TypeKeys(QString(c), 30 + (i++ * 13) % 31);
    }
    // The bottom line's word on the server: what it says, when shown.
    QString NetState() const
    {
        auto* l = ed->findChild<QLabel*>("lab_netstate");
        return l && l->isVisible() ? l->text() : QString();
    }
    QStringList Codes() const
    {
        QStringList out;
        for (const auto& line : ed->Lines())
            out << LineText(line, "code");
        return out;
    }

private:
    bool m_boxes = false;
};

// The longest the keyboard waits for a lookup, made short for a test.
struct KeyboardWait
{
    explicit KeyboardWait(int ms) { xhttp::SetKeyboardWaitMs(ms); }
    ~KeyboardWait() { xhttp::SetKeyboardWaitMs(3000); }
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

TEST_F(BillKeyboard, EnterTakesTheGoodsOfTheTextInTheCellNotOfAListMadeForAnOlderText)
{
    const struct
    {
        const char* name;
        int delayMs;
    } servers[] = { { "a quick server", 0 }, { "300 ms away", 300 } };
    const struct
    {
        int column;
        const char* first; // typed before the pause that opens the list
        const char* listFirst; // the code highlighted in that list
        const char* then; // typed after the pause, then Enter
        const char* code; // the goods the line must get
        double price;
    } typed[] = {
        { ColCode, "a00", "A001", "2", "A002", 12 },
        { ColName, "电线", "DX01", "管", "DX02", 3.35 },
    };
    for (const auto& server : servers) {
        for (const auto& t : typed) {
            SCOPED_TRACE(std::string(server.name) + " " + t.first + t.then);
            KnowShelf(server.delayMs);
            Open();
            ed->get("edt_company")->setText(U("甲公司"));
            auto* list = ed->findChild<QTreeWidget*>("lst_lookup");
            ed->GoToCell(t.column, 1);
            Type(U(t.first));
            ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
            ASSERT_TRUE(list->currentItem());
            EXPECT_EQ(list->currentItem()->text(0), t.listFirst);
            TypeKeys(U(t.then) + "\n", 0);
            ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2 && !ed->EnterLookupPending(); }))
                << Codes().join(",").toStdString();
            ASSERT_EQ(Codes(), QStringList { t.code });
            EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "price"), t.price);
            EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "qty"), 1);

            // Typing on makes the next line; no list for an older text opens over it.
            TypeKeys("a001\n", 0);
            ASSERT_TRUE(qvt::WaitFor([&] { return Codes().size() == 2 && !ed->EnterLookupPending(); }));
            EXPECT_EQ(Codes(), (QStringList { t.code, "A001" }));
            EXPECT_EQ(ed->CurrentRow(), 3);
            EXPECT_EQ(ed->CurrentColumnId(), ColCode);
            qvt::WaitFor([] { return false; }, 220 + server.delayMs + 200); // a list request's time
            EXPECT_FALSE(ed->LookupPopupVisible());
        }
    }
}

TEST_F(BillKeyboard, ARowChosenWithTheArrowsIsTakenAndNoListFollowsIt)
{
    for (int delayMs : { 0, 300 }) {
        SCOPED_TRACE(delayMs);
        KnowShelf(delayMs);
        Open();
        ed->get("edt_company")->setText(U("甲公司"));
        ed->GoToCell(ColName, 1);
        Type(U("电线"));
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
        // Typed on, then the user goes into the list the old text opened and picks from it: that is a choice.
        Type(U("管"));
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
        ASSERT_EQ(Codes(), QStringList { "DX02" });
        EXPECT_EQ(ed->CurrentColumnId(), ColQty);
        TypeKeys("3\n", 0);
        // The list the last keystroke would have asked for never comes: the cell holds other text now.
        qvt::WaitFor([] { return false; }, 220 + delayMs + 200);
        EXPECT_FALSE(ed->LookupPopupVisible());
        TypeKeys("9\n", 0);
        ASSERT_EQ(Codes(), QStringList { "DX02" });
        EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "qty"), 3);
        EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "price"), 9);
    }
}

TEST_F(BillKeyboard, CodesTypedAtADeadOrSilentServerEachKeepALineOfTheirOwn)
{
    const struct
    {
        const char* name;
        bool silent; // accepts and never answers; else nothing listens
    } cases[] = { { "server down", false }, { "server silent", true } };
    KeyboardWait wait(400);
    const QString down = U("你的网络可能开小差了，请检查一下网络1009");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnowCodes(0);
        StartSession();
        Open();
        ed->get("edt_company")->setText(U("甲公司"));
        TypeKeys("wj0003\n", 0);
        ASSERT_TRUE(qvt::WaitFor([&] { return Codes().size() == 1 && !ed->EnterLookupPending(); }));

        // Mid-bill the server goes; a scanner goes on.
        if (c.silent)
            api.hold("Xgoods.pick");
        else
            sysmain()->ApiUrl = qvt::DeadLocalUrl();
        CatchBoxes();
        TypeFast("a001\n");
        if (c.silent) {
            EXPECT_TRUE(ed->EnterLookupPending());
            EXPECT_TRUE(NetState().contains("a001")) << "the wait is shown at once: " << NetState().toStdString();
        }
        TypeFast("a002\nwj0003\n");
        EXPECT_TRUE(box.shown.isEmpty()) << "no box while keys are still coming";
        ASSERT_TRUE(qvt::WaitFor([&] { return Codes().size() == 4 && !ed->EnterLookupPending(); }))
            << Codes().join(",").toStdString();
        EXPECT_EQ(Codes(), (QStringList { "WJ0003", "a001", "a002", "wj0003" }));
        for (int row = 2; row <= 4; ++row) {
            EXPECT_EQ(ed->CellText(ColName, row), "") << row;
            EXPECT_EQ(ed->CellText(ColSpec, row), "") << row;
            EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[row - 1], "goods_id"), 0);
        }
        EXPECT_EQ(ed->CurrentRow(), 5);
        EXPECT_EQ(ed->CurrentColumnId(), ColCode);
        EXPECT_EQ(NetState(), down) << "the failure stands on the bottom line";

        // Once the keyboard rests the box says it, once, and no key typed before it took it away.
        ASSERT_TRUE(qvt::WaitFor([&] { return !box.shown.isEmpty(); }));
        EXPECT_EQ(box.shown, QStringList { down });
        EXPECT_EQ(box.keysTaken, 0);
        box.open = false; // read and closed

        // The server is back: typing goes on, and a code left on its line is found in place.
        api.unhold("Xgoods.pick");
        api.release([](const Request&) { return true; });
        sysmain()->ApiUrl = api.url();
        TypeKeys("a001\n", 0);
        ASSERT_TRUE(qvt::WaitFor([&] { return Codes().size() == 5 && !ed->EnterLookupPending(); }));
        ed->GoToCell(ColCode, 3);
        Key(Qt::Key_Return);
        ASSERT_TRUE(qvt::WaitFor([&] { return Codes().value(2) == "A002"; }));
        EXPECT_EQ(Codes(), (QStringList { "WJ0003", "a001", "A002", "wj0003", "A001" }));
        EXPECT_EQ(NetState(), "");
        EXPECT_EQ(box.shown.size(), 1);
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

        // Enter on a code and on a name: each lookup fails, the text stays on its line and the cursor goes to
        // the next line.
        TypeKeys(U("DQ0003\n"), 0);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2 && !ed->EnterLookupPending(); }));
        ed->GoToCell(ColName, 2);
        TypeKeys(U("卷尺\n5"), 0);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 3 && !ed->EnterLookupPending(); }));
        ASSERT_TRUE(grid()->cellEditor());
        EXPECT_EQ(grid()->cellEditor()->text(), "5");
        EXPECT_EQ(ed->CurrentColumnId(), ColCode);
        EXPECT_EQ(ed->CellText(ColCode, 1), "DQ0003");
        EXPECT_EQ(ed->CellText(ColName, 1), "");
        EXPECT_EQ(ed->CellText(ColName, 2), U("卷尺"));
        EXPECT_EQ(session->messages.size(), 1) << "said once, not once per code";
    }

    // Once a request succeeds again, a later failure is said again. An answer of no goods still moves on
    // along the line, for a line typed by hand.
    api.reply("Xgoods.pick", GoodsReply({}));
    ed->GoToCell(ColCode, 4);
    TypeKeys("X1\n", 0);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColName && ed->CurrentRow() == 4; }));
    api.reply("Xgoods.pick", Fail("服务器忙"));
    ed->GoToCell(ColCode, 5);
    TypeKeys("X2\n", 0);
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.size() == 2; }));
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    EXPECT_EQ(ed->CurrentRow(), 6);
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
