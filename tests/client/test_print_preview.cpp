// The print preview: a long bill as one sheet of all its pages at 144 dpi, painted on screen page by page from
// a bounded number of page pictures; the whole sheet saved as a picture or copied; page settings redrawing
// the pages; a page that cannot be drawn marked in red while the others are drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/msgbox.h"
#include "support/testdirs.h"
#include "templates/template_page_settings.h"
#include "templates/template_preview_form.h"
#include "templates/template_preview_sheet.h"
#include "test_print_fixture.h"

namespace {

// Grabs and page pictures may come in different formats; converting both lets QImage's == compare
// them pixel by pixel.
QImage Rgb(const QImage& img)
{
    return img.convertToFormat(QImage::Format_RGB32);
}

// A pixel counts as red when red is high and green and blue are both low, so anti-aliased black
// and grey never match.
bool IsRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

class PrintPreview : public ::testing::Test
{
protected:
    // The hook records every message and returns true, so nothing is shown and the tests can count
    // the texts.
    void SetUp() override
    {
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    // Removes the hook so that no later code calls into this fixture once it is destroyed.
    void TearDown() override { qv::SetMessageHook(nullptr); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions that
    // return void.
    TTemplate Bill(int lines, const char* type = "out")
    {
        TTemplate t = printtest::BaseTemplate(type);
        EXPECT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(lines))));
        return t;
    }

    QStringList messages;
    qvt::TempDir dir;
};

TEST_F(PrintPreview, ALongBillIsOneSheetPaintedPageByPageFromABoundedSetOfPictures)
{
    // 59 full pages hold 1357 lines, which leaves 22 lines and the summary row for page 60.
    TTemplate t = Bill(23 * 60 - 1); // 23 lines a page: 60 pages, the summary row on the last
    TFormPreview preview(nullptr, t);
    TPreviewSheet* sheet = preview.Sheet();
    ASSERT_EQ(preview.PageCount(), 60);
    // A4 at 144 dpi: 210 × 144 / 25.4 = 1190.6 rounds to 1191 and 297 × 144 / 25.4 = 1683.8 rounds
    // to 1684.
    EXPECT_EQ(sheet->PageSize(), QSize(1191, 1684));
    // Each page adds its height plus a 20-pixel gap, and one more gap ends the sheet: (1684 + 20)
    // × 60 + 20 = 102260. The width adds 40.
    EXPECT_EQ(sheet->SheetSize(), QSize(1191 + 40, (1684 + 20) * 60 + 20));
    EXPECT_EQ(sheet->size(), sheet->SheetSize());

    preview.show();
    auto* scroll = preview.findChild<QScrollArea*>("ScrollBox1");
    ASSERT_TRUE(scroll);
    // Every third page is scrolled into view and painted through grab(); the cached pictures must
    // stay at four or fewer throughout.
    for (int p = 0; p < 60; p += 3) {
        scroll->verticalScrollBar()->setValue(sheet->PageOrigin(p).y());
        QApplication::processEvents();
        preview.grab(); // paints what is in view
        EXPECT_LE(sheet->CachedPages(), 4) << "page " << p;
    }

    // What the screen shows of a page is that page's picture, frame included; the shadow lies in the gap.
    for (int p : { 0, 37, 59 }) {
        // The area of the sheet at the page's origin, at page size, must equal that page's picture
        // exactly.
        const QPoint o = sheet->PageOrigin(p);
        const QImage shown = Rgb(sheet->grab(QRect(o, sheet->PageSize())).toImage());
        const QImage page = Rgb(sheet->PagePicture(p));
        ASSERT_EQ(shown.size(), page.size());
        EXPECT_TRUE(shown == page) << "page " << p;
        // A one-pixel column just past the page's right edge, where the gap and its shadow lie.
        const QImage gap = Rgb(sheet->grab(QRect(o.x() + 1191, o.y(), 1, 1684)).toImage());
        EXPECT_EQ(gap.pixel(0, 100), qRgb(0x80, 0x80, 0x80));
        EXPECT_EQ(gap.pixel(0, 2), qRgb(0xAB, 0xAB, 0xAB)) << "the shadow starts 5 pixels down";
    }
    EXPECT_LE(sheet->CachedPages(), 4);
    // Scrolls to just above the last page and saves a screenshot for viewing; nothing is checked
    // on it.
    scroll->verticalScrollBar()->setValue(sheet->PageOrigin(59).y() - 300);
    QApplication::processEvents();
    preview.grab().save(QStringLiteral(QV_BINARY_DIR "/print_preview_window.png"));
}

TEST_F(PrintPreview, TheSheetIsSavedWholeAt144DpiInTheFormatOfItsName)
{
    TTemplate t = Bill(25);
    TFormPreview preview(nullptr, t);
    ASSERT_EQ(preview.PageCount(), 2);
    // 1231 = 1191 + 40, and 3428 = (1684 + 20) × 2 + 20.
    const QSize sheet(1231, 3428);
    ASSERT_EQ(preview.Sheet()->SheetSize(), sheet);

    const struct
    {
        const char* name;
        const char* written;
        const char* format;
    } cases[] = {
        { "sheet.png", "sheet.png", "png" },
        { "sheet.PNG", "sheet.PNG", "png" },
        { "sheet.bmp", "sheet.bmp", "bmp" },
        { "sheet.jpg", "sheet.jpg", "jpeg" },
        { "sheet.jpeg", "sheet.jpeg", "jpeg" },
        { "plain", "plain.png", "png" },
        { "odd.gif", "odd.gif.png", "png" },
    };
    // The extension is matched regardless of case. A name with no extension, or with one that is
    // not offered, gets ".png" appended.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(preview.SaveSheetImage(dir.file(c.name)).isEmpty());
        QImageReader reader(dir.file(c.written));
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage img = reader.read();
        ASSERT_EQ(img.size(), sheet);
        // The resolution and pixel checks run only on the PNG files.
        if (QByteArray(c.format) == "png") {
            // 144 dpi is about 5669 dots per metre; 1 is the tolerance.
            EXPECT_NEAR(img.dotsPerMeterX(), 144 / 0.0254, 1);
            const QImage p1 = Rgb(preview.Sheet()->PagePicture(1));
            // Page 1 is the second page; cut from the saved sheet at its origin, it must match its
            // own picture.
            EXPECT_TRUE(Rgb(img).copy(QRect(preview.Sheet()->PageOrigin(1), p1.size())) == p1);
            EXPECT_EQ(img.pixel(5, 5), qRgb(0xAB, 0xAB, 0xAB)) << "the gaps belong to the sheet";
            EXPECT_EQ(img.pixel(20, 20), qRgb(0, 0, 0)) << "each page framed";
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // The file dialog's filter decides for a name without a known extension.
    EXPECT_EQ(qv::SaveImagePath("a", 0), QStringLiteral("a.bmp"));
    // The second argument is the file dialog's filter index: 0 gives .bmp and 2 gives .jpg. A name
    // that already has a known extension keeps it.
    EXPECT_EQ(qv::SaveImagePath("a", 2), QStringLiteral("a.jpg"));
    EXPECT_EQ(qv::SaveImagePath("a.bmp", 2), QStringLiteral("a.bmp"));

    // A folder that does not exist: a message, not a silent failure.
    EXPECT_FALSE(preview.SaveSheetImage(dir.file("missing/sheet.png")).isEmpty());
    // The failed save is the only message up to this point; the earlier saves produced none.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("保存图片失败")));

    ASSERT_TRUE(preview.CopySheetImage().isEmpty());
    // The copy puts the whole sheet on the clipboard, not just the visible part.
    EXPECT_EQ(QApplication::clipboard()->image().size(), sheet);
}

TEST_F(PrintPreview, PageSettingsRedrawThePagesAndKeepTheCount)
{
    printtest::FakePrinters printers; // no printer: the settings still open
    TTemplate t = Bill(25);
    TFormPreview preview(nullptr, t);
    preview.show();
    bool answered = false;
    // Answers the modal settings dialog once it is open: a width of 100 mm, then OK.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TFormPageSettings*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        answered = true;
        dlg->findChild<QLineEdit*>("EdWidth")->setText("100");
        dlg->findChild<QPushButton*>("BtnOk")->click();
    });
    preview.BtnPageSetup->click();
    // Set only when the active modal widget really was the settings form.
    ASSERT_TRUE(answered);
    // The new width is written to t itself, the template the preview was built on.
    EXPECT_EQ(t.PageWidthMM, 100);
    // 100 × 144 / 25.4 = 566.9 rounds to 567 pixels. The height stays at A4's 1684.
    EXPECT_EQ(preview.Sheet()->PageSize(), QSize(567, 1684));
    // The sheet keeps its two-page height of 3428.
    EXPECT_EQ(preview.Sheet()->size(), QSize(567 + 40, 3428));
    EXPECT_EQ(preview.PageCount(), 2);
}

TEST_F(PrintPreview, APageThatCannotBeDrawnIsMarkedAndTheOthersAreDrawn)
{
    // Line 30 holds an object where a text belongs: only the second page reaches it.
    TTemplate t;
    auto table = std::make_unique<TTableItem>();
    table->XMM = 10;
    table->YMM = 20;
    table->WMM = 100;
    table->HMM = 150;
    // Forty data rows in this table give two pages, as asserted below.
    table->Rows = 26;
    table->Columns.resize(1);
    table->Columns[0].Title = table->Columns[0].FieldName = QStringLiteral("n");
    t.Items.push_back(std::move(table));
    qv::Json rows = qv::Json::array();
    for (int i = 0; i < 40; ++i)
        rows.push_back(qv::Json { { "n", i == 29 ? qv::Json::object() : qv::Json(std::to_string(i)) } });
    ASSERT_TRUE(t.SetData(qv::DumpJson(qv::Json { { "main", qv::Json::object() }, { "sub", rows } })));
    t.Items.back()->XMM = 10;
    // The binding to "sub" is set after SetData, through the last item added.
    static_cast<TTableItem&>(*t.Items.back()).TableDataBinding = QStringLiteral("sub");

    TFormPreview preview(nullptr, t);
    ASSERT_EQ(preview.PageCount(), 2);
    // Searches a band near the page's top, from y 8 to 39 and x 10 to 199, for any red pixel.
    auto redAt = [](const QImage& page) {
        for (int y = 8; y < 40; ++y)
            for (int x = 10; x < 200; ++x)
                if (IsRed(page.pixel(x, y)))
                    return true;
        return false;
    };
    const QImage p1 = Rgb(preview.Sheet()->PagePicture(0));
    const QImage p2 = Rgb(preview.Sheet()->PagePicture(1));
    // The first page never reaches the bad row, so it is drawn without red.
    EXPECT_FALSE(redAt(p1));
    EXPECT_TRUE(redAt(p2));
    EXPECT_EQ(p2.pixel(0, 500), qRgb(0, 0, 0)) << "still framed";
}

} // namespace
