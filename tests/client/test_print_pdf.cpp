// Printing: a bill printed into a PDF file (A4, no margins) page by page with its number and the amount in
// capitals; the preview's print button through the print dialog, on printers with and without an
// unprintable margin (positions and the page footer measured in the PDF); the system's print dialog, which
// offers no page selection; the refusal when there is nothing to print to, and an error while drawing, both
// reported with the printing message.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>

#include "app/msgbox.h"
#include "core/moneycap.h"
#include "support/testdirs.h"
#include "templates/template_preview_form.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"
#include "test_print_fixture.h"

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class PrintPdf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { qv::SetMessageHook(nullptr); }

    QStringList messages;
    qvt::TempDir dir;
};

TEST_F(PrintPdf, ABillPrintsIntoAPdfFileWithItsNumberAndTheAmountInCapitals)
{
    const qv::Json data = printtest::LongBill(50, QStringLiteral("XS20240601-0042"));
    double total = 0;
    for (const auto& r : data["sub"])
        total += std::stod(r["金额"].get<std::string>());
    TTemplate t = printtest::BaseTemplate("out");
    ASSERT_TRUE(t.SetData(qv::DumpJson(data)));
    ASSERT_EQ(qv::CalcPageCount(t), 3);

    const QString pdf = QStringLiteral(QV_BINARY_DIR "/print_bill_printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printtest::ToPdf(printer, pdf);
    EXPECT_EQ(qv::PrintTemplate(t, printer), QString());

    EXPECT_EQ(printtest::PdfPages(pdf), 3);
    const QString text = printtest::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_TRUE(text.contains(QStringLiteral("XS20240601-0042")));
    const QString capitals = QString::fromStdString(qv::MoneyToChineseUpperD(total));
    EXPECT_TRUE(text.contains(U("合计(大写):") + capitals)) << capitals.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("XS20240601-0042")), 3) << "the header on every page";
    EXPECT_TRUE(text.contains(U("第3页，共3页")));
}

TEST_F(PrintPdf, ThePreviewPrintsThroughThePrintDialog)
{
    printtest::FakePrinters printers;
    TTemplate t = printtest::BaseTemplate("sr");
    ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(25))));
    TFormPreview preview(nullptr, t);
    const QString pdf = dir.file("preview.pdf");

    preview.BtnPrint->click(); // cancelled
    EXPECT_EQ(printers.dialogs, 1);
    EXPECT_FALSE(QFile::exists(pdf));

    // The dialog's printer arrives prepared for the template's paper.
    QSizeF paper;
    printers.dialog = [&](QPrinter& p) {
        paper = p.pageLayout().pageSize().size(QPageSize::Millimeter);
        printtest::ToPdf(p, pdf);
        return true;
    };
    preview.BtnPrint->click();
    EXPECT_EQ(paper, QSizeF(210, 297));
    EXPECT_EQ(printtest::PdfPages(pdf), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(PrintPdf, NothingToPrintToAndFailedPagesAreReportedWithThePrintingMessage)
{
    printtest::FakePrinters printers; // no printer installed
    TTemplate t = printtest::BaseTemplate("in");
    ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(3))));
    const QString tail = QStringLiteral("\r\n") + U("请确保系统已安装打印机并设置为默认。");

    QPrinter native(QPrinter::HighResolution);
    native.setOutputFormat(QPrinter::NativeFormat);
    EXPECT_EQ(qv::PrintTemplate(t, native), U("打印启动失败: 系统未检测到可用打印机。") + tail);
    QPrinter nowhere(QPrinter::HighResolution);
    nowhere.setOutputFormat(QPrinter::PdfFormat);
    EXPECT_EQ(qv::PrintTemplate(t, nowhere), U("打印启动失败: 系统未检测到可用打印机。") + tail)
        << "a PDF printer without a file is nothing to print to";

    // A PDF file counts as a printer.
    QPrinter file(QPrinter::HighResolution);
    printtest::ToPdf(file, dir.file("nop.pdf"));
    EXPECT_EQ(qv::PrintTemplate(t, file), QString());
    EXPECT_EQ(printtest::PdfPages(dir.file("nop.pdf")), 1);

    // A value without text ends the job: the message names the cause, the file is closed and readable.
    TTemplate bad = printtest::BaseTemplate("in");
    qv::Json data = printtest::LongBill(3);
    data["main"]["单据编号"] = qv::Json::object();
    ASSERT_TRUE(bad.SetData(qv::DumpJson(data)));
    QPrinter broken(QPrinter::HighResolution);
    printtest::ToPdf(broken, dir.file("bad.pdf"));
    const QString err = qv::PrintTemplate(bad, broken);
    EXPECT_TRUE(err.startsWith(U("打印启动失败: "))) << err.toStdString();
    EXPECT_TRUE(err.endsWith(tail));
    EXPECT_GT(err.size(), U("打印启动失败: ").size() + tail.size());
    EXPECT_EQ(printtest::PdfPages(dir.file("bad.pdf")), 1);

    // From the preview the message reaches a message box.
    printers.dialog = [](QPrinter& p) {
        p.setOutputFormat(QPrinter::NativeFormat);
        return true;
    };
    TFormPreview preview(nullptr, t);
    preview.BtnPrint->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("打印启动失败: 系统未检测到可用打印机。") + tail);
}

// The preview's print button on a printer that declares an unprintable margin (as a driver does for the
// edges its paper path cannot reach) and on one that declares none. Neither is given zero margins by the
// test: the dialog leaves Qt's own default margins, as the real dialog does.
TEST_F(PrintPdf, ThePrintButtonPrintsFromThePrintableAreasCornerWithTheFooterInsideIt)
{
    struct Printer
    {
        const char* name;
        QMarginsF minimum; // mm: left, top, right, bottom
    };
    const Printer printers[] = { { "none", QMarginsF(0, 0, 0, 0) }, { "driver", QMarginsF(6.35, 4.5, 7, 12.7) } };
    for (const Printer& pr : printers) {
        SCOPED_TRACE(pr.name);
        TTemplate t = printtest::BaseTemplate("out");
        ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(50))));
        ASSERT_EQ(qv::CalcPageCount(t), 3);
        t.PageMarginLeftMM = 4;
        t.PageMarginTopMM = 3;
        t.PrintOffsetXMM = 2;
        t.PrintOffsetYMM = -1;
        struct Mark
        {
            const char* text;
            int x, y;
        };
        const Mark marks[] = { { "QVMARKA", 30, 40 }, { "QVMARKB", 140, 270 } };
        for (const Mark& m : marks) {
            auto item = std::make_unique<TTextItem>();
            item->XMM = m.x;
            item->YMM = m.y;
            item->WMM = 50;
            item->HMM = 8;
            item->FontSize = 10;
            item->Text = QString::fromLatin1(m.text);
            t.Items.push_back(std::move(item));
        }

        printtest::FakePrinters fake;
        const QString pdf = dir.file(QStringLiteral("printable_%1.pdf").arg(QLatin1String(pr.name)));
        fake.dialog = [&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            QPageLayout layout = p.pageLayout();
            layout.setUnits(QPageLayout::Millimeter);
            layout.setMinimumMargins(pr.minimum);
            return p.setPageLayout(layout);
        };
        TFormPreview preview(nullptr, t);
        preview.BtnPrint->click();
        ASSERT_EQ(fake.dialogs, 1);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ASSERT_EQ(printtest::PdfPages(pdf), 3);

        QSizeF paper;
        const std::vector<printtest::PdfWord> words = printtest::PdfWords(pdf, &paper);
        EXPECT_NEAR(paper.width(), 210, 0.1);
        EXPECT_NEAR(paper.height(), 297, 0.1);
        const double px = 25.4 / 300; // one printer pixel: left-aligned text starts 2 of them inside its box
        for (const Mark& m : marks) {
            auto w = std::find_if(words.begin(), words.end(),
                [&](const printtest::PdfWord& w) { return w.page == 1 && w.text == QLatin1String(m.text); });
            ASSERT_NE(w, words.end()) << m.text;
            EXPECT_NEAR(w->xMin, pr.minimum.left() + t.PageMarginLeftMM + t.PrintOffsetXMM + m.x + 2 * px, 0.3)
                << m.text;
            EXPECT_NEAR((w->yMin + w->yMax) / 2, pr.minimum.top() + t.PageMarginTopMM + t.PrintOffsetYMM + m.y + 4, 0.3)
                << m.text << " is centred in its box";
        }
        // The footer on every page, inside what the printer prints.
        const double right = 210 - pr.minimum.right(), bottom = 297 - pr.minimum.bottom();
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const QString footer = U("第%1页，共3页").arg(page);
            QString line;
            double xMax = 0, yMax = 0;
            for (const printtest::PdfWord& w : words) {
                if (w.page != page || w.yMin < bottom - 12)
                    continue;
                line += w.text;
                xMax = std::max(xMax, w.xMax);
                yMax = std::max(yMax, w.yMax);
            }
            EXPECT_TRUE(line.contains(footer)) << line.toStdString();
            EXPECT_LE(xMax, right - 2 + 0.3);
            EXPECT_GE(xMax, right - 2 - 0.3) << "right-aligned 2 mm inside the printable area";
            EXPECT_LE(yMax, bottom - 1 + 0.3);
        }
    }
}

// Every page of a bill prints. The print dialog the preview's 打印 button opens offers no way to pick pages
// (a range, odd or even pages) for any printer it lists nor for a file; a range set on the dialog's controls
// all the same is not printed either: the file gets every page.
TEST_F(PrintPdf, ThePrintDialogOffersNoPageSelectionAndEveryPagePrints)
{
    TTemplate t = printtest::BaseTemplate("out");
    ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(50))));
    ASSERT_EQ(qv::CalcPageCount(t), 3);
    TFormPreview preview(nullptr, t);
    const QString pdf = dir.file("every.pdf");

    int entries = 0;
    QSet<QString> controls;
    QStringList offered;
    printtest::PrintDialogWatch watch([&](QPrintDialog* dlg) {
        auto* printers = dlg->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        for (int i = 0; i < printers->count(); ++i) {
            if (printers->itemText(i).isEmpty())
                continue; // the separator before the file entries
            printers->setCurrentIndex(i);
            ++entries;
            for (QWidget* w : dlg->findChildren<QWidget*>()) {
                if (!qv::IsPageSelectionControl(w->objectName()))
                    continue;
                controls.insert(w->objectName());
                if (w->isVisibleTo(dlg))
                    offered << printers->itemText(i) + ": " + w->objectName();
            }
        }
        // To a file, with pages 2 to 2 chosen on the hidden controls.
        printers->setCurrentIndex(printers->count() - 1);
        if (auto* range = dlg->findChild<QRadioButton*>("printRange"))
            range->setChecked(true);
        for (const char* name : { "from", "to" })
            if (auto* box = dlg->findChild<QSpinBox*>(name))
                box->setValue(2);
        if (auto* file = dlg->findChild<QLineEdit*>("filename"))
            file->setText(pdf);
        dlg->accept();
    });
    preview.BtnPrint->click();
    EXPECT_GE(entries, 1);
    // The dialog's page controls are known by their names: a range of pages, a list of pages, odd or even.
    for (const char* name : { "gbPrintRange", "printRange", "from", "to", "pagesRadioButton", "pagesLineEdit",
             "pageSetCombo", "pageSetLabel" })
        EXPECT_TRUE(controls.contains(name)) << name;
    EXPECT_EQ(offered, QStringList());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(printtest::PdfPages(pdf), 3);
}

TEST(PrintScale, APrinterWithoutResolutionPrintsAt300Dpi)
{
    EXPECT_DOUBLE_EQ(qv::PrinterScale(600), 23.62204724409449);
    EXPECT_DOUBLE_EQ(qv::PrinterScale(0), 11.811023622047244);
    EXPECT_DOUBLE_EQ(qv::PrinterScale(-1), 11.811023622047244);
}

} // namespace
