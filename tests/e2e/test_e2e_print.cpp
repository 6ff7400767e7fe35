// Printing from the bill editor against the real server: save and print fetches the base template, the
// preview renders the saved bill and prints it into a PDF file, then a new bill starts; a template designed
// by the administrator is stored and used, and resetting brings the base template back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "client/test_bill_fake.h"
#include "client/test_print_fixture.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "core/moneycap.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "modules/common/billcolumns.h"
#include "support/testserver.h"
#include "templates/template_interface.h"

using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each test gets a fresh server with the administrator boss, one goods A001 in boss's ledger, a
// bill session pointed at the server and boss's token in sysmain(). Every preview is printed into
// printN.pdf under a temporary folder.
class E2EPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.createAdmin("boss", "secret123");
        server.exec("UPDATE users SET nickname = '老板' WHERE username = 'boss'");
        // The goods row needs boss's ledger id so that the goods belong to the ledger the editor
        // works in.
        const std::string l = std::to_string(server.ledgerOf("boss"));
        server.exec("INSERT INTO goods (ledger_id, code, name, spec, unit, cost_price, sale_price, created_at, "
                    "updated_at) VALUES ("
            + l + ", 'A001', '六角螺栓', 'M6', '盒', 18.5, 26.8, 0, 0)");
        qvt::ApiClient client(server.url());
        const std::string token = client.login("boss", "secret123");
        ASSERT_FALSE(token.empty());
        session = std::make_unique<billtest::Session>(QString::fromStdString(server.url()));
        // The editor's requests go out with this token, so it must be set before Open creates the
        // editor.
        sysmain()->Token = QString::fromStdString(token);
    }
    void TearDown() override
    {
        // Objects are destroyed in the reverse order of their creation, so the editor is gone
        // before the session it was created under.
        ed.reset();
        session.reset();
        // Clears the designer hook set by the second test, so a later test does not run it.
        TTemplateManager::SetDesigner(nullptr);
    }

    // Activating the window lets the key events sent by Type reach it. The wait for a non-empty
    // bill number means the editor has finished its first exchange with the server before anything
    // is typed.
    void Open(const QString& type)
    {
        ed = std::make_unique<Tf_bill>();
        ed->SetBillType(type);
        ed->show();
        QApplication::setActiveWindow(ed.get());
        ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    }
    QLineEdit* Edit(const char* name) const { return ed->findChild<QLineEdit*>(name); }
    // The target is looked up again for each character because a keystroke sent to the grid can
    // open a cell editor, and the following keys must go into that editor.
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* target = ed->Grid()->cellEditor() ? static_cast<QWidget*>(ed->Grid()->cellEditor()) : ed->Grid();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
        }
    }
    // Clicks every item in the pop_set menu whose caption matches. A caption that matches no item
    // does nothing.
    void Choose(const char* caption)
    {
        TMyPopItems* items = ed->findChild<TMybtnPoP*>("pop_set")->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (items->Item(i)->Caption == U(caption))
                items->Item(i)->OnClick();
    }
    // A bill of `lines` lines of the one goods, 3, 4, 5 ... pieces each.
    void TypeBill(int lines)
    {
        Edit("edt_company")->setText(U("杭州明远五金"));
        for (int r = 1; r <= lines; ++r) {
            ed->GoToCell(qv::bill::ColCode, r);
            Type("A001");
            ed->GoToCell(qv::bill::ColName, r);
            Type(U("六角螺栓"));
            ed->GoToCell(qv::bill::ColQty, r);
            Type(QString::number(r + 2));
            ed->GoToCell(qv::bill::ColPrice, r);
            Type("26.8");
        }
    }
    // Waiting for PrintBusy to clear as well as for the PDF count means the checks that follow see
    // the editor after it has finished printing.
    bool WaitPrinted(int n)
    {
        return qvt::WaitFor([&] { return pdfs.printed >= n && !ed->PrintBusy(); });
    }
    QString Pdf(int n) const { return pdfs.file(n); }

    qvt::TestServer server;
    std::unique_ptr<billtest::Session> session;
    std::unique_ptr<Tf_bill> ed;
    qvt::TempDir dir;
    // Every preview that opens prints into the next PDF file and closes.
    printtest::PreviewsToPdf pdfs { [this](int n) { return dir.file(QStringLiteral("print%1.pdf").arg(n)); } };
};

TEST_F(E2EPrint, SaveAndPrintPrintsTheSavedBillThroughTheBaseTemplate)
{
    Open("out");
    TypeBill(30);
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_print1"), Qt::LeftButton);
    ASSERT_TRUE(WaitPrinted(1));
    // One print ran, and its entry is an empty string, meaning no error was reported.
    EXPECT_EQ(pdfs.errors, QStringList { QString() });

    const std::string number = server.queryValue("SELECT bill_no FROM bills");
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM bill_lines"), "30");
    const double total = std::stod(server.queryValue("SELECT total FROM bills"));
    // The quantities 3 to 32 sum to (3 + 32) × 30 / 2 = 525, so the total is 26.8 × 525 = 14070.
    EXPECT_DOUBLE_EQ(total, 26.8 * (3 + 32) * 30 / 2);

    // 30 lines at 23 lines a page need 2 pages.
    EXPECT_EQ(printtest::PdfPages(Pdf(1)), 2) << "23 lines a page";
    // Spaces are stripped so that the comparisons below do not depend on the spacing of the
    // extracted text.
    const QString text = printtest::PdfText(Pdf(1)).remove(QLatin1Char(' '));
    // The saved bill number occurs twice, matching the two pages.
    EXPECT_EQ(text.count(QString::fromStdString(number)), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(U("合计(大写):") + QString::fromStdString(qv::MoneyToChineseUpperD(total))));
    EXPECT_TRUE(text.contains(U("销售出库单")));
    EXPECT_TRUE(text.contains(U("客户：杭州明远五金")));
    EXPECT_TRUE(text.contains(U("制单人：小王"))) << "the maker the editor shows";

    // Then a new bill, numbered anew.
    ASSERT_TRUE(qvt::WaitFor([&] {
        return ed->Lines().empty() && !Edit("edt_billno")->text().isEmpty()
            && Edit("edt_billno")->text().toStdString() != number;
    }));
    // An empty uid means the next save creates a new bill rather than updating the printed one.
    EXPECT_TRUE(ed->BillUid().isEmpty());
    EXPECT_TRUE(Edit("edt_company")->text().isEmpty());
}

TEST_F(E2EPrint, ADesignedTemplateIsStoredUsedAndResetToTheBase)
{
    // The designer hook retitles the base template's 采购入库单 text item, serialises the template into
    // result and returns true, as if the administrator had accepted the design.
    TTemplateManager::SetDesigner([](TTemplate& t, QString& result, QWidget*) {
        for (auto& item : t.Items)
            if (item->ItemType() == itText && static_cast<TTextItem&>(*item).Text == U("采购入库单"))
                static_cast<TTextItem&>(*item).Text = U("明远五金 进货单");
        result = QString::fromStdString(t.ToText());
        return true;
    });
    Open("in");
    TypeBill(2);
    Choose("自定义打印模板");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("采购入库单 打印模板已保存")); }));
    // The designed template is stored under the bill type passed to Open.
    EXPECT_EQ(server.queryValue("SELECT tpl_key FROM print_templates"), "in");

    Choose("打印预览");
    ASSERT_TRUE(WaitPrinted(1));
    EXPECT_TRUE(printtest::PdfText(Pdf(1)).contains(U("明远五金 进货单")));
    // Unlike save and print, a preview leaves the bill in the editor.
    EXPECT_EQ(ed->Lines().size(), 2u) << "a preview keeps the bill";

    Choose("恢复默认模板");
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("采购入库单 打印模板已恢复为基础模板")); }));
    // Resetting deletes the stored row, so the next preview falls back to the base template.
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM print_templates"), "0");
    Choose("打印预览");
    ASSERT_TRUE(WaitPrinted(2));
    const QString text = printtest::PdfText(Pdf(2));
    EXPECT_FALSE(text.contains(U("明远五金 进货单")));
    EXPECT_TRUE(text.contains(U("采购入库单")));
    // A purchase bill labels the company as 供应商, where the sales bill in the first test shows 客户.
    EXPECT_TRUE(text.contains(U("供应商：杭州明远五金")));
}

} // namespace
