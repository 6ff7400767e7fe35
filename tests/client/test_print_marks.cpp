// What printing puts on paper, measured on the pages of the PDF file as a viewer draws them (pdftoppm):
// a table's grid lines are the same on every page of a job, and a barcode is as wide as its item on
// printers of every resolution, and still scans.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "support/testdirs.h"
#include "templates/template_barcode.h"
#include "templates/template_preview_form.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"
#include "test_print_fixture.h"

namespace {

constexpr double kRasterDpi = 300;

// Page `page` (from 1) of a PDF as the viewer draws it, in grey at kRasterDpi; null when it cannot be drawn.
QImage RasterPage(const QString& pdf, int page, const QString& prefix)
{
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
        { "-gray", "-r", QString::number(kRasterDpi), "-f", QString::number(page), "-l", QString::number(page),
            "-singlefile", pdf, prefix });
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    return QImage(prefix + ".pgm").convertToFormat(QImage::Format_Grayscale8);
}

int Px(double mm)
{
    return int(std::lround(mm * kRasterDpi / 25.4));
}

// The printer set-up a user gets: Qt's default page layout (its default margins), writing a PDF file.
void UserPrinter(QPrinter& printer, const QString& pdf, int dpi)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(dpi);
}

// The top-left corner of the page's content in the raster: the printable area's corner of the user's
// printer.
QPointF OriginMM(const QString& pdf)
{
    QPrinter printer(QPrinter::HighResolution);
    UserPrinter(printer, pdf, 300);
    qv::UsePrintableArea(printer);
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Millimeter);
    return paint.topLeft();
}

// The preview's 打印 button, and in the system's print dialog the file chosen as the printer.
bool PrintThroughTheDialog(TTemplate& t, const QString& pdf)
{
    TFormPreview preview(nullptr, t);
    bool printed = false;
    printtest::PrintDialogWatch watch([&](QPrintDialog* dlg) {
        auto* printers = dlg->findChild<QComboBox*>("printers");
        auto* file = dlg->findChild<QLineEdit*>("filename");
        if (!printers || !file) {
            dlg->reject();
            return;
        }
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(pdf);
        printed = true;
        dlg->accept();
    });
    preview.BtnPrint->click();
    return printed && QFile::exists(pdf);
}

class PrintMarks : public ::testing::Test
{
protected:
    qvt::TempDir dir;
};

// A bill of three pages: every page's grid lines are drawn alike, as dark and as wide.
TEST_F(PrintMarks, GridLinesAreTheSameOnEveryPage)
{
    TTemplate t = printtest::BaseTemplate("out");
    ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(50))));
    ASSERT_EQ(qv::CalcPageCount(t), 3);
    const TTableItem* table = nullptr;
    for (const auto& item : t.Items)
        if (!table && item->ItemType() == itTable)
            table = static_cast<const TTableItem*>(item.get());
    ASSERT_NE(table, nullptr);
    const double left = t.PageMarginLeftMM + t.PrintOffsetXMM + table->XMM;
    const double top = t.PageMarginTopMM + t.PrintOffsetYMM + table->YMM;
    const double rowMM = double(table->HMM) / table->Rows;

    for (int dpi : { 0, 300, 600 }) {
        SCOPED_TRACE(dpi);
        const QString pdf = dir.file(QStringLiteral("grid%1.pdf").arg(dpi));
        if (dpi == 0) {
            ASSERT_TRUE(PrintThroughTheDialog(t, pdf));
        } else {
            QPrinter printer(QPrinter::HighResolution);
            UserPrinter(printer, pdf, dpi);
            ASSERT_EQ(qv::PrintTemplate(t, printer), QString());
        }
        ASSERT_EQ(printtest::PdfPages(pdf), 3);
        const QPointF o = OriginMM(pdf);

        // The table's top line and its left line: the darkest pixel across each, and how many are dark.
        struct Line
        {
            int darkest = 255;
            int width = 0;
        };
        std::vector<std::pair<Line, Line>> pages;
        for (int page = 1; page <= 3; ++page) {
            const QImage img = RasterPage(pdf, page, dir.file(QStringLiteral("grid%1_%2").arg(dpi).arg(page)));
            ASSERT_FALSE(img.isNull());
            auto across = [&](bool horizontal) {
                Line line;
                const int at = horizontal ? Px(o.y() + top) : Px(o.x() + left);
                for (int d = -8; d <= 8; ++d) {
                    // Along a stretch of the line away from its ends and from the cells' text.
                    int darkest = 255;
                    for (int k = 0; k < 20; ++k) {
                        const int x = horizontal ? Px(o.x() + left + table->WMM / 2.0) + k : at + d;
                        const int y = horizontal ? at + d : Px(o.y() + top + rowMM / 2) - 10 + k;
                        darkest = std::min<int>(darkest, qGray(img.pixel(x, y)));
                    }
                    line.darkest = std::min(line.darkest, darkest);
                    line.width += darkest < 200 ? 1 : 0;
                }
                return line;
            };
            pages.emplace_back(across(true), across(false));
        }
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page + 1);
            EXPECT_LT(pages[page].first.darkest, 200) << "a line a viewer shows";
            EXPECT_EQ(pages[page].first.darkest, pages[0].first.darkest);
            EXPECT_EQ(pages[page].first.width, pages[0].first.width);
            EXPECT_EQ(pages[page].second.darkest, pages[0].second.darkest);
            EXPECT_EQ(pages[page].second.width, pages[0].second.width);
        }
    }
}

// Linear codes span their item's width and a QR code its side, on printers of 300 to 1200 dpi alike.
TEST_F(PrintMarks, BarcodesAreAsWideAsTheirItemOnEveryPrinterAndScan)
{
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    struct Case
    {
        int type;
        const char* content;
        int wmm, hmm;
    };
    const Case cases[] = {
        { bcCode128, "XS20240601-0007", 60, 15 },
        { bcCode39, "QV-88", 45, 15 },
        { bcQR, "XS20240601-0007 杭州明远五金", 30, 30 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        qv::BarcodeSymbol sym;
        ASSERT_TRUE(qv::EncodeBarcode(c.type, QString::fromUtf8(c.content), sym));
        double first = sym.width, last = 0;
        for (const QRectF& r : sym.bars) {
            first = std::min(first, r.left());
            last = std::max(last, r.right());
        }
        const double side = c.type == bcQR ? std::min(c.wmm, c.hmm) : c.wmm;
        const double expected = (last - first) * side / sym.width; // the dark part, quiet zones aside

        for (int dpi : { 300, 600, 1200 }) {
            SCOPED_TRACE(dpi);
            TTemplate t;
            auto bc = std::make_unique<TBarcodeItem>();
            bc->XMM = 20;
            bc->YMM = 20;
            bc->WMM = c.wmm;
            bc->HMM = c.hmm;
            bc->BarcodeType = c.type;
            bc->Content = QString::fromUtf8(c.content);
            bc->ShowText = false;
            t.Items.push_back(std::move(bc));
            const QString pdf = dir.file(QStringLiteral("bc%1.pdf").arg(++n));
            QPrinter printer(QPrinter::HighResolution);
            UserPrinter(printer, pdf, dpi);
            ASSERT_EQ(qv::PrintTemplate(t, printer), QString());
            const QString raster = dir.file(QStringLiteral("bc%1").arg(n));
            const QImage img = RasterPage(pdf, 1, raster);
            ASSERT_FALSE(img.isNull());

            const QPointF o = OriginMM(pdf);
            int left = img.width(), right = -1;
            for (int y = Px(o.y() + 20); y < Px(o.y() + 20 + c.hmm); ++y)
                for (int x = Px(o.x() + 10); x < Px(o.x() + 30 + c.wmm); ++x)
                    if (qGray(img.pixel(x, y)) < 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, left);
            const double widthMM = (right - left + 1) * 25.4 / kRasterDpi;
            EXPECT_NEAR(widthMM, expected, 0.25);
            if (!zbarimg.isEmpty()) {
                QProcess scan;
                scan.start(zbarimg, { "--quiet", "--raw", raster + ".pgm" });
                ASSERT_TRUE(scan.waitForFinished(30000));
                EXPECT_EQ(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), QString::fromUtf8(c.content));
            }
        }
    }
}

} // namespace
