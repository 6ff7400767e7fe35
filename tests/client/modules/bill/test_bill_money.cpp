// The bill editor's company debt and payment against a scripted server: the bottom line and the print data
// for every bill type, the three ways the debt is asked, a debt answer for a company no longer in the box,
// payments adding up for the bill and the resets that clear them, and the journal right. Also two faults of
// the line grid: keys typed right after clicking from a header box into a cell, and the editor destroyed
// while a cell is being edited.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "client/modules/bill/bill_editor_fixture.h"
#include "core/billtypes.h"
#include "modules/bill/billlines.h"
#include "modules/finance/u_jzedit.h"

using namespace billtest;
using namespace qv::bill;
using qv::Json;

namespace {

Json Company(const char* name)
{
    return Json { { "name", name }, { "contact", "张三" }, { "phone", "123" }, { "address", "北京" } };
}

// What the journal dialog showed when the money button opened it.
struct JournalPreset
{
    int io = 0;
    QString amount, category, company, remark;
};

class BillMoney : public BillEditor
{
protected:
    void SetUp() override
    {
        BillEditor::SetUp();
        api.reply("Xjz.save", Ok(Json { { "id", 1 } }, "保存成功"));
    }

    QString Summary() const { return ed->get<QLabel>("lab_summary")->text(); }
    QLineEdit* CompanyBox() const { return ed->get("edt_company"); }

    // Clicks the money button and runs `act` in the journal dialog it opens; `act` must close the dialog.
    void WithJournal(const std::function<void(Tf_jz_edit&)>& act)
    {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&poll, &act] {
            if (auto* d = qobject_cast<Tf_jz_edit*>(QApplication::activeModalWidget())) {
                poll.stop();
                act(*d);
            }
        });
        poll.start();
        Click("btn_money");
        EXPECT_FALSE(poll.isActive()) << "the journal dialog did not open";
    }
    // A payment of `amount` through the money button, saved by the server.
    void Pay(const QString& amount, JournalPreset* preset = nullptr)
    {
        const size_t before = api.count("Xjz.save");
        WithJournal([&](Tf_jz_edit& d) {
            if (preset)
                *preset = { d.cmb_io->currentIndex() + 1, d.edt_amount->text(), d.cmb_category->currentText(),
                    d.edt_company->text(), d.edt_remark->text() };
            d.edt_amount->setText(amount);
            QTest::mouseClick(d.btn_save, Qt::LeftButton);
        });
        EXPECT_EQ(api.count("Xjz.save"), before + 1);
    }
    // Chooses `name` with "选择" and waits for its debt answer.
    void ChooseCompany(const char* name)
    {
        const size_t before = api.count("Xbill.debt");
        ed->companies = { Company(name) };
        xhttp::ResetDuplicateGuard();
        Click("btn_pickcom");
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.debt") > before && xhttp::ActiveWorkers() == 0; }));
        QApplication::processEvents();
    }
    // Enter in the company box holding `name`; waits for the answer when one is asked for.
    void EnterCompany(const QString& name)
    {
        const size_t before = api.count("Xbill.debt");
        CompanyBox()->setText(name);
        xhttp::ResetDuplicateGuard();
        QTest::keyClick(CompanyBox(), Qt::Key_Return);
        if (!name.trimmed().isEmpty()) {
            ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.debt") > before && xhttp::ActiveWorkers() == 0; }));
        }
        QApplication::processEvents();
    }
    Json Main()
    {
        Json data;
        EXPECT_TRUE(qv::ParseJson(ed->BuildPrintData().toStdString(), data));
        return data["main"];
    }
};

TEST_F(BillMoney, TheBottomLineAndThePrintShowDebtAndPaymentsForEveryType)
{
    const struct
    {
        const char* type;
        Json debt; // as the server sends it: a number or text
        double price; // one line of this price, and one without an amount
        const char* pay; // through the money button; empty: nothing paid
        const char* summary;
        const char* printed[4]; // 历史欠款, 本单收款, 收付款, 累计欠款
    } cases[] = {
        { "out", 20.5, 100, "50", "本单合计 100.00    历史欠款 20.50    本单收款 50.00    累计欠款 70.50",
            { "20.50", "50.00", "本单收款", "70.50" } },
        { "in", "20.5", 100, "50", "本单合计 100.00    历史欠款 20.50    本单付款 50.00    累计欠款 70.50",
            { "20.50", "50.00", "本单付款", "70.50" } },
        { "pr", 20.5, 100, "50", "本单合计 100.00    历史欠款 20.50    本单收款 50.00    累计欠款 70.50",
            { "20.50", "50.00", "本单收款", "70.50" } },
        { "sr", 20.5, 100, "50", "本单合计 100.00    历史欠款 20.50    本单付款 50.00    累计欠款 70.50",
            { "20.50", "50.00", "本单付款", "70.50" } },
        // The company holds a credit: it lowers the accumulated debt.
        { "out", -30, 100, "", "本单合计 100.00    历史欠款 -30.00    本单收款 0.00    累计欠款 70.00",
            { "-30.00", "0.00", "本单收款", "70.00" } },
        // Lines without amounts add nothing.
        { "in", 20.5, 0, "", "本单合计 0.00    历史欠款 20.50    本单付款 0.00    累计欠款 20.50",
            { "20.50", "0.00", "本单付款", "20.50" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.debt.dump() + " " + c.pay);
        api.reply("Xbill.debt", Ok(Json { { "debt", c.debt } }));
        Open(c.type);
        const auto& t = qv::BillTypeOrDefault(c.type);
        EXPECT_EQ(ed->get<TMyspButton>("btn_money")->text(), U(t.moneyButton));
        EXPECT_TRUE(ed->get<TMyspButton>("btn_money")->isEnabled());
        ed->ApplyGoodsToRow(Goods(1, "A", "甲", c.price, c.price), 1);
        ed->ApplyGoodsToRow(Goods(2, "B", "乙", 0, 0), 2);
        ChooseCompany("甲公司");
        const Request q = api.requests("Xbill.debt").back();
        EXPECT_EQ(q.names(), Names({ "s", "company_name", "type", "bill_uid" }));
        EXPECT_EQ(q.value("company_name"), "甲公司");
        EXPECT_EQ(q.value("type"), c.type);
        EXPECT_EQ(q.value("bill_uid"), "");

        if (*c.pay) {
            JournalPreset preset;
            Pay(c.pay, &preset);
            EXPECT_EQ(preset.io, t.receipt ? 1 : 2);
            EXPECT_EQ(preset.amount, qv::FormatMoneyQ(c.price));
            EXPECT_EQ(preset.category, U(t.journalCategory));
            EXPECT_EQ(preset.company, U("甲公司"));
            EXPECT_EQ(preset.remark, U(t.title) + " XS001");
            const Request s = api.requests("Xjz.save").back();
            EXPECT_EQ(s.value("io"), t.receipt ? "1" : "2");
            EXPECT_EQ(s.value("amount"), "50.00");
            EXPECT_EQ(s.value("category"), t.journalCategory);
        }
        EXPECT_EQ(Summary(), U(c.summary));
        const Json main = Main();
        const char* keys[] = { "历史欠款", "本单收款", "收付款", "累计欠款" };
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(qv::JsonStr(main, keys[k]), c.printed[k]) << keys[k];
        EXPECT_EQ(qv::JsonStr(main, "本单合计"), qv::FormatMoneyQ(c.price).toStdString());
    }
    EXPECT_TRUE(session->messages.filter(U("失败")).isEmpty());
}

TEST_F(BillMoney, EnterInTheCompanyBoxAsksTheDebtAndLeavesTheKeyToTheForm)
{
    api.on("Xbill.debt", [](const Request& r) {
        return Ok(Json { { "debt", r.value("company_name") == "甲公司" ? "585" : "12.5" } });
    });
    Open("sr");
    // The form still sees the Enter: the box does not take it for itself.
    int formEnters = 0;
    struct Counter : QObject
    {
        int* n;
        explicit Counter(int* n)
            : n(n)
        {
        }
        bool eventFilter(QObject*, QEvent* ev) override
        {
            if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Return)
                ++*n;
            return false;
        }
    } counter(&formEnters);
    ed->installEventFilter(&counter);

    EnterCompany(U("  甲公司 "));
    EXPECT_EQ(formEnters, 1);
    EXPECT_DOUBLE_EQ(ed->Debt(), 585);
    const Request q = api.requests("Xbill.debt").back();
    EXPECT_EQ(q.names(), Names({ "s", "company_name", "type", "bill_uid" }));
    EXPECT_EQ(q.value("company_name"), "甲公司") << "trimmed";
    EXPECT_EQ(q.value("type"), "sr");
    EXPECT_EQ(Summary(), U("本单合计 0.00    历史欠款 585.00    本单付款 0.00    累计欠款 585.00"));

    // An empty box is no debt, and nothing is asked.
    EnterCompany(" ");
    EXPECT_EQ(api.count("Xbill.debt"), 1u);
    EXPECT_DOUBLE_EQ(ed->Debt(), 0);
    EXPECT_EQ(Summary(), U("本单合计 0.00    历史欠款 0.00    本单付款 0.00    累计欠款 0.00"));
    ed->removeEventFilter(&counter);
    EXPECT_TRUE(session->messages.isEmpty());
}

Json DetailData()
{
    Json bill
        = { { "bill_uid", "U9" }, { "company_name", "乙公司" }, { "bill_no", "XS9" }, { "bill_date", "2024-03-05" } };
    Json line
        = { { "goods_id", 4 }, { "code", "K1" }, { "name", "钾" }, { "price", 2.5 }, { "qty", 4 }, { "amount", 10 } };
    return Json { { "bill", bill }, { "items", Json::array({ line }) } };
}

TEST_F(BillMoney, AnOpenedBillShowsItsCompanysDebtWithoutItself)
{
    api.reply("Xbill.detail", Ok(DetailData()));
    api.reply("Xbill.debt", Ok(Json { { "debt", 7.25 } }));
    Open("out", "U9");
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Debt() == 7.25; }));
    const Request q = api.requests("Xbill.debt").at(0);
    EXPECT_EQ(q.value("company_name"), "乙公司");
    EXPECT_EQ(q.value("bill_uid"), "U9") << "the server leaves the bill itself out of its debt";
    EXPECT_EQ(Summary(), U("本单合计 10.00    历史欠款 7.25    本单收款 0.00    累计欠款 17.25"));
}

TEST_F(BillMoney, AFailedDebtQueryShowsTheDebtAsUnknownAndSaysNothing)
{
    api.reply("Xbill.debt", Ok(Json { { "debt", 20.5 } }));
    Open();
    EnterCompany(U("甲公司"));
    ASSERT_EQ(ed->ShownDebt(), 20.5);
    for (const std::string& reply : { Fail("服务器忙"), std::string("<html>busy</html>"), Ok(Json { { "x", 1 } }) }) {
        SCOPED_TRACE(reply);
        api.reply("Xbill.debt", reply);
        EnterCompany(U("甲公司"));
        // A success without "debt" reads as 0; after a failure the debt is not known, on screen or on paper.
        if (reply.rfind("{\"ret\":200", 0) == 0) {
            EXPECT_EQ(ed->ShownDebt(), 0.0);
            continue;
        }
        EXPECT_FALSE(ed->ShownDebt());
        EXPECT_EQ(Summary(), U("本单合计 0.00    历史欠款 --    本单收款 0.00    累计欠款 --"));
        EXPECT_EQ(qv::JsonStr(Main(), "历史欠款"), "");
        EXPECT_EQ(qv::JsonStr(Main(), "累计欠款"), "");
    }
    EXPECT_TRUE(session->messages.isEmpty());
}

TEST_F(BillMoney, ADebtAnswerForACompanyNoLongerInTheBoxIsIgnored)
{
    api.hold("Xbill.debt");
    api.on("Xbill.debt", [](const Request& r) {
        return Ok(Json { { "debt", r.value("company_name") == "甲公司" ? 100 : 5 } });
    });
    Open();
    CompanyBox()->setText(U("甲公司"));
    QTest::keyClick(CompanyBox(), Qt::Key_Return);
    WaitRequests("Xbill.debt", 1);
    CompanyBox()->setText(U("乙公司"));
    QTest::keyClick(CompanyBox(), Qt::Key_Return);
    WaitRequests("Xbill.debt", 2);

    // 乙's answer first, then 甲's late one: 乙's debt stays, on screen and on paper.
    api.release([](const Request& r) { return r.value("company_name") == "乙公司"; });
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Debt() == 5; }));
    const int before = api.responded();
    api.release([](const Request&) { return true; });
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() > before && xhttp::ActiveWorkers() == 0; }));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(ed->Debt(), 5);
    EXPECT_EQ(qv::JsonStr(Main(), "历史欠款"), "5.00");

    // Typed over without Enter: an answer for the company asked about no longer fits the box either.
    xhttp::ResetDuplicateGuard();
    QTest::keyClick(CompanyBox(), Qt::Key_Return);
    WaitRequests("Xbill.debt", 3);
    CompanyBox()->setText(U("丙公司"));
    const int answered = api.responded();
    api.release([](const Request&) { return true; });
    ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() > answered && xhttp::ActiveWorkers() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(ed->ShownDebt()) << "乙's debt is not 丙's";
}

// Typing another company over the chosen one, without Enter: until that company's own debt is known,
// neither the bottom line nor the paper shows a debt.
TEST_F(BillMoney, TheDebtShownAndPrintedBelongsToTheCompanyInTheBox)
{
    const struct
    {
        const char* name;
        std::string answer; // for 宏达建材; empty: not answered yet
        const char* debt; // shown and printed; "--" / "" while unknown
        const char* total;
    } cases[] = {
        { "answered", Ok(Json { { "debt", 0 } }), "0.00", "100.00" },
        { "query failed", Fail("服务器忙"), "--", "--" },
        { "not answered yet", "", "--", "--" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.unhold("Xbill.debt");
        api.reply("Xbill.debt", Ok(Json { { "debt", 283 } }));
        Open("in");
        Activate();
        ed->ApplyGoodsToRow(Goods(1, "A", "甲", 100, 100), 1);
        ChooseCompany("金源五金");
        ASSERT_EQ(ed->ShownDebt(), 283.0);

        // Overwritten by keys, the box still holding the focus: unknown at once.
        CompanyBox()->setFocus();
        CompanyBox()->selectAll();
        for (const QChar ch : U("宏达建材")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(CompanyBox(), &press);
        }
        ASSERT_EQ(CompanyBox()->text(), U("宏达建材"));
        EXPECT_EQ(Summary(), U("本单合计 100.00    历史欠款 --    本单付款 0.00    累计欠款 --"));
        EXPECT_EQ(qv::JsonStr(Main(), "历史欠款"), "");

        // Leaving the box for the grid asks that company's debt, as Enter does.
        const size_t before = api.count("Xbill.debt");
        if (c.answer.empty())
            api.hold("Xbill.debt");
        else
            api.reply("Xbill.debt", c.answer);
        const QRect cell = grid()->visualRect(grid()->model()->index(1, ColCode));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        WaitRequests("Xbill.debt", before + 1);
        EXPECT_EQ(api.requests("Xbill.debt").back().value("company_name"), "宏达建材");
        if (!c.answer.empty()) {
            ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
            QApplication::processEvents();
        }
        const QString debt = U(c.debt);
        EXPECT_EQ(Summary(), U("本单合计 100.00    历史欠款 ") + debt + U("    本单付款 0.00    累计欠款 ") + U(c.total));
        const Json main = Main();
        EXPECT_EQ(qv::JsonStr(main, "往来单位"), "宏达建材");
        EXPECT_EQ(QString::fromStdString(qv::JsonStr(main, "历史欠款")), debt == "--" ? QString() : debt);
        EXPECT_EQ(QString::fromStdString(qv::JsonStr(main, "累计欠款")), debt == "--" ? QString() : U(c.total));

        // Leaving it again unchanged asks nothing more.
        const size_t asked = api.count("Xbill.debt");
        CompanyBox()->setFocus();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(api.count("Xbill.debt"), asked);
        api.release([](const Request&) { return true; });
    }
    EXPECT_TRUE(session->messages.isEmpty());
}

TEST_F(BillMoney, PaymentsAddUpForTheBillUntilOneOfTheThreeResets)
{
    api.reply("Xbill.debt", Ok(Json { { "debt", 0 } }));
    Open("out");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲", 100, 100), 1);
    ChooseCompany("甲公司");
    Pay("30");
    Pay("20");
    EXPECT_DOUBLE_EQ(ed->Paid(), 50);
    EXPECT_EQ(Summary(), U("本单合计 100.00    历史欠款 0.00    本单收款 50.00    累计欠款 50.00"));
    EXPECT_EQ(qv::JsonStr(Main(), "本单收款"), "50.00");
    EXPECT_EQ(qv::JsonStr(Main(), "累计欠款"), "50.00");

    // A cancelled dialog records nothing.
    WithJournal([](Tf_jz_edit& d) { QTest::mouseClick(d.btn_cancel, Qt::LeftButton); });
    EXPECT_DOUBLE_EQ(ed->Paid(), 50);

    // Another company chosen, Enter in the company box, a new bill: each starts the paid amount anew.
    ChooseCompany("乙公司");
    EXPECT_DOUBLE_EQ(ed->Paid(), 0);
    Pay("12.345"); // the journal holds it to the fen
    EXPECT_DOUBLE_EQ(ed->Paid(), 12.35);
    EnterCompany(U("乙公司"));
    EXPECT_DOUBLE_EQ(ed->Paid(), 0);
    Pay("10");
    Click("btn_save_top");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("保存成功")) && ed->Lines().empty(); }));
    EXPECT_DOUBLE_EQ(ed->Paid(), 0);
    EXPECT_DOUBLE_EQ(ed->Debt(), 0);
}

// The money button presets what is still to pay of the bill, also after Enter in the company box asked the
// debt again; another company has paid nothing of it.
TEST_F(BillMoney, EnterInTheCompanyBoxLeavesThePresetAtWhatIsStillToPay)
{
    api.reply("Xbill.debt", Ok(Json { { "debt", 0 } }));
    Open("out");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲", 34.95, 34.95), 1);
    ChooseCompany("甲公司");
    JournalPreset preset;
    Pay("20", &preset);
    EXPECT_EQ(preset.amount, "34.95");
    EnterCompany(U("甲公司"));
    Pay("10", &preset);
    EXPECT_EQ(preset.amount, "14.95");
    EnterCompany(U("甲公司"));
    Pay("4.95", &preset);
    EXPECT_EQ(preset.amount, "4.95");
    EnterCompany(U("乙公司"));
    WithJournal([](Tf_jz_edit& d) {
        EXPECT_EQ(d.edt_amount->text(), "34.95");
        QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    });
}

TEST_F(BillMoney, APaymentOnABillNeverSavedIsNotThrownAwayUnasked)
{
    const struct
    {
        const char* type;
        const char* question;
    } cases[] = {
        { "out", "本单已记录收款 100.00 元，单据尚未保存，确定放弃吗？" },
        { "in", "本单已记录付款 100.00 元，单据尚未保存，确定放弃吗？" },
    };
    api.reply("Xbill.debt", Ok(Json { { "debt", 0 } }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        session->questions.clear();
        Open(c.type);
        ed->ApplyGoodsToRow(Goods(1, "A", "甲", 100, 100), 1);
        ChooseCompany("甲公司");
        // The money button presets what is still to pay: the whole bill, then the rest, never below 0.
        JournalPreset preset;
        Pay("30", &preset);
        EXPECT_EQ(preset.amount, "100.00");
        Pay("70", &preset);
        EXPECT_EQ(preset.amount, "70.00");
        WithJournal([&](Tf_jz_edit& d) {
            EXPECT_EQ(d.edt_amount->text(), "") << "nothing left to pay";
            QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
        });
        // Another company does not make the payments go away.
        ChooseCompany("乙公司");

        // Closing through the title bar asks; "no" keeps the bill.
        session->answer = false;
        ed->close();
        EXPECT_EQ(session->questions, QStringList { U(c.question) });
        EXPECT_TRUE(ed->isVisible());
        EXPECT_EQ(ed->Lines().size(), 1u);
        session->answer = true;
        ed->close();
        EXPECT_FALSE(ed->isVisible());
    }

    // Saved, the payment belongs to a bill: nothing to ask, neither for the next bill.
    session->questions.clear();
    Open("out");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲", 100, 100), 1);
    ChooseCompany("甲公司");
    Pay("30");
    Click("btn_save_top");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("保存成功")) && ed->Lines().empty(); }));
    ed->close();
    EXPECT_FALSE(ed->isVisible());
    EXPECT_TRUE(session->questions.isEmpty());
}

TEST_F(BillMoney, AMemberWithoutTheJournalRightIsRefusedByTheDialog)
{
    StartSession({ "0" }, { "xs:add", "xs:view" });
    Open("out");
    ed->ApplyGoodsToRow(Goods(1, "A", "甲", 100, 100), 1);
    WithJournal([&](Tf_jz_edit& d) {
        d.edt_amount->setText("50");
        QTest::mouseClick(d.btn_save, Qt::LeftButton);
        EXPECT_EQ(session->messages, QStringList { U("无权限操作，请联系账本管理员") });
        QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    });
    EXPECT_EQ(api.count("Xjz.save"), 0u);
    EXPECT_DOUBLE_EQ(ed->Paid(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Line grid faults

TEST_F(BillMoney, KeysTypedRightAfterClickingFromAHeaderBoxIntoACellAllLand)
{
    const struct
    {
        const char* box;
        int row; // 1: the cell the cursor is on already; else another row's cell
    } cases[] = { { "edt_company", 1 }, { "edt_company", 3 }, { "edt_remark", 1 }, { "edt_billno", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " row " + std::to_string(c.row));
        Open();
        Activate();
        QLineEdit* box = ed->get(c.box);
        box->setFocus();
        QTest::keyClicks(box, "x");
        const QRect cell = grid()->visualRect(grid()->model()->index(c.row - 1, ColCode));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        // Typed at once, each key to whatever has the focus, as a keyboard does. Sent straight to that widget:
        // through the window, events are handled between keys, and a lookup's loading window then shown is
        // made the active window by the offscreen platform (a real window system leaves it inactive), which
        // would take the keys away for a reason that is not the editor's.
        for (const char ch : std::string("WJ0003"))
            QTest::keyClick(QApplication::focusWidget(), ch);
        ASSERT_TRUE(grid()->cellEditor());
        EXPECT_EQ(grid()->cellEditor()->text(), "WJ0003");
        EXPECT_EQ(ed->CurrentRow(), c.row);
        ASSERT_GE(ed->Lines().size(), size_t(c.row));
        EXPECT_EQ(LineText(ed->Lines()[c.row - 1], "code"), "WJ0003");
    }
}

TEST_F(BillMoney, AKeyOnAReadOnlyCellNeverMovesTheCursor)
{
    Open();
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    ed->ApplyGoodsToRow(Goods(2, "B", "乙"), 2);
    for (const int id : { ColSeq, ColAmount }) {
        grid()->setCurrentCell(0, id);
        grid()->setFocus();
        QTest::keyClicks(grid(), "2"); // row 2 starts with it: no jumping there
        EXPECT_EQ(ed->CurrentRow(), 1) << id;
        EXPECT_EQ(ed->CurrentColumnId(), id);
    }
}

TEST_F(BillMoney, DestroyingTheEditorWhileACellIsEditedWritesNothingBack)
{
    Open();
    Activate();
    ed->ApplyGoodsToRow(Goods(1, "A", "甲"), 1);
    ed->GoToCell(ColQty, 1);
    QTest::keyClicks(nullptr, "7");
    ASSERT_TRUE(grid()->cellEditor() && grid()->cellEditor()->hasFocus());
    // The grid outlives the editor's own state by a moment: whatever it reports then lands in freed lines.
    int reported = 0;
    QObject::connect(grid(), &TBillGridView::cellEditingDone, [&reported] { ++reported; });
    QObject::connect(grid(), &TBillGridView::cellTextEdited, [&reported] { ++reported; });
    ed.reset();
    EXPECT_EQ(reported, 0);
}

} // namespace
