// The journal entry dialog against a scripted server: the pay-method table and the date rule, how a listed
// entry and the bill editor's presets open, amount typing, the checks before sending, the save request and
// its reply, the save held until its reply (no second entry from a double click or Enter, no closing), the
// amount handed back being the one saved, and the company picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/myspbutton.h"
#include "modules/finance/u_jzedit.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Every Chinese literal in these tests passes through here, so expected texts are compared as
// QString against the dialog's own strings.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Returns the combo's item texts in order, and an empty list for an empty combo, so a whole
// category list can be checked against IncomeCategories() or ExpenseCategories() in one
// comparison.
QStringList Items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Sends the amount box a FocusOut event without moving the real focus, so the reformatting done on
// leaving (8 becomes 8.00) can be checked without a second widget.
void LeaveAmount(Tf_jz_edit& d)
{
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(d.edt_amount, &out);
}

// Overrides PickCompany so that no picker window opens: picker decides what a pick returns, and
// picks counts the calls; with picker unset the pick returns nullptr, which the dialog treats as a
// cancelled pick.
class TestJzEdit : public Tf_jz_edit
{
public:
    using Tf_jz_edit::Tf_jz_edit;
    std::function<std::unique_ptr<Json>()> picker;
    int picks = 0;

protected:
    std::unique_ptr<Json> PickCompany() override
    {
        ++picks;
        return picker ? picker() : nullptr;
    }
};

class JzEdit : public ::testing::Test
{
protected:
    // Every test starts with Xjz.save answered as a success with id 7 and the message 保存成功; a test
    // that needs another reply calls api.reply again, and the later reply is the one served.
    void SetUp() override { api.reply("Xjz.save", Ok(Json { { "id", 7 } }, "保存成功")); }

    // A new entry filled in as a user would; the dialog shown so that its keys and focus work.
    std::unique_ptr<TestJzEdit> Filled(const QString& amount = "12.50", const QString& category = U("房租"))
    {
        auto d = std::make_unique<TestJzEdit>();
        // Direction 2 is expenditure (combo index 1), which matches the default category 房租; an
        // amount of 0 leaves the box empty.
        d->NewEntry(2, 0, QString(), QString(), QString());
        d->edt_amount->setText(amount);
        d->cmb_category->setEditText(category);
        d->show();
        return d;
    }
    // All Xjz.save requests the server has received so far, oldest first; the log is not reset
    // between the cases of one test, so loops compare its size before and after.
    std::vector<Request> Saves() const { return api.requests("Xjz.save"); }
    bool AwaitClosed(Tf_jz_edit& d)
    {
        // Waits both for acceptance and for no xhttp worker still running, so the request has
        // fully finished before the next case reads Saves() or reuses the server.
        return qvt::WaitFor([&] { return d.result() == QDialog::Accepted && xhttp::ActiveWorkers() == 0; });
    }

    // Declared before session on purpose: members are built in declaration order, and session
    // reads api.url().
    ListApi api;
    listtest::Session session { api.url() };
};

TEST(JzEditTables, PayMethodsCategoriesAndDates)
{
    const char* codes[] = { "cash", "wx", "ali", "bank", "other" };
    const char* names[] = { "现金", "微信", "支付宝", "银行卡", "其他" };
    // Round trip through the five-entry table: index to code, code back to index, and code to its
    // display name.
    for (int i = 0; i < Tf_jz_edit::PayMethodCount; ++i) {
        EXPECT_EQ(Tf_jz_edit::PayMethodCode(i), codes[i]);
        EXPECT_EQ(Tf_jz_edit::PayMethodIndex(codes[i]), i);
        EXPECT_EQ(Tf_jz_edit::PayMethodName(codes[i]), U(names[i]));
    }
    // Outside the table: never read past it.
    EXPECT_EQ(Tf_jz_edit::PayMethodCode(-1), "cash");
    // Index 5 is one past the last of the five codes.
    EXPECT_EQ(Tf_jz_edit::PayMethodCode(5), "cash");
    // The fallbacks differ: an unknown code selects index 0 (cash), while its name reads as 其他.
    EXPECT_EQ(Tf_jz_edit::PayMethodIndex("card"), 0);
    EXPECT_EQ(Tf_jz_edit::PayMethodName("card"), U("其他"));
    EXPECT_EQ(Tf_jz_edit::PayMethodName(""), U("其他"));
    EXPECT_EQ(Tf_jz_edit::IncomeCategories().size(), 5);
    EXPECT_EQ(Tf_jz_edit::ExpenseCategories().size(), 8);

    // def comes back for any text that is not a real date.
    const QDate def(2000, 1, 1);
    const struct
    {
        const char* text;
        QDate expected;
    } dates[] = {
        { "2024-02-29", QDate(2024, 2, 29) },
        { "2024-02-29 10:30:00", QDate(2024, 2, 29) },
        { "2024-02-30", def },
        { "2023-02-29", def },
        { "2024-13-01", def },
        { "2024-00-10", def },
        { "1900-05-05", def },
        { "1901-01-01", QDate(1901, 1, 1) },
        { "24-2-3", def },
        { "", def },
        { "abcd-ef-gh", def },
    };
    // The date text is streamed onto a failure, so a failing case names itself; a time after the
    // date is ignored, while Feb 30, Feb 29 of 2023, months 0 and 13, the year 1900 and a
    // two-digit year all give def.
    for (const auto& c : dates)
        EXPECT_EQ(Tf_jz_edit::ParseYmdDate(c.text, def), c.expected) << c.text;

    // Surrounding spaces are trimmed and precision is kept (12.345, not rounded); malformed text,
    // "inf" and empty text read as 0.
    EXPECT_EQ(Tf_jz_edit::ReadAmount(" 12.345 "), 12.345);
    EXPECT_EQ(Tf_jz_edit::ReadAmount("1.2.3"), 0);
    EXPECT_EQ(Tf_jz_edit::ReadAmount("inf"), 0);
    EXPECT_EQ(Tf_jz_edit::ReadAmount(""), 0);
}

TEST_F(JzEdit, AListedEntryOpensAsListed)
{
    Tf_jz_edit d;
    // Values arrive as strings ("2", "1200.5") and are still read: io "2" selects index 1, and the
    // amount is shown as 1200.50.
    d.EditRecord(Json { { "id", 42 }, { "biz_date", "2024-02-29" }, { "io", "2" }, { "category", "房租" },
        { "amount", "1200.5" }, { "pay_method", "ali" }, { "company_name", "房东" }, { "remark", "三月" } });
    EXPECT_EQ(d.windowTitle(), U("修改收支记录"));
    EXPECT_EQ(d.EntryId(), 42);
    EXPECT_EQ(d.cmb_io->currentIndex(), 1);
    EXPECT_EQ(Items(d.cmb_category), Tf_jz_edit::ExpenseCategories());
    EXPECT_EQ(d.cmb_category->currentText(), U("房租"));
    EXPECT_EQ(d.edt_amount->text(), "1200.50");
    EXPECT_EQ(d.dtp_date->date(), QDate(2024, 2, 29));
    EXPECT_EQ(d.cmb_pay->currentText(), U("支付宝"));
    EXPECT_EQ(d.edt_company->text(), U("房东"));
    EXPECT_EQ(d.edt_remark->text(), U("三月"));

    // Unknown or missing values fall back: a pay method not in the table, a date that is none, an "io" of 3.
    Tf_jz_edit e;
    // Each bad value has its own fallback: an id of "x" reads as 0, io 3 gives income with its
    // list, "abc" shows 0.00, an impossible date gives today, and the code "card" selects cash.
    e.EditRecord(Json {
        { "id", "x" }, { "biz_date", "2024-13-01" }, { "io", 3 }, { "amount", "abc" }, { "pay_method", "card" } });
    EXPECT_EQ(e.EntryId(), 0);
    EXPECT_EQ(e.cmb_io->currentIndex(), 0);
    EXPECT_EQ(Items(e.cmb_category), Tf_jz_edit::IncomeCategories());
    EXPECT_EQ(e.edt_amount->text(), "0.00");
    EXPECT_EQ(e.dtp_date->date(), QDate::currentDate());
    EXPECT_EQ(e.cmb_pay->currentText(), U("现金"));
}

TEST_F(JzEdit, PresetsOfANewEntry)
{
    Tf_jz_edit d;
    // The bill editor's call for a receipt bill not yet priced.
    d.NewEntry(1, 0, U("华东商贸"), U("销售收入"), U("销售出库单 XS001"));
    EXPECT_EQ(d.windowTitle(), U("记一笔"));
    EXPECT_EQ(d.EntryId(), 0);
    EXPECT_EQ(d.cmb_io->currentIndex(), 0);
    // A zero amount leaves the box empty rather than showing 0.00.
    EXPECT_EQ(d.edt_amount->text(), "");
    EXPECT_EQ(d.cmb_category->currentText(), U("销售收入"));
    EXPECT_EQ(d.edt_company->text(), U("华东商贸"));
    EXPECT_EQ(d.edt_remark->text(), U("销售出库单 XS001"));
    EXPECT_EQ(d.dtp_date->date(), QDate::currentDate());
    EXPECT_EQ(d.cmb_pay->currentIndex(), 0);

    const struct
    {
        int io;
        double amount;
        int index;
        const char* text;
    } cases[] = { { 2, 100, 1, "100.00" }, { 0, 12.345, 0, "12.35" }, { 5, -3, 0, "" } };
    for (const auto& c : cases) {
        Tf_jz_edit e;
        e.NewEntry(c.io, c.amount, QString(), QString(), QString());
        EXPECT_EQ(e.cmb_io->currentIndex(), c.index) << c.io;
        EXPECT_EQ(e.edt_amount->text(), c.text) << c.amount;
    }
}

TEST_F(JzEdit, AmountTypingAndLeavingTheBox)
{
    Tf_jz_edit d;
    const struct
    {
        const char* typed;
        const char* shown;
        const char* afterLeaving;
    } cases[] = {
        { "1.2.3", "1.23", "1.23" },
        { "8", "8", "8.00" },
        { "0", "0", "0" },
        { "a1b2-c", "12", "12.00" },
        { "12.345", "12.345", "12.35" },
        { ".", ".", "." },
    };
    // 0 and . both read as zero and stay as typed on leaving; the other cases gain or round to two
    // decimals.
    for (const auto& c : cases) {
        d.edt_amount->clear();
        QTest::keyClicks(d.edt_amount, c.typed);
        EXPECT_EQ(d.edt_amount->text(), c.shown) << c.typed;
        LeaveAmount(d);
        EXPECT_EQ(d.edt_amount->text(), c.afterLeaving) << c.typed;
    }
    // Backspace is a control character and passes.
    d.edt_amount->setText("12");
    // Puts the cursor at the end, so Backspace removes the last digit.
    d.edt_amount->end(false);
    QTest::keyClick(d.edt_amount, Qt::Key_Backspace);
    EXPECT_EQ(d.edt_amount->text(), "1");
}

TEST_F(JzEdit, SwitchingTheDirectionKeepsTheCategory)
{
    Tf_jz_edit d;
    d.NewEntry(1, 0, QString(), QString(), QString());
    // Padded on purpose: switching direction rebuilds the list and keeps the trimmed text, even
    // though 房租 is not among the income categories.
    d.cmb_category->setEditText(U("  房租 "));
    d.cmb_io->setCurrentIndex(1);
    EXPECT_EQ(Items(d.cmb_category), Tf_jz_edit::ExpenseCategories());
    EXPECT_EQ(d.cmb_category->currentText(), U("房租"));
    d.cmb_io->setCurrentIndex(0);
    EXPECT_EQ(Items(d.cmb_category), Tf_jz_edit::IncomeCategories());
    EXPECT_EQ(d.cmb_category->currentText(), U("房租"));
}

// Typed as keys with text, one per character, into whatever widget (QTest's own helper takes Latin-1 only).
void TypeInto(QWidget* w, const QString& text)
{
    // Each character goes as a KeyPress with key code 0 and its text, so the line edit inserts by
    // text; no key release is sent.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// An entry naming a company whose category counts toward no debt says so before it is saved, and offers the
// categories of its direction that do; one click takes the first, and the entry is saved under it.
TEST_F(JzEdit, AnEntryThatWouldNotSettleTheCompanysDebtSaysSoAndOffersTheCategoryThatDoes)
{
    const struct
    {
        int io;
        const char* company;
        const char* category; // typed
        // An empty offered leaves both pointers null, which is the no-note case.
        const char* offered[2]; // the buttons of the note; none: no note
    } cases[] = {
        { 2, "联塑建材", "采购付款", { "采购支出", "销售退货" } },
        { 1, "华东商贸", "其他收入", { "销售收入", "采购退货" } }, { 2, "房东", "房租", { "采购支出", "销售退货" } },
        { 1, "联塑建材", "采购支出", { "销售收入", "采购退货" } }, // an expense category under income
        { 2, "联塑建材", "采购支出", {} }, { 1, "联塑建材", "采购退货", {} }, { 1, "华东商贸", "销售收入", {} },
        { 2, "华东商贸", "销售退货", {} }, { 2, "", "采购付款", {} }, // naming no company: no debt to speak of
    };
    // Runs across cases because every dialog saves to the same server, whose request log keeps
    // growing.
    int saves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " " + c.category);
        TestJzEdit d;
        d.NewEntry(c.io, 0, QString(), QString(), QString());
        d.show();
        // Height before any note, to check that the dialog grows for the note and shrinks back.
        const int plain = d.height();
        d.edt_amount->setText("2000");
        d.edt_company->setText(U(c.company));
        // The category is typed key by key into the focused line edit, as a user would, rather
        // than set.
        d.cmb_category->lineEdit()->setFocus();
        TypeInto(d.cmb_category->lineEdit(), U(c.category));
        ASSERT_EQ(d.cmb_category->currentText(), U(c.category));
        // Lets the note's show and the resize settle before visibility and height are read.
        QApplication::processEvents();
        if (!c.offered[0]) {
            EXPECT_FALSE(d.pnl_settle->isVisible());
            EXPECT_EQ(d.height(), plain);
            continue;
        }
        ASSERT_TRUE(d.pnl_settle->isVisible());
        // The hint in brackets depends on the direction: expenditure names 采购支出 and 销售退货, income
        // names 销售收入 and 采购退货.
        EXPECT_EQ(d.lab_settle->text(),
            U("类别“") + U(c.category) + U("”不计入往来单位的欠款（")
                + (c.io == 2 ? U("付供应商货款记“采购支出”，退客户货款记“销售退货”")
                             : U("收客户货款记“销售收入”，供应商退款记“采购退货”"))
                + U("）。"));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(d.btn_settle[i]->text(), U("改为") + U(c.offered[i]));
        // The dialog makes room for the note: nothing overlaps, the buttons stay inside.
        EXPECT_GT(d.height(), plain);
        // All rectangles are mapped into the save button's parent, so overlaps are compared in one
        // coordinate system.
        const QWidget* client = d.btn_save->parentWidget();
        auto rectIn = [client](const QWidget* w) { return QRect(w->mapTo(client, QPoint()), w->size()); };
        EXPECT_FALSE(rectIn(d.pnl_settle).intersects(rectIn(d.edt_remark)));
        EXPECT_FALSE(rectIn(d.pnl_settle).intersects(rectIn(d.edt_company)));
        EXPECT_LE(rectIn(d.edt_remark).bottom(), rectIn(d.btn_save).top());
        EXPECT_LE(rectIn(d.btn_save).bottom(), client->height());

        // The first button takes the first offered category and hides the note; the save that
        // follows must carry that category and the unchanged direction.
        QTest::mouseClick(d.btn_settle[0], Qt::LeftButton);
        EXPECT_EQ(d.cmb_category->currentText(), U(c.offered[0]));
        EXPECT_FALSE(d.pnl_settle->isVisible());
        EXPECT_EQ(d.height(), plain);
        QTest::mouseClick(d.btn_save, Qt::LeftButton);
        ASSERT_TRUE(AwaitClosed(d));
        ASSERT_EQ(Saves().size(), size_t(++saves));
        EXPECT_EQ(Saves().back().value("category"), std::string(c.offered[0]));
        EXPECT_EQ(Saves().back().value("io"), std::to_string(c.io));
    }
}

TEST_F(JzEdit, EnterSavesWithTheLinesInOrderAndHandsBackTheSavedAmount)
{
    auto d = Filled("12.345");
    d->dtp_date->setDate(QDate(2024, 3, 5));
    // Index 3 is bank in the pay-method table.
    d->cmb_pay->setCurrentIndex(3);
    d->edt_company->setText(U("  房东 "));
    d->edt_remark->setText(U(" 三月 "));
    // Enter while still in the amount box: the box was never left, yet two decimals are sent.
    QTest::keyClick(d->edt_amount, Qt::Key_Return);
    ASSERT_TRUE(AwaitClosed(*d));
    ASSERT_EQ(Saves().size(), 1u);
    const Request r = Saves()[0];
    // The entry's fields in dialog order, then save_key, token, t, r and sign.
    EXPECT_EQ(r.names(),
        (std::vector<std::string> { "s", "id", "biz_date", "io", "category", "amount", "pay_method", "company_name",
            "remark", "save_key", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("id"), "0");
    EXPECT_EQ(r.value("biz_date"), "2024-03-05");
    EXPECT_EQ(r.value("io"), "2");
    EXPECT_EQ(r.value("category"), "房租");
    // 12.345 typed, sent as 12.35 even though the box never lost focus.
    EXPECT_EQ(r.value("amount"), "12.35");
    EXPECT_EQ(r.value("pay_method"), "bank");
    EXPECT_EQ(r.value("company_name"), "房东");
    EXPECT_EQ(r.value("remark"), "三月");
    EXPECT_EQ(session.messages, QStringList { U("保存成功") });
    // The journal holds 12.35, and so does whoever asked for the amount saved.
    EXPECT_DOUBLE_EQ(d->SavedAmount(), 12.35);
}

TEST_F(JzEdit, AnEditedEntrySendsItsIdAndTheMessageFallsBack)
{
    // The message shown comes from the reply's own message, else from msg inside its data, else
    // 保存成功.
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { Ok(Json { { "id", 9 } }, "已保存"), "已保存" },
        { Ok(Json { { "msg", "数据里的消息" } }), "数据里的消息" },
        { Ok(Json::array()), "保存成功" },
    };
    for (const auto& c : cases) {
        api.reply("Xjz.save", c.reply);
        session.messages.clear();
        Tf_jz_edit d;
        d.EditRecord(Json { { "id", 9 }, { "biz_date", "2024-03-05" }, { "io", "1" }, { "category", "销售收入" },
            { "amount", 5 }, { "pay_method", "wx" } });
        // click() works on the unshown dialog; the save still goes through the same checks and
        // request.
        d.btn_save->click();
        ASSERT_TRUE(AwaitClosed(d));
        EXPECT_EQ(Saves().back().value("id"), "9");
        EXPECT_EQ(Saves().back().value("pay_method"), "wx");
        EXPECT_EQ(session.messages, QStringList { U(c.message) });
    }
}

TEST_F(JzEdit, ChecksBeforeSendingStopAtTheFirstFault)
{
    const struct
    {
        const char* amount;
        const char* category;
        const char* message;
    } cases[] = {
        { "", "房租", "金额必须大于 0" },
        { "0", "房租", "金额必须大于 0" },
        { "0.00", "房租", "金额必须大于 0" },
        { "abc", "房租", "金额必须大于 0" }, // pasted text is not filtered by the keys
        { "-5", "房租", "金额必须大于 0" },
        { "12", "   ", "请填写类别" },
        { "", "", "金额必须大于 0" },
    };
    for (const auto& c : cases) {
        session.messages.clear();
        auto d = Filled(c.amount, U(c.category));
        d->btn_save->click();
        EXPECT_EQ(session.messages, QStringList { U(c.message) }) << c.amount << "/" << c.category;
        // A failed check neither closes the dialog nor leaves the button disabled.
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->btn_save->isEnabled());
    }
    EXPECT_TRUE(Saves().empty());
}

TEST_F(JzEdit, RightsAreCheckedBeforeSending)
{
    // Role "0" with cw:view and cw:edit: a new entry is refused before any request is sent.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "cw:view", "cw:edit" };
    auto d = Filled();
    d->btn_save->click();
    EXPECT_EQ(session.messages, QStringList { U("无权限操作，请联系账本管理员") });
    // Editing needs "edit", which is held.
    d->EditRecord(Json { { "id", 3 }, { "io", "1" }, { "category", "销售收入" }, { "amount", 5 } });
    d->btn_save->click();
    ASSERT_TRUE(AwaitClosed(*d));
    ASSERT_EQ(Saves().size(), 1u);
    EXPECT_EQ(Saves()[0].value("id"), "3");
}

TEST_F(JzEdit, ASaveUnderWayIsHeldUntilItsReply)
{
    // The server keeps each Xjz.save request unanswered until release is called with its index.
    api.hold("Xjz.save");
    auto d = Filled();
    QSignalSpy finished(d.get(), &QDialog::finished);
    d->btn_save->click();
    // Waits until the request has reached the server before probing the held state.
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_TRUE(d->SaveInFlight());
    EXPECT_FALSE(d->btn_save->isEnabled());
    EXPECT_EQ(d->btn_save->text(), U("保存中…"));

    // A double click, Enter, Esc, the cancel button and the title bar's close neither save again nor close.
    d->btn_save->click();
    // Called directly, bypassing the disabled button; it must still not send a second request.
    d->btn_saveClick();
    QTest::keyClick(d->edt_amount, Qt::Key_Return);
    QTest::keyClick(d->edt_remark, Qt::Key_Escape);
    d->btn_cancelClick();
    d->close();
    EXPECT_TRUE(d->isVisible());
    // finished never fired, so neither accept nor reject ran while the save was held.
    EXPECT_EQ(finished.count(), 0);

    // Lets the one held reply through; only then does the dialog close with the success message.
    api.release(0);
    ASSERT_TRUE(AwaitClosed(*d));
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_EQ(session.messages, QStringList { U("保存成功") });
}

TEST_F(JzEdit, ARefusedSaveKeepsTheDialogForAnotherTry)
{
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { listtest::Fail("金额过大", 400), "金额过大" },
        { R"({"ret":500,"data":{}})", "保存失败" },
        { kEnvelopeFailed, "你的网络可能开小差了，请检查一下网络1009" },
        { "not json", "你的网络可能开小差了，请检查一下网络是否稳定1001" },
    };
    // One dialog is reused for all four refusals and then the success, so each refusal must leave
    // it ready to save again.
    auto d = Filled("99");
    for (const auto& c : cases) {
        session.messages.clear();
        api.reply("Xjz.save", c.reply);
        const size_t before = Saves().size();
        d->btn_save->click();
        // Waits for the in-flight flag to clear and the worker to end, since the dialog stays open
        // after a refusal.
        ASSERT_TRUE(qvt::WaitFor([&] { return !d->SaveInFlight() && xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(Saves().size(), before + 1);
        EXPECT_EQ(session.messages, QStringList { U(c.message) });
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->btn_save->isEnabled());
        EXPECT_EQ(d->btn_save->text(), U("保 存"));
        // A refusal leaves the typed amount as it was.
        EXPECT_EQ(Tf_jz_edit::ReadAmount(d->edt_amount->text()), 99);
    }
    // A success whose data is an empty object still closes the dialog, and the amount handed back
    // is 99.
    api.reply("Xjz.save", Ok(Json::object()));
    d->btn_save->click();
    ASSERT_TRUE(AwaitClosed(*d));
    EXPECT_DOUBLE_EQ(d->SavedAmount(), 99);
}

TEST_F(JzEdit, AReplyAfterTheDialogIsGoneReachesNothing)
{
    api.hold("Xjz.save");
    auto d = Filled();
    d->btn_save->click();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // The dialog is destroyed while its request is still held by the server.
    d.reset(); // its owner went away
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    // The late reply shows no message at all.
    EXPECT_TRUE(session.messages.isEmpty());
}

TEST_F(JzEdit, EscCancelsAndThePickerFillsTheCompany)
{
    auto d = Filled();
    // Only the name of the picked record fills the company box; contact is not used.
    d->picker = [] { return std::make_unique<Json>(Json { { "name", "华东商贸" }, { "contact", "张三" } }); };
    d->btn_pick->click();
    EXPECT_EQ(d->edt_company->text(), U("华东商贸"));
    // A null picker makes the pick return nullptr, which leaves the company as it was.
    d->picker = nullptr; // cancelled: nothing changes
    d->btn_pick->click();
    EXPECT_EQ(d->edt_company->text(), U("华东商贸"));
    EXPECT_EQ(d->picks, 2);

    QSignalSpy rejected(d.get(), &QDialog::rejected);
    // Esc rejects and hides the dialog without any request being sent.
    QTest::keyClick(d->edt_company, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(Saves().empty());
}

TEST_F(JzEdit, ShowJzEditorRunsModallyAndReportsTheSave)
{
    // The bill editor's call: a receipt of 100 for a company; the user only confirms.
    double paid = -1;
    // A zero timer fires once ShowJzEditor's modal loop is running, so the dialog is found as the
    // active modal widget.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<Tf_jz_edit*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->edt_amount->text(), "100.00");
        d->btn_save->click();
    });
    // With no record the call opens a new entry (income, 100, company, category, remark) and
    // returns true with the saved amount in paid.
    EXPECT_TRUE(
        Tf_jz_edit::ShowJzEditor(nullptr, nullptr, 1, 100, U("华东商贸"), U("销售收入"), U("销售出库单 XS001"), &paid));
    EXPECT_DOUBLE_EQ(paid, 100);
    ASSERT_EQ(Saves().size(), 1u);
    EXPECT_EQ(Saves()[0].value("company_name"), "华东商贸");
    EXPECT_EQ(Saves()[0].value("io"), "1");

    // Cancelled: false, and the amount is left alone.
    paid = -1;
    // If no modal dialog is found, nothing is clicked.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<Tf_jz_edit*>(QApplication::activeModalWidget()))
            d->btn_cancel->click();
    });
    // Passing a record opens the dialog in edit mode instead of using the new-entry presets.
    Json record { { "id", 5 }, { "io", "2" }, { "category", "房租" }, { "amount", 8 } };
    EXPECT_FALSE(Tf_jz_edit::ShowJzEditor(nullptr, &record, 0, 0, {}, {}, {}, &paid));
    // A cancelled dialog returns false, leaves paid untouched and sends no further save.
    EXPECT_EQ(paid, -1);
    EXPECT_EQ(Saves().size(), 1u);
}

} // namespace
