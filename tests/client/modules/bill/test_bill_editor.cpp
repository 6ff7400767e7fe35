// The bill editor as a user drives it, against a scripted API server: life cycle, keyboard entry, the
// type-ahead lookup's replies, check and save.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <deque>

#include "client/modules/bill/bill_editor_fixture.h"
#include "controls/myspbutton.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"

using namespace billtest;
using namespace qv::bill;
using qv::Json;

namespace {

// A new "in" bill is shown by the fixture's Open, and the scripted server's canned answers appear
// in the header labels and the number box. The grid starts with 50 data rows, the cursor is on row
// 1's code column, and the extension panel stays hidden.
TEST_F(BillEditor, ShowingANewBillAsksFieldSettingsAndANumber)
{
    Open("in");
    // Posted in that order; they may reach the server in either, and the number may be answered first.
    ASSERT_TRUE(qvt::WaitFor([&] { return api.actions().size() >= 2; }));
    // The recorded action list is copied before sorting so the comparison does not depend on which
    // of the two requests reached the server first.
    auto actions = api.actions();
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::string> { "Xbill.fieldGet", "Xbill.newNo" }));
    // names() is compared as the exact, ordered list of parameter names. The token checked below
    // by value is not part of that list.
    EXPECT_EQ(api.requests("Xbill.fieldGet")[0].names(), Names({ "s" }));
    EXPECT_EQ(api.requests("Xbill.newNo")[0].names(), Names({ "s", "type" }));
    EXPECT_EQ(api.requests("Xbill.newNo")[0].value("type"), "in");
    EXPECT_EQ(api.requests("Xbill.newNo")[0].value("token"), "tok");
    EXPECT_EQ(ed->get<QLabel>("lab_billtype")->text(), QString::fromUtf8("采购入库单"));
    EXPECT_EQ(ed->get<TMyspButton>("btn_money")->text(), QString::fromUtf8("付款"));
    EXPECT_EQ(ed->get<QLabel>("lab_maker")->text(), QString::fromUtf8("小王"));
    EXPECT_EQ(ed->get("edt_billno")->text(), "XS001");
    // Fifty empty data rows are laid out before any line exists. Lines() stays empty until a cell
    // is typed into.
    EXPECT_EQ(ed->DataRowCount(), 50);
    EXPECT_EQ(ed->CurrentRow(), 1);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    EXPECT_FALSE(ed->findChild<QWidget*>("pnl_ext")->isVisible()) << "hidden until a record is read";
}

// A bill type outside the accepted keys is ignored rather than reset. The default "out" survives
// an upper-case "IN", an empty string and unknown words, so the match is exact and case-sensitive.
TEST_F(BillEditor, SetBillTypeTakesOnlyTheFourKeys)
{
    // This editor is built directly, without the fixture's Open, because only its type setters are
    // exercised.
    Tf_bill e;
    EXPECT_EQ(e.BillType(), "out");
    for (const char* bad : { "IN", "", "xs", "purchase" }) {
        e.SetBillType(bad);
        EXPECT_EQ(e.BillType(), "out") << bad;
    }
    e.SetBillType("sr");
    // Opening a bill with an unknown type keeps the type already set ("sr") instead of falling
    // back to "out".
    e.SetBillToOpen("U1", "bogus");
    EXPECT_EQ(e.BillType(), "sr");
}

TEST_F(BillEditor, ANumberTypedBeforeTheNewNumberArrivesStays)
{
    // The new-number request is held so the user can type a number before the server's answer is
    // delivered.
    api.hold("Xbill.newNo");
    // The editor is built and shown by hand instead of through Open, so the test can act while the
    // number request is still held.
    ed = std::make_unique<TestBill>();
    ed->show();
    WaitRequests("Xbill.newNo", 1);
    ed->get("edt_billno")->setText("MINE-1");
    // release(0) lets the first held request, the new number, be answered now.
    api.release(0);
    // Two responses are awaited: the field settings, and the new number that was just released.
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() >= 2; }));
    ASSERT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; })); // its worker ends once the editor had it
    EXPECT_EQ(ed->get("edt_billno")->text(), "MINE-1");
}

// A whole line is entered with keys only, and save is clicked while the price is still open in its
// cell editor.
TEST_F(BillEditor, KeyboardOnlyBillIsSavedWithWhatWasTypedWithoutLeavingTheCell)
{
    Open("out");
    ed->get("edt_company")->setText(QString::fromUtf8("甲公司"));
    Type("A001");
    Key(Qt::Key_Return); // looked up: unknown, so it stays typed by hand and the cursor moves on
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColName; }));
    EXPECT_EQ(api.requests("Xgoods.pick").back().value("keyword"), "A001");
    // The limit travels as the string "50", since request values are compared as text.
    EXPECT_EQ(api.requests("Xgoods.pick").back().value("limit"), "50");
    Type(QString::fromUtf8("螺丝"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentColumnId() == ColSpec; }));
    // From the spec column, two Enters pass the column after it and reach the quantity.
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    ASSERT_EQ(ed->CurrentColumnId(), ColQty);
    Type("3");
    Key(Qt::Key_Return);
    ASSERT_EQ(ed->CurrentColumnId(), ColPrice);
    EXPECT_EQ(ed->CellText(ColQty, 1), "3");
    // The price is typed but never confirmed with Enter. The next assertion proves the cell editor
    // is still open, so saving must commit it.
    Type("2.5");
    ASSERT_TRUE(grid()->cellEditor());
    Click("btn_save_top");

    WaitRequests("Xbill.save", 1);
    const Request save = api.requests("Xbill.save")[0];
    // The full, ordered parameter list of a save. bill_uid comes second and save_key comes last.
    EXPECT_EQ(save.names(),
        Names({ "s", "bill_uid", "type", "bill_no", "bill_date", "company_name", "receiver", "tel", "address",
            "salesman", "remark", "ext1", "ext2", "ext3", "ext4", "ext5", "items", "save_key" }));
    // An empty bill_uid marks a new bill, not an update.
    EXPECT_EQ(save.value("bill_uid"), "");
    EXPECT_EQ(save.value("type"), "out");
    EXPECT_EQ(save.value("bill_no"), "XS001");
    // With no date picked, the bill date is today, formatted yyyy-MM-dd.
    EXPECT_EQ(save.value("bill_date"), QDate::currentDate().toString("yyyy-MM-dd").toStdString());
    const Json items = SentItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(qv::JsonStr(items[0], "code"), "A001");
    EXPECT_EQ(qv::JsonStr(items[0], "name"), "螺丝");
    EXPECT_DOUBLE_EQ(LineNumber(items[0], "qty"), 3);
    EXPECT_DOUBLE_EQ(LineNumber(items[0], "price"), 2.5);
    // The amount is computed on the client: qty 3 × price 2.5 = 7.5.
    EXPECT_DOUBLE_EQ(LineNumber(items[0], "amount"), 7.5);
    // No lookup matched A001, so the hand-typed line carries goods_id 0.
    EXPECT_DOUBLE_EQ(LineNumber(items[0], "goods_id"), 0);

    // Continuous entry: the message, then an empty new bill with the next number.
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(QString::fromUtf8("保存成功")); }));
    // After a successful save the editor resets itself: no uid, no lines, the company cleared. It
    // then asks for a second new number while staying open.
    EXPECT_TRUE(ed->BillUid().isEmpty());
    EXPECT_EQ(ed->Lines().size(), 0u);
    EXPECT_TRUE(ed->get("edt_company")->text().isEmpty());
    WaitRequests("Xbill.newNo", 2);
    EXPECT_TRUE(ed->isVisible());
}

// A quantity still in its cell editor is committed by save, and the amount is recomputed from it.
TEST_F(BillEditor, AQuantityStillInItsEditorIsSaved)
{
    Open();
    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(7, "G7", "七"), 1);
    ed->GoToCell(ColQty, 1);
    Type("12");
    Click("btn_save_top");
    WaitRequests("Xbill.save", 1);
    // 12 is the quantity typed but never confirmed. An amount of 36 means the line's unit price is
    // 3.
    EXPECT_DOUBLE_EQ(LineNumber(SentItems()[0], "qty"), 12);
    EXPECT_DOUBLE_EQ(LineNumber(SentItems()[0], "amount"), 36);
}

TEST_F(BillEditor, EnterMovesAlongTheRowAndWrapsToTheNextRow)
{
    Open();
    // Enter on the last editable column wraps to the code column of the next row.
    ed->GoToCell(ColExt1 + 4, 1); // last editable column with the default layout
    Key(Qt::Key_Return);
    EXPECT_EQ(ed->CurrentRow(), 2);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);

    // From a read-only column as well.
    grid()->setCurrentCell(0, ColAmount);
    grid()->setFocus();
    // The key goes to the grid itself, because a read-only cell opens no editor. Enter from the
    // amount column lands on the remark column of the same row.
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(ed->CurrentRow(), 1);
    EXPECT_EQ(ed->CurrentColumnId(), ColRemark);

    // Enter on an empty code cell does not look anything up.
    ed->GoToCell(ColCode, 4);
    // An empty code cell only advances to the name column. The pick counter stays at zero.
    Key(Qt::Key_Return);
    EXPECT_EQ(ed->CurrentColumnId(), ColName);
    EXPECT_EQ(api.count("Xgoods.pick"), 0u);
}

// Typing into a row past the last line creates the lines before it empty. Typing into the last
// grid row adds two more rows.
TEST_F(BillEditor, TypingIntoRowFiftyGrowsTheGrid)
{
    Open();
    ed->GoToCell(ColName, 3);
    Type("x");
    // Typing on row 3 makes three lines: two empty ones and the typed one.
    EXPECT_EQ(ed->Lines().size(), 3u) << "lines 1 and 2 are created empty";
    ed->GoToCell(ColName, 49);
    Type("y");
    // Row 49 is not the last row, so the grid keeps its 50 rows.
    EXPECT_EQ(ed->DataRowCount(), 50);
    ed->GoToCell(ColName, 50);
    Type("z");
    EXPECT_EQ(ed->Lines().size(), 50u);
    // Typing on row 50 grows the grid from 50 to 52 rows. Its sequence column numbers the new row
    // 52.
    EXPECT_EQ(ed->DataRowCount(), 52);
    EXPECT_EQ(ed->CellText(ColSeq, 52), "52");
}

// Leaving a numeric cell normalises its text. A negative quantity becomes "0", "3.10" loses its
// trailing zero, and the amount always shows two decimals (0 × 3.1 = "0.00").
TEST_F(BillEditor, LeavingACellReformatsItsNumbers)
{
    Open();
    ed->GoToCell(ColQty, 1);
    Type("-5");
    Key(Qt::Key_Return);
    ed->GoToCell(ColPrice, 1);
    Type("3.10");
    Key(Qt::Key_Return);
    EXPECT_EQ(ed->CellText(ColQty, 1), "0");
    EXPECT_EQ(ed->CellText(ColPrice, 1), "3.1");
    EXPECT_EQ(ed->CellText(ColAmount, 1), "0.00");
}

TEST_F(BillEditor, EnterOnAKnownCodeTakesTheGoodsAndTheCellShowsItsCode)
{
    // The scripted pick only answers the lower-case keyword "a001", so the editor must send the
    // text exactly as typed.
    api.on("Xgoods.pick", [](const Request& r) {
        return r.value("keyword") == "a001" ? GoodsReply({ Goods(1, "A001", "甲", 2, 3) }) : GoodsReply({});
    });
    Open("out");
    Type("a001");
    Key(Qt::Key_Return);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2; }));
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    // The line takes the goods' own code "A001" over the typed "a001".
    EXPECT_EQ(ed->CellText(ColCode, 1), "A001") << "the editor's stale text must not come back";
    // Goods(1, "A001", "甲", 2, 3) gives a sale bill the price 3. A purchase bill takes the 2, as
    // the picker test below shows.
    EXPECT_EQ(ed->CellText(ColPrice, 1), "3");
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "goods_id"), 1);

    // The same code again on row 2 puts a second line; on row 1 it adds one to the quantity.
    ed->GoToCell(ColCode, 1);
    Type("a001");
    Key(Qt::Key_Return);
    // Entering the same code again on the row that already holds it adds one to the quantity: 1 +
    // 1 = 2.
    ASSERT_TRUE(qvt::WaitFor([&] { return LineNumber(ed->Lines()[0], "qty") == 2; }));
    EXPECT_EQ(ed->CellText(ColQty, 1), "2");
}

// A name that only partly matches a single goods record is not taken directly: the lookup list
// opens, and the line stays without goods until a row is chosen.
TEST_F(BillEditor, EnterOnANameWithOneInexactMatchOpensTheList)
{
    api.reply("Xgoods.pick", GoodsReply({ Goods(1, "A001", "甲乙") }));
    Open();
    ed->GoToCell(ColName, 1);
    Type(QString::fromUtf8("甲"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "goods_id"), 0);
    // Down/Up stay in the list, Enter takes the selected goods and goes to its quantity.
    Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    EXPECT_FALSE(ed->LookupPopupVisible());
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "goods_id"), 1);
    EXPECT_EQ(ed->CurrentColumnId(), ColQty);
    EXPECT_EQ(ed->CurrentRow(), 1);
}

// Three keystrokes in quick succession produce a single list lookup for the whole text "A10", sent
// after the typing pause.
TEST_F(BillEditor, TypingSendsOneLookupAfterThePauseAndEscHidesTheList)
{
    api.reply("Xgoods.pick", GoodsReply({ Goods(1, "A10", "甲"), Goods(2, "A100", "乙") }));
    Open();
    Type("A");
    Type("1");
    Type("0");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
    ASSERT_EQ(api.count("Xgoods.pick"), 1u);
    EXPECT_EQ(api.requests("Xgoods.pick")[0].value("keyword"), "A10");
    auto* list = ed->findChild<QTreeWidget*>("lst_lookup");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    // Column 4 of the lookup list's header carries the sale-price title.
    EXPECT_EQ(list->headerItem()->text(4), QString::fromUtf8("售价"));
    // Esc closes only the list. The dialog stays open and the cell editor keeps "A10".
    Key(Qt::Key_Escape);
    EXPECT_FALSE(ed->LookupPopupVisible());
    EXPECT_TRUE(ed->isVisible());
    ASSERT_TRUE(grid()->cellEditor());
    EXPECT_EQ(grid()->cellEditor()->text(), "A10");

    // Erasing the cell hides the list and sends nothing more.
    Key(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Backspace);
    // The predicate never holds, so this is a plain 400 ms wait, enough for any lookup to have
    // gone out.
    qvt::WaitFor([] { return false; }, 400);
    EXPECT_EQ(api.count("Xgoods.pick"), 1u);
}

TEST_F(BillEditor, AnEnterLookupFillsTheRowItWasAskedForWhereverTheCursorIs)
{
    api.hold("Xgoods.pick");
    api.reply("Xgoods.pick", GoodsReply({ Goods(4, "K1", "钾") }));
    Open();
    Type("K1");
    Key(Qt::Key_Return);
    WaitRequests("Xgoods.pick", 1);
    // The cursor moves away while the answer to the Enter lookup is still held.
    ed->GoToCell(ColRemark, 3);
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return LineNumber(ed->Lines()[0], "goods_id") == 4; }));
    // Every other line must stay without goods, proving the answer went to the asking row only.
    for (size_t i = 1; i < ed->Lines().size(); ++i)
        EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[i], "goods_id"), 0) << "line " << i + 1;
    EXPECT_EQ(ed->CurrentRow(), 3) << "the cursor stays where the user put it";
    EXPECT_EQ(ed->CurrentColumnId(), ColRemark);
}

// The answer to an older lookup, arriving after a newer one, is dropped. The list keeps the newer
// answer's two rows, and no line gets goods from the stale reply.
TEST_F(BillEditor, OnlyTheLatestLookupIsAnswered)
{
    // Two lookups of the typed text; the answer to the first arrives last.
    api.hold("Xgoods.pick");
    api.on("Xgoods.pick", [](const Request& r) {
        if (r.value("keyword") == "B")
            return GoodsReply({ Goods(1, "B", "甲") });
        return GoodsReply({ Goods(2, "B1", "乙"), Goods(3, "B12", "丙") });
    });
    Open();
    ed->GoToCell(ColCode, 2);
    // "B" sends the first lookup, and the following "1" sends a second one for "B1". Both stay
    // held.
    Type("B");
    WaitRequests("Xgoods.pick", 1);
    Type("1");
    WaitRequests("Xgoods.pick", 2);
    // The second request, for "B1", is answered first, so its two rows open the list.
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->LookupPopupVisible(); }));
    const int before = api.responded();
    // The first request's answer, for "B", arrives last and must change nothing.
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() > before; }));
    ASSERT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; })); // the late answer was handled
    EXPECT_EQ(ed->findChild<QTreeWidget*>("lst_lookup")->topLevelItemCount(), 2);
    for (const auto& line : ed->Lines())
        EXPECT_DOUBLE_EQ(LineNumber(line, "goods_id"), 0);
    // The list belongs to row 2: choosing fills row 2.
    Key(Qt::Key_Return);
    ASSERT_GE(ed->Lines().size(), 2u);
    // Enter takes the highlighted B1 (id 2) into line index 1, which is row 2, where the lookup
    // was typed.
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[1], "goods_id"), 2);
    EXPECT_EQ(ed->CurrentRow(), 2);
    EXPECT_EQ(ed->CurrentColumnId(), ColQty);
}

// While an Enter lookup for row 1 is pending, a click moves to row 3 and a second code is typed
// and entered there. The second request waits for the first answer, and each answer fills its own
// row.
TEST_F(BillEditor, KeysTypedAfterAClickAwayFromAPendingEnterLandWhereTheUserClicked)
{
    api.hold("Xgoods.pick");
    api.on("Xgoods.pick", [](const Request& r) {
        return GoodsReply({ r.value("keyword") == "A1" ? Goods(1, "A1", "甲") : Goods(2, "B1", "乙") });
    });
    Open();
    Type("A1");
    Key(Qt::Key_Return);
    WaitRequests("Xgoods.pick", 1);
    // Model index 2 is grid row 3, because model rows count from 0 while CurrentRow counts from 1.
    const QRect cell = grid()->visualRect(grid()->model()->index(2, ColCode));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(ed->CurrentRow(), 3);
    Type("B1");
    Key(Qt::Key_Return);
    // The client queues the second Enter lookup behind the first instead of sending both.
    EXPECT_EQ(api.count("Xgoods.pick"), 1u) << "held until the first answer";
    api.release(0);
    WaitRequests("Xgoods.pick", 2);
    EXPECT_EQ(api.requests("Xgoods.pick")[1].value("keyword"), "B1");
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "goods_id"), 1);
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().size() >= 3 && LineNumber(ed->Lines()[2], "goods_id") == 2; }));
    // Row 2 was never typed into, so it stays without goods between the two filled lines.
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[1], "goods_id"), 0);
    EXPECT_EQ(ed->CurrentRow(), 4);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
}

// The stubbed picker returns whatever ed->goods holds. The test follows adding, re-picking with
// F2, appending by double click, copying, deleting and a cancelled pick.
TEST_F(BillEditor, PickerKeysAndButtonsAddReplaceCopyAndDeleteLines)
{
    Open("in");
    const Json a = Goods(1, "A", "甲", 2, 3);
    const Json b = Goods(2, "B", "乙", 5, 6);
    ed->goods = { a };
    Click("btn_add");
    EXPECT_EQ(ed->Lines().size(), 1u);
    // Goods(1, "A", "甲", 2, 3) on a purchase bill gives the price 2.
    EXPECT_EQ(ed->CellText(ColPrice, 1), "2") << "purchase bills take the cost price";
    EXPECT_EQ(ed->CurrentColumnId(), ColQty);

    // The quantity typed in its editor is not lost when the same goods are picked again (F2): 5 + 1.
    Type("5");
    ed->goods = { a };
    Key(Qt::Key_F2);
    EXPECT_EQ(ed->CellText(ColQty, 1), "6");
    Key(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(LineNumber(ed->Lines()[0], "qty"), 6);
    EXPECT_EQ(ed->CellText(ColQty, 1), "6");

    // Double click far below the last line appends.
    ed->goods = { b };
    ed->GoToCell(ColName, 20);
    QTest::mouseDClick(grid()->cellEditor(), Qt::LeftButton);
    ASSERT_EQ(ed->Lines().size(), 2u);
    EXPECT_EQ(ed->CurrentRow(), 2);

    ed->GoToCell(ColName, 1);
    Click("btn_copyrow");
    ASSERT_EQ(ed->Lines().size(), 3u);
    EXPECT_EQ(ed->Lines()[2], ed->Lines()[0]);
    EXPECT_EQ(ed->CurrentRow(), 4);

    ed->GoToCell(ColName, 2);
    Click("btn_delrow");
    ASSERT_EQ(ed->Lines().size(), 2u);
    EXPECT_EQ(LineText(ed->Lines()[1], "code"), "A");
    EXPECT_EQ(ed->CurrentRow(), 2);

    // A cancelled picker changes nothing.
    Click("btn_add");
    EXPECT_EQ(ed->Lines().size(), 2u);
    // Four picks in all: the first add, F2, the double click and this cancelled add. Copy and
    // delete do not open the picker.
    EXPECT_EQ(ed->goodsPicks, 4);
    // Two lines of A, each 6 × 2 = 12, give the bill total 24.00. With no earlier debt and nothing
    // paid, the cumulative debt is 24.00 too.
    EXPECT_EQ(ed->findChild<QLabel*>("lab_summary")->text(),
        QString::fromUtf8("本单合计 24.00    历史欠款 0.00    本单付款 0.00    累计欠款 24.00"));
}

// Picking a company copies its contact, phone and address into the form. A later cancelled pick
// leaves everything as it was.
TEST_F(BillEditor, ChoosingACompanyFillsContactPhoneAndAddress)
{
    Open();
    ed->companies = { Json { { "name", "甲公司" }, { "contact", "张三" }, { "phone", "123" }, { "address", "北京" } } };
    Click("btn_pickcom");
    EXPECT_EQ(ed->get("edt_company")->text(), QString::fromUtf8("甲公司"));
    EXPECT_EQ(ed->get("edt_receiver")->text(), QString::fromUtf8("张三"));
    EXPECT_EQ(ed->get("edt_tel")->text(), "123");
    EXPECT_EQ(ed->get("edt_address")->text(), QString::fromUtf8("北京"));
    Click("btn_pickcom"); // cancelled
    EXPECT_EQ(ed->get("edt_company")->text(), QString::fromUtf8("甲公司"));
}

// The paper never pairs one company's name with another's contact details: typed over, the company takes away
// the details that came with it (chosen with "选择" or loaded with the bill), unless the user edited them.
TEST_F(BillEditor, TypingAnotherCompanyOverTheOneFilledInEmptiesTheDetailsThatCameWithIt)
{
    // A loaded bill also asks for the company's debt, so a zero-debt reply is scripted for it.
    api.reply("Xbill.debt", Ok(Json { { "debt", 0 } }));
    Json detail = Json { { "bill",
                             { { "bill_uid", "U9" }, { "company_name", "金源五金" }, { "receiver", "李金源" },
                                 { "tel", "13800000001" }, { "address", "杭州市西湖路1号" }, { "bill_no", "XS9" },
                                 { "bill_date", "2024-03-05" } } },
        { "items", Json::array() } };
    api.reply("Xbill.detail", Ok(detail));
    // Each case fills the details by picking or by loading, optionally edits the phone, then types
    // a new company name. It lists which details must remain.
    const struct
    {
        const char* what;
        bool loaded; // else chosen with "选择"
        const char* editedTel; // typed over the phone before the company; null: untouched
        const char* receiver;
        const char* tel;
        const char* address;
    } cases[] = {
        { "chosen", false, nullptr, "", "", "" },
        { "chosen, the phone edited", false, "0571-8888", "", "0571-8888", "" },
        { "loaded", true, nullptr, "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loaded) {
            Open("in", "U9");
            ASSERT_TRUE(qvt::WaitFor([&] { return ed->BillUid() == "U9"; }));
        } else {
            Open("in");
            ed->companies = { Json { { "name", "金源五金" }, { "contact", "李金源" }, { "phone", "13800000001" },
                { "address", "杭州市西湖路1号" } } };
            Click("btn_pickcom");
        }
        ASSERT_EQ(ed->get("edt_receiver")->text(), U("李金源"));
        if (c.editedTel)
            ed->get("edt_tel")->setText(c.editedTel);
        // 宏达建材 typed over the whole box.
        QLineEdit* company = ed->get("edt_company");
        company->setFocus();
        company->selectAll();
        // Each character is delivered as a key-press event carrying its text, as real typing
        // would, rather than by setting the box's text.
        for (const QChar ch : U("宏达建材")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(company, &press);
        }
        ASSERT_EQ(company->text(), U("宏达建材"));
        EXPECT_EQ(ed->get("edt_receiver")->text(), U(c.receiver));
        EXPECT_EQ(ed->get("edt_tel")->text(), U(c.tel));
        EXPECT_EQ(ed->get("edt_address")->text(), U(c.address));
        Json data;
        // The print data must agree with the form: the new company with the remaining, or emptied,
        // details.
        ASSERT_TRUE(qv::ParseJson(ed->BuildPrintData().toStdString(), data));
        EXPECT_EQ(data["main"]["往来单位"], "宏达建材");
        EXPECT_EQ(data["main"]["联系人"], c.receiver);
        EXPECT_EQ(data["main"]["电话"], c.tel);
        EXPECT_EQ(data["main"]["地址"], c.address);
    }
}

// Save checks run one at a time, and each failure stops before any request is sent. The order is:
// no lines, then a line with no quantity, then no company.
TEST_F(BillEditor, SaveChecksComeInOrderAndSendNothing)
{
    Open();
    Click("btn_save_top");
    EXPECT_EQ(session->messages.value(0), QString::fromUtf8("请先添加商品明细"));
    ed->GoToCell(ColName, 3);
    Type("x");
    Click("btn_save_top");
    EXPECT_EQ(session->messages.value(1), QString::fromUtf8("第 3 行数量必须大于 0"));
    EXPECT_EQ(ed->CurrentRow(), 3);
    ed->GoToCell(ColQty, 3);
    Type("1");
    Click("btn_save_top");
    EXPECT_EQ(session->messages.value(2), QString::fromUtf8("请先选择往来单位"));
    EXPECT_EQ(api.count("Xbill.save"), 0u);
}

// With the rkgoodset setting on, auto_goods is sent as "1" only for an "in" bill. A "pr" bill
// sends nothing for it.
TEST_F(BillEditor, AutoGoodsGoesOnlyWithPurchaseInWhenTheSettingIsOn)
{
    SettingsIni()->WriteBool("myset", "rkgoodset", true);
    for (const char* type : { "in", "pr" }) {
        SCOPED_TRACE(type);
        Open(type);
        ed->get("edt_company")->setText("C");
        ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
        const size_t n = api.count("Xbill.save");
        Click("btn_save_top");
        WaitRequests("Xbill.save", n + 1);
        const Request r = api.requests("Xbill.save").back();
        EXPECT_EQ(r.value("auto_goods"), std::string(type) == "in" ? "1" : "");
        if (std::string(type) == "in") {
            // Index 17 puts auto_goods just before save_key, after items.
            EXPECT_EQ(r.names()[17], "auto_goods");
        }
        // Each round waits for its save to finish so the next Open does not meet a save in flight.
        ASSERT_TRUE(qvt::WaitFor([&] { return !ed->SaveInFlight(); }));
    }
}

// A double click, two more clicks (one on print) and a direct SaveBill(false) together send one
// save. While it is in flight both buttons are disabled, and neither close() nor Esc shuts the
// dialog.
TEST_F(BillEditor, ADoubleClickOnSaveSendsOneBillAndTheEditorWaitsForTheReply)
{
    api.hold("Xbill.save");
    Open();
    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    auto* save = ed->get<TMyspButton>("btn_save_top");
    auto* print = ed->get<TMyspButton>("btn_print1");
    QTest::mouseDClick(save, Qt::LeftButton);
    Click("btn_save_top");
    Click("btn_print1");
    ed->SaveBill(false);
    WaitRequests("Xbill.save", 1);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(print->isEnabled());
    ed->close();
    QTest::keyClick(ed.get(), Qt::Key_Escape);
    EXPECT_TRUE(ed->isVisible()) << "a dialog with a save in flight does not close";

    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return save->isEnabled(); }));
    EXPECT_TRUE(print->isEnabled());
    EXPECT_EQ(api.count("Xbill.save"), 1u);
}

// A save that fails keeps the bill and gives the buttons back. Every retry of the same bill reuses
// one save_key, and the next bill gets a fresh key.
TEST_F(BillEditor, ANetworkFailureGivesTheButtonsBackAndKeepsTheBill)
{
    Open();
    // A reply that is not JSON is reported with a message ending in 1001.
    api.reply("Xbill.save", "<html>busy</html>");
    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    Click("btn_save_top");
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
    EXPECT_TRUE(session->messages[0].endsWith("1001"));
    EXPECT_TRUE(ed->get<TMyspButton>("btn_save_top")->isEnabled());
    EXPECT_EQ(ed->Lines().size(), 1u);
    EXPECT_EQ(ed->get("edt_company")->text(), "C");

    api.reply("Xbill.save", Fail("单据编号已存在"));
    // The print button also saves, here answered with a refusal whose text is shown as is.
    Click("btn_print1");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.size() == 2; }));
    EXPECT_EQ(session->messages[1], QString::fromUtf8("单据编号已存在"));
    EXPECT_EQ(ed->Lines().size(), 1u);

    // Every try of this bill's save carries one key, so the server can tell a repeat after a lost reply;
    // the next new bill has another.
    api.reply("Xbill.save", Ok(Json { { "bill_uid", "NEWUID" }, { "bill_no", "XS001" } }));
    Click("btn_save_top");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.size() == 3; }));
    EXPECT_EQ(session->messages[2], QString::fromUtf8("保存成功")) << "a repeat answered with the first reply";
    // The successful save reset the form, so a new bill is filled in to produce the fourth save.
    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    Click("btn_save_top");
    WaitRequests("Xbill.save", 4);
    const auto saves = api.requests("Xbill.save");
    const std::string key = saves[0].value("save_key");
    // The key is 32 lower-case hex characters.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(saves[1].value("save_key"), key);
    EXPECT_EQ(saves[2].value("save_key"), key);
    EXPECT_NE(saves[3].value("save_key"), key);
    EXPECT_EQ(saves[3].value("save_key").size(), 32u);
}

// Enter and Esc from the company box, Enter from the remark box, and Esc on the dialog and in the
// grid neither close the dialog nor save the bill.
TEST_F(BillEditor, EscAndEnterNeitherCloseNorSave)
{
    Open();
    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    QTest::keyClick(ed->get("edt_company"), Qt::Key_Return);
    QTest::keyClick(ed->get("edt_company"), Qt::Key_Escape);
    QTest::keyClick(ed->get("edt_remark"), Qt::Key_Enter);
    QTest::keyClick(ed.get(), Qt::Key_Escape);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->Lines().size(), 1u);
    EXPECT_EQ(api.count("Xbill.save"), 0u);
}

// The reply for opened bill U9. Its line has an empty name with goods_name filled, a string price,
// a double goods_id, a line_id, and a bill_date that includes a time.
Json DetailData()
{
    Json bill = { { "bill_uid", "U9" }, { "company_name", "乙公司" }, { "receiver", "李四" }, { "tel", "555" },
        { "address", "上海" }, { "salesman", "王五" }, { "remark", "r" }, { "ext1", "e1" }, { "bill_no", "XS9" },
        { "bill_date", "2024-03-05 10:20:30" }, { "display_name", "老板" } };
    Json line = { { "line_id", 31 }, { "goods_id", 4.0 }, { "code", "K1" }, { "name", "" }, { "goods_name", "钾" },
        { "spec", "" }, { "unit", "kg" }, { "price", "2.5" }, { "qty", 4 }, { "amount", 10 }, { "remark", "rm" } };
    return Json { { "bill", bill }, { "items", Json::array({ line }) } };
}

TEST_F(BillEditor, AnOpenedBillShowsItsDetailAndSavesOverItself)
{
    api.reply("Xbill.detail", Ok(DetailData()));
    Open("out", "U9");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->BillUid() == "U9"; }));
    // An opened bill still asks for the field settings once.
    EXPECT_EQ(api.count("Xbill.fieldGet"), 1u);
    EXPECT_EQ(api.count("Xbill.newNo"), 0u) << "an opened bill asks no new number";
    EXPECT_EQ(api.requests("Xbill.detail")[0].names(), Names({ "s", "bill_uid" }));
    EXPECT_EQ(api.requests("Xbill.detail")[0].value("bill_uid"), "U9");
    EXPECT_EQ(ed->get("edt_company")->text(), QString::fromUtf8("乙公司"));
    EXPECT_EQ(ed->get("edt_billno")->text(), "XS9");
    EXPECT_EQ(ed->get("edt_ext1")->text(), "e1");
    // Only the date part of "2024-03-05 10:20:30" reaches the date box.
    EXPECT_EQ(ed->get<QDateEdit>("edt_date")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(ed->get<QLabel>("lab_maker")->text(), QString::fromUtf8("老板"));
    EXPECT_EQ(ed->CellText(ColName, 1), QString::fromUtf8("钾")) << "goods_name stands in for an empty name";
    EXPECT_EQ(ed->CellText(ColQty, 1), "4");
    // The stored amount 10 is shown with two decimals.
    EXPECT_EQ(ed->CellText(ColAmount, 1), "10.00");

    Click("btn_save_top");
    WaitRequests("Xbill.save", 1);
    const Request r = api.requests("Xbill.save")[0];
    EXPECT_EQ(r.value("bill_uid"), "U9");
    EXPECT_EQ(r.value("bill_no"), "XS9");
    const Json items = SentItems();
    ASSERT_EQ(items.size(), 1u);
    // line_id, which the editor has no column for, is still sent back unchanged with the line.
    EXPECT_EQ(qv::JsonStr(items[0], "line_id"), "31") << "members the server sent travel back";
    EXPECT_EQ(qv::JsonStr(items[0], "remark"), "rm");
}

// Opened from its list, the bill takes typing in the grid, on the row after its lines: never in the date box,
// which takes no keys, nor over a line already there.
TEST_F(BillEditor, AnOpenedBillTakesTypingOnTheRowAfterItsLines)
{
    api.reply("Xbill.detail", Ok(DetailData()));
    Open("out", "U9");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->BillUid() == "U9"; }));
    Activate();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(grid()->isAncestorOf(focus)) << focus->objectName().toStdString();
    // The key press goes to whichever widget has focus, just as a real keystroke would.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
    QApplication::sendEvent(focus, &press);
    EXPECT_EQ(ed->CurrentRow(), 2);
    ASSERT_NE(grid()->cellEditor(), nullptr);
    EXPECT_EQ(grid()->cellEditor()->text(), "z");
    EXPECT_EQ(ed->CellText(ColCode, 1), "K1");
}

TEST_F(BillEditor, EditingAnOpenedBillNeedsTheEditRight)
{
    // This session's rights list holds only xs:add, so saving over an existing bill is refused
    // with a message and no request.
    StartSession({ "0" }, { "xs:add" });
    api.reply("Xbill.detail", Ok(DetailData()));
    Open("out", "U9");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->BillUid() == "U9"; }));
    Click("btn_save_top");
    EXPECT_EQ(session->messages.value(0), QString::fromUtf8("无权限操作，请联系账本管理员"));
    EXPECT_EQ(api.count("Xbill.save"), 0u);
}

// When the detail reply has no bill_uid, the editor keeps the uid it was opened with.
TEST_F(BillEditor, ADetailReplyWithoutUidKeepsTheRequestedOne)
{
    Json d = DetailData();
    d["bill"].erase("bill_uid");
    api.reply("Xbill.detail", Ok(d));
    Open("out", "U77");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->BillUid() == "U77"; }));
}

// A failed load leaves an empty, still-open editor. A later save is sent as a new bill, never over
// U9.
TEST_F(BillEditor, AFailedLoadNeverLetsASaveOverwriteTheStoredBill)
{
    StartSession({ "0" }, { "xs:add" }); // only "add": a save of this editor must be a new bill
    api.reply("Xbill.detail", Fail("单据不存在"));
    Open("out", "U9");
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
    EXPECT_EQ(session->messages[0], QString::fromUtf8("单据不存在"));
    EXPECT_TRUE(ed->BillUid().isEmpty());
    EXPECT_EQ(ed->Lines().size(), 0u);
    EXPECT_TRUE(ed->isVisible());

    ed->get("edt_company")->setText("C");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    Click("btn_save_top");
    WaitRequests("Xbill.save", 1);
    EXPECT_EQ(api.requests("Xbill.save")[0].value("bill_uid"), "");
}

// While the detail request is held, save and the payment button are disabled. Both come back once
// the detail is answered.
TEST_F(BillEditor, SaveIsHeldWhileTheBillIsLoading)
{
    api.hold("Xbill.detail");
    api.reply("Xbill.detail", Ok(DetailData()));
    Open("out", "U9");
    WaitRequests("Xbill.detail", 1);
    EXPECT_FALSE(ed->get<TMyspButton>("btn_save_top")->isEnabled());
    EXPECT_FALSE(ed->get<TMyspButton>("btn_money")->isEnabled()) << "a payment needs the bill's total";
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->get<TMyspButton>("btn_save_top")->isEnabled(); }));
    EXPECT_TRUE(ed->get<TMyspButton>("btn_money")->isEnabled());
}

// The editor is destroyed while the new-number and pick requests are held. Their late answers must
// be absorbed without touching it, shown by all workers finishing and the test reaching its end.
TEST_F(BillEditor, ARepliesAfterTheEditorIsGoneAreDropped)
{
    api.hold("Xbill.newNo");
    api.hold("Xgoods.pick");
    ed = std::make_unique<TestBill>();
    ed->show();
    WaitRequests("Xbill.newNo", 1);
    ed->GoToCell(ColCode, 1);
    // Typing "Q" straight into the cell editor starts a list lookup, which is then held.
    QTest::keyClicks(grid()->cellEditor(), "Q");
    WaitRequests("Xgoods.pick", 1);
    ed.reset();
    const int before = api.responded();
    api.release(0);
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() >= before + 2; }));
    ASSERT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; })); // the answer was handled
    // Reaching this point is the check itself: the dropped answers must not have crashed the
    // process.
    SUCCEED();
}

// The field-settings reply sets which header extension boxes show and their titles, which
// extension columns show and their titles, and the column order and widths.
TEST_F(BillEditor, FieldSettingsReplyLaysOutTheGrid)
{
    api.reply("Xbill.fieldGet",
        Ok(Json { { "header",
                      Json::array({ Json { { "visible", "1" }, { "title", "车号" } }, Json { { "visible", "0" } },
                          Json { { "visible", "0" } }, Json { { "visible", "0" } }, Json { { "visible", "0" } } }) },
            { "item", Json::array({ Json { { "visible", "0" } }, Json { { "visible", "1" }, { "title", "颜色" } } }) },
            { "item_order", Json::array({ 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }) },
            { "item_width", Json::array({ 0, 150 }) }, { "code_visible", "1" } }));
    Open();
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->FieldSettings().loaded; }));
    EXPECT_EQ(grid()->columnIdAt(0), ColCode);
    EXPECT_EQ(grid()->columnIdAt(1), ColSeq);
    // The 150 in item_width lands on the code column.
    EXPECT_EQ(grid()->columnWidth(ColCode), 150);
    EXPECT_TRUE(grid()->isColumnHidden(ColExt1));
    EXPECT_EQ(grid()->horizontalHeaderItem(ColExt1 + 1)->text(), QString::fromUtf8("颜色"));
    EXPECT_TRUE(ed->findChild<QWidget*>("pnl_ext")->isVisible());
    EXPECT_EQ(ed->findChild<QLabel*>("lab_ext1")->text(), QString::fromUtf8("车号"));
    EXPECT_FALSE(ed->get("edt_ext2")->isVisible());
    // The visible extension box gets a usable width of at least 60.
    EXPECT_GE(ed->get("edt_ext1")->width(), 60);

    // Enter navigation follows the positions: from the sequence column's right neighbour onwards.
    ed->GoToRowStart(1);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
    ed->GoToCell(ColExt1 + 4, 1);
    Key(Qt::Key_Return);
    EXPECT_EQ(ed->CurrentRow(), 2);
    EXPECT_EQ(ed->CurrentColumnId(), ColCode);
}

} // namespace
