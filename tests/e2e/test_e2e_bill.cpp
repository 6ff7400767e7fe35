// The bill editor against the real server: a bill of each type typed with the keyboard, saved, reopened and
// saved again; the maker kept on edit; numbers refused when taken; goods added once by purchase-in bills;
// rights refused by the server; a bill that cannot be loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "client/test_bill_fake.h"
#include "controls/myspbutton.h"
#include "core/billtypes.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"
#include "modules/catalog/u_companypick.h"
#include "support/deadaddress.h"
#include "support/testserver.h"

using namespace qv::bill;
using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each test gets a fresh fixture, so a fresh server. It holds one administrator "boss" with one
// goods row and one company in that account's ledger, and signs in before the test body runs.
class E2EBill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss", "secret123");
        // The nickname is what the maker label shows, so later checks compare lab_maker against 老板
        // rather than the user name.
        server.exec("UPDATE users SET nickname = '老板' WHERE username = 'boss'");
        ledger = server.ledgerOf("boss");
        const std::string l = std::to_string(ledger);
        // A001 carries a cost of 18.5 and a sale price of 26. Purchase bills price it at 18.5 and
        // sales bills at 26, and the expected totals below are built on that difference.
        server.exec("INSERT INTO goods (ledger_id, code, name, spec, unit, cost_price, sale_price, ext2, "
                    "created_at, updated_at) VALUES ("
            + l + ", 'A001', '螺栓', 'M6', '盒', 18.5, 26, '红', 0, 0)");
        // The contact, phone and address here are the values the company picker test expects in
        // the bill header.
        server.exec("INSERT INTO companies (ledger_id, name, contact, phone, address, created_at, updated_at) "
                    "VALUES ("
            + l + ", '华东五金', '张经理', '021-555', '上海浦东', 0, 0)");
        SignIn("boss", "secret123", { "99" }, { "*" });
    }
    void TearDown() override
    {
        // The editor is released before the session, in the reverse of the order they were made.
        ed.reset();
        session.reset();
    }

    // Replaces whatever editor and session exist with ones for this user. Roles and permissions
    // are the client's own copy of the rights; the server decides from the account itself.
    void SignIn(
        const std::string& user, const std::string& pwd, std::vector<std::string> roles, std::vector<std::string> perms)
    {
        ed.reset();
        session.reset();
        // A separate API client only obtains the token; the editor talks to the server through the
        // session and the global token.
        qvt::ApiClient client(server.url());
        const std::string token = client.login(user, pwd);
        ASSERT_FALSE(token.empty()) << user;
        session = std::make_unique<billtest::Session>(
            QString::fromStdString(server.url()), std::move(roles), std::move(perms));
        // Every later editor call to the server carries this token, so a following Open acts as
        // the user signed in here.
        sysmain()->Token = QString::fromStdString(token);
    }

    // An empty uid opens a new bill of the type, which asks the server for a number that the tests
    // wait for in edt_billno. A uid loads that bill instead. Any previous editor is destroyed by
    // the reset.
    void Open(const QString& type, const QString& uid = QString())
    {
        ed = std::make_unique<Tf_bill>();
        if (uid.isEmpty())
            ed->SetBillType(type);
        else
            ed->SetBillToOpen(uid, type);
        ed->show();
        // Made the active window so that key clicks sent through QTest reach it.
        QApplication::setActiveWindow(ed.get());
    }

    QLineEdit* Edit(const char* name) const { return ed->findChild<QLineEdit*>(name); }
    // Keys go to the open cell editor if there is one, otherwise to the grid itself.
    QWidget* KeyTarget() const
    {
        QWidget* e = ed->Grid()->cellEditor();
        return e ? e : static_cast<QWidget*>(ed->Grid());
    }
    void Type(const QString& text)
    {
        // The target is looked up again for each character, after whatever the previous key did to
        // the grid.
        for (const QChar c : text) {
            // The event carries only the text and key code 0, so characters with no Qt key, such
            // as Chinese, can be typed the same way.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(KeyTarget(), &press);
        }
    }
    void Enter() { QTest::keyClick(KeyTarget(), Qt::Key_Return); }
    void Save() { QTest::mouseClick(ed->findChild<TMyspButton*>("btn_save_top"), Qt::LeftButton); }
    // True once the session has recorded a message equal to the text; false if qvt::WaitFor gives
    // up first.
    bool WaitMessage(const QString& text)
    {
        return qvt::WaitFor([&] { return session->messages.contains(text); });
    }

    // Returns a single database value as text, so counts and totals are compared as strings like
    // "2" or "70.5".
    std::string Value(const std::string& sql) { return server.queryValue(sql); }

    // Declared first and so destroyed last, after the editor and the session that use its URL.
    qvt::TestServer server;
    std::int64_t ledger = 0;
    std::unique_ptr<billtest::Session> session;
    std::unique_ptr<Tf_bill> ed;
};

TEST_F(E2EBill, EachTypeIsTypedSavedReopenedAndSavedAgain)
{
    for (const char* type : { "in", "pr", "out", "sr" }) {
        SCOPED_TRACE(type);
        // Decides the expected prices: cost for purchase bills, sale price for sales bills.
        const bool purchase = qv::IsPurchaseBill(type);
        // Cleared so that WaitMessage waits for this round's save and not the previous type's.
        session->messages.clear();
        Open(type);
        ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
        const QString number = Edit("edt_billno")->text();
        Edit("edt_company")->setText(U("华东五金"));

        // A known code with Enter, its quantity, then a line typed by hand.
        Type("a001");
        Enter();
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2; }));
        EXPECT_EQ(ed->CellText(ColName, 1), U("螺栓"));
        ed->GoToCell(ColQty, 1);
        Type("3");
        ed->GoToCell(ColName, 2);
        Type(U("包装纸箱"));
        ed->GoToCell(ColQty, 2);
        Type("10");
        Enter();
        Type("1.5");
        Save(); // the price still in its editor
        ASSERT_TRUE(WaitMessage(U("保存成功")));
        // After a successful save the editor moves on. It either shows another number or has no
        // lines.
        ASSERT_TRUE(qvt::WaitFor([&] { return Edit("edt_billno")->text() != number || ed->Lines().empty(); }));

        // Looked up by the number shown before saving, which proves the server kept that number.
        const std::string uid = Value("SELECT uid FROM bills WHERE bill_no = '" + number.toStdString() + "'");
        ASSERT_FALSE(uid.empty()) << "the number the server gave is the bill's";
        EXPECT_EQ(Value("SELECT type FROM bills WHERE uid = '" + uid + "'"), type);
        // Purchase: 3 × 18.5 + 10 × 1.5 = 55.5 + 15 = 70.5. Sales: 3 × 26 + 15 = 93.0.
        EXPECT_EQ(Value("SELECT total FROM bills WHERE uid = '" + uid + "'"), purchase ? "70.5" : "93.0");
        EXPECT_EQ(
            Value("SELECT COUNT(*) FROM bill_lines b JOIN bills h ON h.id = b.bill_id WHERE h.uid = '" + uid + "'"),
            "2");

        // Reopened: the same lines; saved again: the same bill, updated.
        Open(type, QString::fromStdString(uid));
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().size() == 2; }));
        EXPECT_EQ(ed->BillUid().toStdString(), uid);
        EXPECT_EQ(Edit("edt_billno")->text(), number);
        EXPECT_EQ(ed->CellText(ColCode, 1), "A001");
        EXPECT_EQ(ed->CellText(ColQty, 1), "3");
        EXPECT_EQ(ed->CellText(ColPrice, 1), purchase ? "18.5" : "26");
        EXPECT_EQ(ed->CellText(ColName, 2), U("包装纸箱"));
        EXPECT_EQ(ed->CellText(ColAmount, 2), "15.00");
        EXPECT_EQ(ed->findChild<QLabel*>("lab_maker")->text(), U("老板"));
        ed->GoToCell(ColQty, 2);
        // The typed 20 replaces the 10, giving 55.5 + 20 × 1.5 = 85.5 or 78 + 30 = 108.0.
        Type("20");
        session->messages.clear();
        Save();
        ASSERT_TRUE(WaitMessage(U("保存成功")));
        // Still one bill under the number, so the second save updated the bill rather than adding
        // one.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM bills WHERE bill_no = '" + number.toStdString() + "'"), "1");
        EXPECT_EQ(Value("SELECT total FROM bills WHERE uid = '" + uid + "'"), purchase ? "85.5" : "108.0");
    }
}

// Two clerks open a new bill of the same type at the same time: each editor shows a number of its own, and
// both bills are saved under them, whichever is saved first.
TEST_F(E2EBill, TwoEditorsOpenedTogetherEachSaveUnderANumberOfTheirOwn)
{
    // Both editors ask for a number before either is saved, so the server hands out two numbers
    // while neither is used.
    std::unique_ptr<Tf_bill> editors[2];
    for (auto& e : editors) {
        e = std::make_unique<Tf_bill>();
        e->SetBillType("out");
        e->show();
    }
    auto box = [&](int i, const char* name) { return editors[i]->findChild<QLineEdit*>(name); };
    ASSERT_TRUE(qvt::WaitFor(
        [&] { return !box(0, "edt_billno")->text().isEmpty() && !box(1, "edt_billno")->text().isEmpty(); }));
    const QString numbers[2] = { box(0, "edt_billno")->text(), box(1, "edt_billno")->text() };
    EXPECT_NE(numbers[0], numbers[1]);
    // The editor opened second is saved first.
    for (int i : { 1, 0 }) {
        // Moving an editor into ed lets the helpers act on it. The second pass destroys the
        // already saved editor as the other moves in.
        ed = std::move(editors[i]);
        Edit("edt_company")->setText(U("华东五金"));
        ed->GoToCell(ColName, 1);
        Type(U("纸箱"));
        ed->GoToCell(ColQty, 1);
        Type("1");
        session->messages.clear();
        Save();
        ASSERT_TRUE(WaitMessage(U("保存成功"))) << session->messages.join('|').toStdString();
        // Each number appears on exactly one saved bill.
        EXPECT_EQ(Value("SELECT count(*) FROM bills WHERE bill_no = '" + numbers[i].toStdString() + "'"), "1");
    }
}

TEST_F(E2EBill, EditingKeepsTheMakerAndATakenNumberIsRefused)
{
    Open("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    const std::string first = Edit("edt_billno")->text().toStdString();
    Edit("edt_company")->setText(U("华东五金"));
    ed->GoToCell(ColName, 1);
    Type("x");
    ed->GoToCell(ColQty, 1);
    Type("1");
    Save();
    ASSERT_TRUE(WaitMessage(U("保存成功")));
    // Kept so the bill can be reopened by another user further down.
    const std::string uid = Value("SELECT uid FROM bills WHERE bill_no = '" + first + "'");

    // The next bill takes the first one's number: refused, and the typed bill stays.
    ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    // Overwrites the fresh number the editor fetched after the first save with the number already
    // taken.
    Edit("edt_billno")->setText(QString::fromStdString(first));
    Edit("edt_company")->setText(U("华东五金"));
    ed->GoToCell(ColName, 1);
    Type("y");
    ed->GoToCell(ColQty, 1);
    Type("2");
    Save();
    ASSERT_TRUE(WaitMessage(U("单据编号已存在，请清空单据编号后保存，系统将自动编号")));
    // On refusal the typed bill is kept and the save button stays enabled, so the user can clear
    // the number and retry.
    EXPECT_EQ(ed->Lines().size(), 1u);
    EXPECT_TRUE(ed->findChild<TMyspButton*>("btn_save_top")->isEnabled());

    // A member with the edit right changes the bill: the maker stays the administrator.
    server.createMember("boss", "clerk", "secret456", { "xs:view", "xs:edit" }, "小李");
    // The clerk's client rights match what the server grants: view and edit only.
    SignIn("clerk", "secret456", { "0" }, { "xs:view", "xs:edit" });
    Open("out", QString::fromStdString(uid));
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().size() == 1; }));
    // The maker shown is the bill's original maker, not the clerk who opened it.
    EXPECT_EQ(ed->findChild<QLabel*>("lab_maker")->text(), U("老板"));
    Edit("edt_remark")->setText(U("改过"));
    Save();
    ASSERT_TRUE(WaitMessage(U("保存成功")));
    // The remark proves the clerk's save went through.
    EXPECT_EQ(Value("SELECT remark FROM bills WHERE uid = '" + uid + "'"), "改过");
    // Reopened after the clerk's save, so the stored maker is checked and not just the label left
    // from loading.
    Open("out", QString::fromStdString(uid));
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().size() == 1; }));
    EXPECT_EQ(ed->findChild<QLabel*>("lab_maker")->text(), U("老板"));
}

TEST_F(E2EBill, PurchaseInAddsItsNewGoodsOnce)
{
    // Turned on before both bills are typed. The goods counts at the end expect it in force.
    SettingsIni()->WriteBool("myset", "rkgoodset", true);
    // Two bills carry the same unknown code NEW-9.
    for (int i = 0; i < 2; ++i) {
        Open("in");
        ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
        Edit("edt_company")->setText(U("华东五金"));
        ed->GoToCell(ColCode, 1);
        Type("NEW-9");
        ed->GoToCell(ColName, 1);
        Type(U("新货"));
        ed->GoToCell(ColQty, 1);
        Type("4");
        Save();
        session->messages.clear();
        ASSERT_TRUE(WaitMessage(U("保存成功")));
    }
    // One goods row for NEW-9 after two bills: the second bill reuses the row the first one added.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM goods WHERE code = 'NEW-9'"), "1");
    const std::string id = Value("SELECT id FROM goods WHERE code = 'NEW-9'");
    // Both bill lines point at that single goods row.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM bill_lines WHERE goods_id = " + id), "2");
}

TEST_F(E2EBill, TheServerRefusesASaveWithoutTheRight)
{
    // The server grants this member only xs:view.
    server.createMember("boss", "viewer", "secret789", { "xs:view" });
    // The client's copy of the rights claims more than the server grants.
    SignIn("viewer", "secret789", { "0" }, { "*" });
    Open("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    Edit("edt_company")->setText(U("华东五金"));
    ed->GoToCell(ColName, 1);
    Type("x");
    ed->GoToCell(ColQty, 1);
    Type("1");
    Save();
    // Any message will do. The first one recorded must not be the success message.
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
    EXPECT_NE(session->messages[0], U("保存成功"));
    // The fixture's server is fresh, so no bill at all means the refused save stored nothing.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM bills"), "0");
    // The bill survives the refusal: the button is still enabled and the line is kept.
    EXPECT_TRUE(ed->findChild<TMyspButton*>("btn_save_top")->isEnabled());
    EXPECT_EQ(ed->Lines().size(), 1u);
}

TEST_F(E2EBill, ABillThatCannotBeLoadedIsNeverOverwritten)
{
    // Another ledger's bill: not found for this one.
    server.createAdmin("other", "secret000");
    // "other" is a second administrator with its own ledger; the bill saved under it belongs
    // there.
    SignIn("other", "secret000", { "99" }, { "*" });
    Open("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    // The plain company name "C" lets the last check show that this bill was left untouched.
    Edit("edt_company")->setText("C");
    ed->GoToCell(ColName, 1);
    Type("theirs");
    ed->GoToCell(ColQty, 1);
    Type("1");
    Save();
    ASSERT_TRUE(WaitMessage(U("保存成功")));
    // The only bill in the table, so this query returns its uid.
    const std::string theirs = Value("SELECT uid FROM bills");

    SignIn("boss", "secret123", { "99" }, { "*" });
    Open("out", QString::fromStdString(theirs));
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty(); }));
    // Loading another ledger's bill is refused as not found.
    EXPECT_EQ(session->messages[0], U("单据不存在"));
    // With no uid and no lines the editor is back to a new bill, so the next save creates one
    // instead of writing over the other ledger's bill.
    EXPECT_TRUE(ed->BillUid().isEmpty());
    EXPECT_TRUE(ed->Lines().empty());

    Edit("edt_company")->setText(U("华东五金"));
    ed->GoToCell(ColName, 1);
    Type("mine");
    ed->GoToCell(ColQty, 1);
    Type("1");
    Save();
    ASSERT_TRUE(WaitMessage(U("保存成功")));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM bills"), "2") << "a new bill, the other ledger's untouched";
    EXPECT_EQ(Value("SELECT company_name FROM bills WHERE uid = '" + theirs + "'"), "C");
}

TEST_F(E2EBill, ABillTypedWhileTheServerIsDownIsSavedOnceItIsBack)
{
    // Kept so the real server can be restored halfway through the test.
    const QString up = sysmain()->ApiUrl;
    sysmain()->ApiUrl = qvt::DeadLocalUrl();
    Open("out");
    const QString down = U("你的网络可能开小差了，请检查一下网络1009");
    // The number request fails, so the user sees the network message and edt_billno stays empty.
    ASSERT_TRUE(WaitMessage(down)) << "the number could not be had, and the user is told";
    EXPECT_TRUE(Edit("edt_billno")->text().isEmpty());
    Edit("edt_company")->setText(U("华东五金"));
    // Each Enter lookup fails; the text stays on its line, the cursor goes to the next line, and nothing typed
    // piles up. The line is finished by hand.
    Type("DQ0003");
    Enter();
    // Waits until the failed lookup has finished, not just until the cursor has moved.
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2 && !ed->EnterLookupPending(); }));
    ed->GoToCell(ColName, 1);
    Type(U("卷尺"));
    Enter();
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2 && !ed->EnterLookupPending(); }));
    ed->GoToCell(ColQty, 1);
    Type("2");
    EXPECT_EQ(ed->CellText(ColCode, 1), "DQ0003");
    EXPECT_EQ(ed->CellText(ColName, 1), U("卷尺"));
    // The network message is recorded once across the failed number request and both failed
    // lookups.
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.count(down) == 1; }));

    // The server is back: a known code is found again, and the bill is saved and numbered by the server.
    sysmain()->ApiUrl = up;
    // With the server reachable again, a lookup on row 2 fills the name from A001.
    ed->GoToCell(ColCode, 2);
    Type("a001");
    Enter();
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->CellText(ColName, 2) == U("螺栓"); }));
    Save();
    ASSERT_TRUE(WaitMessage(U("保存成功")));
    // The editor never had a number; the saved bill got one from the server.
    const std::string number = Value("SELECT bill_no FROM bills WHERE company_name = '华东五金'");
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM bill_lines"), "2");
    // The hand-finished line keeps the quantity typed for it.
    EXPECT_EQ(Value("SELECT qty FROM bill_lines WHERE code = 'DQ0003'"), "2.0");
}

TEST_F(E2EBill, CompanyPickerFillsTheHeaderFromTheServer)
{
    Open("out");
    ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    // Clicking btn_pickcom opens a modal dialog and does not return until it closes. This timer
    // runs inside the dialog's own event loop to drive it.
    QTimer::singleShot(0, [&] {
        Tf_companypick* dlg = nullptr;
        // A fatal assertion here only leaves the lambda; the dialog is then still open.
        ASSERT_TRUE(
            qvt::WaitFor([&] { return (dlg = qobject_cast<Tf_companypick*>(QApplication::activeModalWidget())); }));
        // The list arrives while the picker runs: checked from a timer of the picker's own loop.
        qvt::WhenTrue(
            dlg, [dlg] { return dlg->List()->topLevelItemCount() == 1; },
            [dlg](bool listed) {
                EXPECT_TRUE(listed);
                // If the single company never appears, rejecting the dialog lets the click return
                // so the test fails instead of hanging.
                if (!listed) {
                    dlg->reject();
                    return;
                }
                // Selects the one company and confirms it, which closes the dialog and lets the
                // click return.
                dlg->List()->setCurrentItem(dlg->List()->topLevelItem(0));
                QTest::mouseClick(dlg->findChild<TMyspButton*>("btn_ok"), Qt::LeftButton);
            });
    });
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_pickcom"), Qt::LeftButton);
    // The header boxes are filled from the company row inserted in SetUp.
    EXPECT_EQ(Edit("edt_company")->text(), U("华东五金"));
    EXPECT_EQ(Edit("edt_receiver")->text(), U("张经理"));
    EXPECT_EQ(Edit("edt_tel")->text(), "021-555");
    EXPECT_EQ(Edit("edt_address")->text(), U("上海浦东"));
}

} // namespace
