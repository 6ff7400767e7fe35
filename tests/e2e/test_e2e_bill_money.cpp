// The bill editor's previous debt and payment against the real server, for each bill type: a company with
// earlier bills and a payment, a new bill, Enter in the company box, a payment through the money button, the
// bottom line, then save and print into a PDF whose text carries the three amounts; the next bill of that
// company starts from the debt the slip printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "client/test_bill_fake.h"
#include "client/test_print_fixture.h"
#include "controls/myspbutton.h"
#include "core/billtypes.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "modules/finance/u_jzedit.h"
#include "support/testserver.h"

using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class E2EBillMoney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss", "secret123");
        const std::string l = std::to_string(server.ledgerOf("boss"));
        server.exec("INSERT INTO goods (ledger_id, code, name, spec, unit, cost_price, sale_price, created_at, "
                    "updated_at) VALUES ("
            + l + ", 'A001', '六角螺栓', 'M6', '盒', 20, 30, 0, 0)");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss", "secret123");
        ASSERT_FALSE(token.empty());
        session = std::make_unique<billtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
    }
    void TearDown() override
    {
        ed.reset();
        session.reset();
    }

    // An earlier bill of one line, saved as another client would.
    void EarlierBill(const std::string& type, const std::string& company, double amount)
    {
        const Json line = { { "goods_id", 0 }, { "code", "G1" }, { "name", "螺丝" }, { "unit", "个" },
            { "price", amount }, { "qty", 1 }, { "amount", amount } };
        std::vector<std::string> p = { "bill_uid=", "type=" + type, "bill_no=", "bill_date=2024-05-01",
            "company_name=" + company, "receiver=", "tel=", "address=", "salesman=", "remark=" };
        for (int i = 1; i <= 5; ++i)
            p.push_back("ext" + std::to_string(i) + "=");
        p.push_back("items=" + qv::DumpJson(Json::array({ line })));
        const qvt::ApiClient::Result r = client->call("Xbill.save", p, token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }
    // A journal entry of the bill type's own direction and category, as the journal page records it.
    void EarlierPayment(const qv::BillTypeInfo& t, const std::string& company, const std::string& amount)
    {
        const qvt::ApiClient::Result r = client->call("Xjz.save",
            { "id=0", "biz_date=2024-05-02", "io=" + std::to_string(t.journalIo),
                std::string("category=") + t.journalCategory, "amount=" + amount, "pay_method=cash",
                "company_name=" + company, "remark=" },
            token);
        ASSERT_EQ(r.ret(), "200") << r.text;
    }

    QLineEdit* Edit(const char* name) const { return ed->findChild<QLineEdit*>(name); }
    QString Summary() const { return ed->findChild<QLabel*>("lab_summary")->text(); }
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* target = ed->Grid()->cellEditor() ? static_cast<QWidget*>(ed->Grid()->cellEditor()) : ed->Grid();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
        }
    }
    // Enter in the company box, waiting for the debt the server gives.
    bool EnterCompany(const QString& name, double debt)
    {
        Edit("edt_company")->setText(name);
        QTest::keyClick(Edit("edt_company"), Qt::Key_Return);
        return qvt::WaitFor([&] { return ed->Debt() == debt; });
    }
    // The money button, and in its journal dialog `amount` saved.
    void Pay(const QString& amount)
    {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<Tf_jz_edit*>(QApplication::activeModalWidget())) {
                poll.stop();
                d->edt_amount->setText(amount);
                QTest::mouseClick(d->btn_save, Qt::LeftButton);
            }
        });
        poll.start();
        QTest::mouseClick(ed->findChild<TMyspButton*>("btn_money"), Qt::LeftButton);
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<billtest::Session> session;
    std::unique_ptr<Tf_bill> ed;
    qvt::TempDir dir;
    // Every preview that opens prints into the next PDF file and closes.
    printtest::PreviewsToPdf pdfs { [this](int n) { return dir.file(QStringLiteral("print%1.pdf").arg(n)); } };
};

TEST_F(E2EBillMoney, DebtAndPaymentReachTheBottomLineAndThePrintedSlip)
{
    const struct
    {
        const char* type;
        const char* company;
        const char* forward; // the type the earlier bills are of: 685.00 owed, less a payment of 100.00
        const char* debt; // as the bill shows it: on a return the company's debt counts against the bill
        const char* total; // ten of A001 at the type's price
        const char* paid;
        const char* accumulated;
    } cases[] = {
        { "out", "杭州明远五金", "out", "585.00", "300.00", "100.00", "785.00" },
        { "in", "宁波恒丰贸易", "in", "585.00", "200.00", "80.00", "705.00" },
        { "sr", "温州永盛机电", "out", "-585.00", "300.00", "50.00", "-335.00" },
        { "pr", "台州联兴建材", "in", "-585.00", "200.00", "20.50", "-405.50" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto& t = qv::BillTypeOrDefault(c.type);
        const auto& forward = qv::BillTypeOrDefault(c.forward);
        EarlierBill(c.forward, c.company, 385);
        EarlierBill(c.forward, c.company, 300);
        EarlierPayment(forward, c.company, "100.00");

        ed = std::make_unique<Tf_bill>();
        ed->SetBillType(c.type);
        ed->show();
        QApplication::setActiveWindow(ed.get());
        ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
        ASSERT_TRUE(EnterCompany(U(c.company), QString(c.debt).toDouble()));

        ed->GoToCell(qv::bill::ColCode, 1);
        Type("A001");
        QTest::keyClick(ed->Grid()->cellEditor(), Qt::Key_Return);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->CurrentRow() == 2; }));
        ed->GoToCell(qv::bill::ColQty, 1);
        Type("10");

        Pay(c.paid);
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->Paid() == QString(c.paid).toDouble(); }));
        EXPECT_EQ(server.queryValue("SELECT remark FROM journal ORDER BY id DESC LIMIT 1"),
            std::string(t.title) + " " + Edit("edt_billno")->text().toStdString());
        const QString caption = U(t.paidCaption);
        EXPECT_EQ(Summary(),
            U("本单合计 ") + c.total + U("    历史欠款 ") + c.debt + "    " + caption + " " + c.paid
                + U("    累计欠款 ") + c.accumulated);

        // Saved and printed: the slip carries the three amounts.
        const int before = pdfs.printed;
        QTest::mouseClick(ed->findChild<TMyspButton*>("btn_print1"), Qt::LeftButton);
        ASSERT_TRUE(qvt::WaitFor([&] { return pdfs.printed > before && !ed->PrintBusy(); }));
        EXPECT_EQ(pdfs.errors.value(before), QString());
        const QString text = printtest::PdfText(pdfs.file(pdfs.printed)).remove(QLatin1Char(' '));
        EXPECT_TRUE(text.contains(U("历史欠款：") + c.debt)) << text.toStdString();
        EXPECT_TRUE(text.contains(caption + U("：") + c.paid)) << text.toStdString();
        EXPECT_TRUE(text.contains(U("累计欠款：") + c.accumulated)) << text.toStdString();

        // The next bill of the company starts from what the slip said it owes.
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().empty() && ed->BillUid().isEmpty(); }));
        EXPECT_DOUBLE_EQ(ed->Paid(), 0);
        EXPECT_TRUE(EnterCompany(U(c.company), QString(c.accumulated).toDouble())) << ed->Debt();
        ed.reset();
    }
}

} // namespace
