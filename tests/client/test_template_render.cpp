// The page renderer: scale and fonts, page origin, text, image and background items, pictures at their own
// size on every device, the footer (inside a printer's printable area), errors, and a whole bill onto an
// image and into a PDF.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include "support/testdirs.h"
#include "templates/template_binding.h"
#include "templates/template_designer_geom.h"
#include "templates/template_item_editors.h"
#include "templates/template_picture.h"
#include "templates/template_renderer.h"
#include "test_template_recorder.h"

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

constexpr double kDpi254 = 254.0; // 10 pixels per millimetre: positions read straight from millimetres

// Returns an empty array when the file cannot be opened.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The returned pointer is owned by t.Items. It stays valid when Items grows, because each item
// lives in its own allocation.
TTextItem* AddText(TTemplate& t, int x, int y, int w, int h, const QString& text)
{
    auto item = std::make_unique<TTextItem>();
    item->XMM = x;
    item->YMM = y;
    item->WMM = w;
    item->HMM = h;
    item->Text = text;
    TTextItem* raw = item.get();
    t.Items.push_back(std::move(item));
    return raw;
}

TImageItem* AddImage(TTemplate& t, int x, int y, int w, int h, const QString& path, bool stretch = true)
{
    auto item = std::make_unique<TImageItem>();
    item->XMM = x;
    item->YMM = y;
    item->WMM = w;
    item->HMM = h;
    item->FilePath = path;
    item->Stretch = stretch;
    TImageItem* raw = item.get();
    t.Items.push_back(std::move(item));
    return raw;
}

// Records one page; returns the error text.
QString Record(
    const TTemplate& t, qvt::RecordingDevice& dev, int page = 0, double dpi = kDpi254, bool forScreen = false)
{
    // The painter begins on dev here and ends when it goes out of scope after renderPage returns.
    // An empty result means the page was drawn without error.
    QPainter p(&dev);
    return TemplateRenderer(t).renderPage(p, page, dpi, dpi, forScreen);
}

QByteArray PngBytes(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A plain picture that stores 300 dpi (11811 dots per metre), as PNG.
QByteArray Png300Dpi(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    // 11811 dots per metre × 0.0254 ≈ 300 dots per inch.
    img.setDotsPerMeterX(11811);
    img.setDotsPerMeterY(11811);
    return PngBytes(img);
}

// Matches exact endpoints in either direction. The const_cast is needed only because rec() is
// non-const.
bool HasLine(const qvt::RecordingDevice& dev, QLineF want)
{
    for (const auto& l : const_cast<qvt::RecordingDevice&>(dev).rec().lines)
        if ((l.line.p1() == want.p1() && l.line.p2() == want.p2())
            || (l.line.p1() == want.p2() && l.line.p2() == want.p1()))
            return true;
    return false;
}

TEST(TemplateRender, ScaleAndFontSizes)
{
    struct Case
    {
        double mm, scale;
        int px;
    };
    // Rounding goes to the nearest pixel with halves to even: 2.5 gives 2, 3.5 gives 4 and -1.5
    // gives -2. A4 at 144 dpi gives 210 × 5.669 ≈ 1190.55, which rounds to 1191.
    const Case cases[] = { { 2.5, 1, 2 }, { 3.5, 1, 4 }, { 210, 144 / 25.4, 1191 }, { 297, 144 / 25.4, 1684 },
        { 100, 144 / 25.4, 567 }, { -1.5, 1, -2 } };
    for (const Case& c : cases)
        EXPECT_EQ(qv::MMToPixels(c.mm, c.scale), c.px) << c.mm;

    // Sizes are points × dpi / 72: 12 at 144 dpi gives 24, and 12 at 300 dpi gives 50. A size of
    // zero or below falls back to 20 pixels at 144 dpi.
    EXPECT_EQ(qv::FontPixelHeight(12, 144 / 25.4), 24);
    EXPECT_EQ(qv::FontPixelHeight(12, 300 / 25.4), 50);
    EXPECT_EQ(qv::FontPixelHeight(9, 144 / 25.4), 18);
    EXPECT_EQ(qv::FontPixelHeight(0, 144 / 25.4), 20);
    EXPECT_EQ(qv::FontPixelHeight(-3, 144 / 25.4), 20);

    // Colours are stored with red in the low byte, so 0x0000FF is red. kColorNone and negative
    // values give black.
    EXPECT_EQ(qv::TemplateColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(qv::TemplateColor(0x844818), QColor("#184884"));
    EXPECT_EQ(qv::TemplateColor(kColorNone), QColor(Qt::black));
    EXPECT_EQ(qv::TemplateColor(-2147483640), QColor(Qt::black));

    TTemplate t;
    EXPECT_EQ(TemplateRenderer(t).pageSizePixels(144, 144), QSize(1191, 1684));
}

// At 10 pixels per millimetre, x is 10 + 2 mm = 120 px and y is 5 − 1 mm = 40 px. The 30 × 8 mm
// box then ends at 420 and 120, and exactly four border lines are drawn.
TEST(TemplateRender, MarginsAndOffsetShiftEveryItem)
{
    TTemplate t;
    t.PageMarginLeftMM = 10;
    t.PageMarginTopMM = 5;
    t.PrintOffsetXMM = 2;
    t.PrintOffsetYMM = -1;
    t.PageMarginRightMM = 50; // no drawing rule uses the right and bottom margins
    t.PageMarginBottomMM = 50;
    TTextItem* it = AddText(t, 0, 0, 30, 8, "");
    it->BorderLeft = it->BorderTop = it->BorderRight = it->BorderBottom = true;

    qvt::RecordingDevice dev;
    EXPECT_TRUE(Record(t, dev).isEmpty());
    EXPECT_TRUE(HasLine(dev, QLineF(120, 40, 120, 120)));
    EXPECT_TRUE(HasLine(dev, QLineF(120, 40, 420, 40)));
    EXPECT_TRUE(HasLine(dev, QLineF(420, 40, 420, 120)));
    EXPECT_TRUE(HasLine(dev, QLineF(120, 120, 420, 120)));
    EXPECT_EQ(dev.rec().lines.size(), 4u);
    EXPECT_TRUE(dev.rec().texts.empty()); // empty text: borders only
}

// An empty font name gives "Arial", size 0 gives the 20-pixel fallback at 144 dpi, and kColorNone
// gives black. The second item shows a named font at 12, which is 24 pixels, in red with three
// style flags set.
TEST(TemplateRender, TextFontDefaultsColourAndStyle)
{
    TTemplate t;
    TTextItem* a = AddText(t, 0, 0, 100, 10, "Abc");
    a->FontName = "";
    a->FontSize = 0;
    a->FontColor = kColorNone;
    TTextItem* b = AddText(t, 0, 20, 100, 10, "Def");
    b->FontName = "宋体";
    b->FontSize = 12;
    b->FontColor = 0x0000FF;
    b->FontStyle = fsBold | fsItalic | fsUnderline;

    qvt::RecordingDevice dev;
    ASSERT_TRUE(Record(t, dev, 0, 144).isEmpty());
    ASSERT_GE(dev.rec().texts.size(), 2u);
    const auto& ta = dev.rec().texts[0];
    EXPECT_EQ(ta.text, QString("Abc"));
    EXPECT_EQ(ta.font.families().value(0), QString("Arial"));
    EXPECT_EQ(ta.font.pixelSize(), 20);
    EXPECT_EQ(ta.color, QColor(Qt::black));
    EXPECT_FALSE(ta.font.bold());
    const auto& tb = dev.rec().texts.back();
    EXPECT_EQ(tb.text, QString("Def"));
    EXPECT_EQ(tb.font.families().value(0), QString("宋体"));
    EXPECT_EQ(tb.font.pixelSize(), 24);
    EXPECT_EQ(tb.color, QColor(255, 0, 0));
    EXPECT_TRUE(tb.font.bold());
    EXPECT_TRUE(tb.font.italic());
    EXPECT_TRUE(tb.font.underline());
    EXPECT_FALSE(tb.font.strikeOut());
}

TEST(TemplateRender, TextAlignment)
{
    struct Case
    {
        int alignment;
        const char* where;
    };
    // The box spans 100 to 900 pixels, so the left run starts about 2 pixels inside, the right run
    // ends at 900, and the centred run has its midpoint at 500. Alignment 7 is unknown and draws
    // like 0.
    for (const Case c : { Case { 0, "left" }, Case { 1, "right" }, Case { 2, "centre" }, Case { 7, "left" } }) {
        TTemplate t;
        AddText(t, 10, 10, 80, 10, "MMMM")->Alignment = c.alignment;
        qvt::RecordingDevice dev;
        ASSERT_TRUE(Record(t, dev).isEmpty());
        ASSERT_EQ(dev.rec().texts.size(), 1u);
        const auto& run = dev.rec().texts[0];
        const double x0 = run.pos.x(), x1 = x0 + run.width;
        if (QString(c.where) == "left")
            EXPECT_NEAR(x0, 102, 1) << c.alignment;
        else if (QString(c.where) == "right")
            EXPECT_NEAR(x1, 900, 1) << c.alignment;
        else
            EXPECT_NEAR((x0 + x1) / 2, 500, 1) << c.alignment;
        // Vertically centred in the box (y 100..200).
        QFontMetricsF fm(run.font);
        // Baseline minus ascent is the top of the line; adding half the line height gives its
        // centre, which should lie on the box's middle at 150.
        EXPECT_NEAR(run.pos.y() - fm.ascent() + fm.height() / 2, 150, 2);
    }
}

// A binding that finds nothing yields empty text, so no text is drawn, but that item's bottom
// border is still drawn, which makes the single line. A whole text naming a path resolves to 1e22,
// written without an exponent.
TEST(TemplateRender, BindingsFillTextAndMissingOnesDrawNothing)
{
    TTemplate t;
    ASSERT_TRUE(t.SetData(R"({"main": {"单据编号": "XS001", "数量": 1e22}})"));
    AddText(t, 0, 0, 100, 10, "单号:{main.单据编号}");
    TTextItem* missing = AddText(t, 0, 20, 100, 10, "{main.没有}");
    missing->BorderBottom = true;
    AddText(t, 0, 40, 100, 10, "main.数量");
    qvt::RecordingDevice dev;
    ASSERT_TRUE(Record(t, dev).isEmpty());
    EXPECT_EQ(dev.allText(), (std::vector<QString> { "单号:XS001", "10000000000000000000000" }));
    EXPECT_EQ(dev.rec().lines.size(), 1u);
}

// The null value makes renderPage stop with an error text. The item before it stays drawn and the
// one after it never is.
TEST(TemplateRender, AValueWithoutTextEndsThePageAndKeepsWhatWasDrawn)
{
    TTemplate t;
    ASSERT_TRUE(t.SetData(R"({"main": {"空": null}})"));
    AddText(t, 0, 0, 100, 10, "before");
    AddText(t, 0, 20, 100, 10, "{main.空}");
    AddText(t, 0, 40, 100, 10, "after");
    qvt::RecordingDevice dev;
    EXPECT_FALSE(Record(t, dev).isEmpty());
    EXPECT_EQ(dev.allText(), std::vector<QString> { "before" });
}

// Scale is 10 pixels per millimetre, so the origin sits at 30, 40 pixels.
TEST(TemplateRender, Footer)
{
    TTemplate t;
    t.PageMarginLeftMM = 3;
    t.PageMarginTopMM = 4;
    t.PageWidthMM = 100;
    t.PageHeightMM = 80;
    {
        qvt::RecordingDevice dev;
        QPainter p(&dev);
        // With a page count of 1, no footer is drawn.
        qv::RenderTemplatePage(t, p, true, 10, 10, 0, 1);
        EXPECT_TRUE(dev.rec().texts.empty());
    }
    qvt::RecordingDevice dev;
    {
        QPainter p(&dev);
        // The page index counts from zero, so index 1 of 3 writes the footer for the second page.
        qv::RenderTemplatePage(t, p, true, 10, 10, 1, 3);
    }
    ASSERT_EQ(dev.allText(), std::vector<QString> { "第 2 页，共 3 页" });
    const auto lines = dev.textLines();
    double right = 0;
    for (const auto& r : dev.rec().texts)
        right = std::max(right, r.pos.x() + r.width);
    EXPECT_NEAR(right, 30 + 1000 - 20, 1.5); // 2 mm inside the page width, shifted by the origin
    const QFontMetricsF fm(dev.rec().texts[0].font);
    EXPECT_NEAR(lines[0].first.y() + fm.descent(), 40 + 800 - 10, 2); // 1 mm above the page bottom
    // The footer font is 9 at this scale.
    EXPECT_EQ(dev.rec().texts[0].font.pixelSize(), qv::FontPixelHeight(9, 10));

    // On a printer the footer keeps those distances inside what the printer prints: 960 x 760 pixels from
    // the canvas's origin here. A printable area larger than the page moves nothing.
    const struct
    {
        QSize printable;
        double right, baseline;
    } areas[] = { { QSize(960, 760), 960 - 20, 760 - 10 }, { QSize(5000, 5000), 30 + 1000 - 20, 40 + 800 - 10 } };
    for (const auto& a : areas) {
        qvt::RecordingDevice onPaper;
        {
            QPainter p(&onPaper);
            qv::RenderTemplatePage(t, p, true, 10, 10, 2, 3, a.printable);
        }
        ASSERT_EQ(onPaper.allText(), std::vector<QString> { "第 3 页，共 3 页" });
        double r = 0;
        for (const auto& run : onPaper.rec().texts)
            r = std::max(r, run.pos.x() + run.width);
        EXPECT_NEAR(r, a.right, 1.5);
        EXPECT_NEAR(onPaper.textLines()[0].first.y() + fm.descent(), a.baseline, 2);
    }
}

// A picture drawn at its own size has the same millimetres on every device: its pixels at the resolution it
// stores, or at 96 dpi when it stores none (the editor embeds pictures as JPEG with that resolution).
TEST(TemplateRender, AnUnstretchedPictureHasTheSameSizeInMillimetresAtEveryResolution)
{
    qvt::TempDir dir;
    const QByteArray png300 = Png300Dpi(300, 150, Qt::blue);
    QByteArray pngNone = png300; // the same without its pHYs chunk
    {
        // A PNG chunk is a 4-byte length, a 4-byte type, its data (9 bytes for pHYs) and a 4-byte
        // CRC. Starting 4 bytes before the type name and removing 21 bytes drops the whole chunk.
        const int at = pngNone.indexOf("pHYs") - 4;
        ASSERT_GT(at, 0);
        pngNone.remove(at, 4 + 4 + 9 + 4);
        ASSERT_EQ(pngNone.indexOf("pHYs"), -1);
    }
    double dx = 0, dy = 0;
    ASSERT_TRUE(qv::StoredPictureDpi(png300, dx, dy));
    EXPECT_NEAR(dx, 300, 0.01);
    EXPECT_FALSE(qv::StoredPictureDpi(pngNone, dx, dy));
    const QString noneFile = dir.file("none.png");
    {
        QFile f(noneFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngNone);
    }
    QString embedded;
    // The editor embeds a file with no stored resolution; its expected size below is the same as
    // the plain file's.
    ASSERT_EQ(qv::editors::EmbedPictureFile(noneFile, embedded), qv::editors::EmbedResult::Embedded);

    const struct
    {
        const char* what;
        QString path;
        double wMM, hMM;
    } pictures[] = {
        { "no resolution", noneFile, 300 / 96.0 * 25.4, 150 / 96.0 * 25.4 },
        { "300 dpi", "data:image/png;base64," + QString::fromLatin1(png300.toBase64()), 25.4, 12.7 },
        { "embedded by the editor", embedded, 300 / 96.0 * 25.4, 150 / 96.0 * 25.4 },
    };
    for (const auto& pic : pictures) {
        // The last resolution is the designer's pixels per millimetre at 96 dpi and zoom 1.2,
        // turned into dots per inch.
        for (double dpi : { 96.0, 144.0, 300.0, 600.0, qv::design::DesignScale(96, 1.2) * 25.4 }) {
            SCOPED_TRACE(std::string(pic.what) + " at " + std::to_string(dpi));
            TTemplate t;
            AddImage(t, 10, 20, 5, 5, pic.path, false);
            qvt::RecordingDevice dev;
            EXPECT_TRUE(Record(t, dev, 0, dpi).isEmpty());
            ASSERT_EQ(dev.rec().images.size(), 1u);
            const QRectF r = dev.rec().images[0];
            const double scale = dpi / 25.4;
            // Dividing by pixels per millimetre gives millimetres. The 0.3 mm margin absorbs
            // rounding to whole pixels.
            EXPECT_NEAR(r.width() / scale, pic.wMM, 0.3);
            EXPECT_NEAR(r.height() / scale, pic.hMM, 0.3);
            EXPECT_NEAR(r.left() / scale, 10, 0.3);
            EXPECT_NEAR(r.top() / scale, 20, 0.3);
        }
    }
}

TEST(TemplateRender, Pictures)
{
    qvt::TempDir dir;
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray png = Png300Dpi(40, 30, Qt::red);
    const QString pngFile = dir.file("pic.png");
    const QString jpgB64 = [&] {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPEG", 75);
        return QString::fromLatin1(bytes.toBase64());
    }();
    {
        QFile f(pngFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    const QString garbageFile = dir.file("broken.png");
    {
        QFile f(garbageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    // Base64 of a picture with neither "/" nor "\": taken as data even without a head.
    QString bare;
    // Tries up to 255 fill colours until the base64 text contains no "/". The asserts that follow
    // catch the case where none qualifies.
    for (int c = 0; c < 255 && (bare.isEmpty() || bare.contains('/')); ++c) {
        QImage v(40, 30, QImage::Format_RGB32);
        v.fill(QColor(c, 100, 200));
        bare = QString::fromLatin1(PngBytes(v).toBase64());
    }
    ASSERT_FALSE(bare.contains('/'));
    ASSERT_GT(bare.size(), 100);

    struct Case
    {
        QString path;
        bool stretch;
        bool drawn;
        QRectF rect;
    };
    // The item at 10, 10 mm sized 20 × 10 mm, at 10 pixels per millimetre.
    const QRectF box(100, 100, 200, 100);
    const Case cases[] = {
        { "data:image/jpeg;base64," + jpgB64, true, true, box },
        // Unstretched: 40 x 30 pixels at the resolution the PNG stores.
        { "data:image/png;base64," + QString::fromLatin1(png.toBase64()), false, true,
            QRectF(100, 100, 40 * 254 / (11811 * 0.0254), 30 * 254 / (11811 * 0.0254)) },
        { "garbage;base64," + jpgB64, true, true, box }, // only what follows "base64," counts
        { bare, true, true, box }, { pngFile, true, true, box }, { dir.file("missing.png"), true, false, {} },
        { garbageFile, true, false, {} }, // exists but is no picture: nothing, no error
        { "data:image/jpeg;base64,AAAAAAAAAAAAAAAAAAAAAAAA", true, false, {} }, // undecodable data
        { "01234567890123456789", true, false, {} }, // 20 characters are never data
    };
    for (const Case& c : cases) {
        TTemplate t;
        AddImage(t, 10, 10, 20, 10, c.path, c.stretch);
        qvt::RecordingDevice dev;
        EXPECT_TRUE(Record(t, dev).isEmpty()) << c.path.left(40).toStdString();
        ASSERT_EQ(dev.rec().images.size(), c.drawn ? 1u : 0u) << c.path.left(40).toStdString();
        if (c.drawn) {
            EXPECT_EQ(dev.rec().images[0], c.rect) << c.path.left(40).toStdString();
        }
    }

    // A bound picture path.
    TTemplate t;
    // The image path is itself a binding, resolved against the data before the file is loaded.
    ASSERT_TRUE(t.SetData(QString(R"({"main": {"logo": "%1"}})").arg(pngFile).toStdString()));
    AddImage(t, 10, 10, 20, 10, "{main.logo}");
    qvt::RecordingDevice dev;
    EXPECT_TRUE(Record(t, dev).isEmpty());
    EXPECT_EQ(dev.rec().images.size(), 1u);
}

TEST(TemplateRender, BackgroundOnScreenOnly)
{
    qvt::TempDir dir;
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    ASSERT_TRUE(img.save(dir.file("bg.png")));
    TTemplate t;
    t.BackgroundFilePath = dir.file("bg.png");
    t.PageWidthMM = 100;
    t.PageHeightMM = 50;
    t.PageMarginLeftMM = 1;
    // The background is drawn only for the screen. It starts at the 1 mm left margin (x 10) and
    // covers the 100 × 50 mm page as 1000 × 500 pixels.
    for (bool screen : { true, false }) {
        qvt::RecordingDevice dev;
        EXPECT_TRUE(Record(t, dev, 0, kDpi254, screen).isEmpty());
        ASSERT_EQ(dev.rec().images.size(), screen ? 1u : 0u);
        if (screen) {
            EXPECT_EQ(dev.rec().images[0], QRectF(10, 0, 1000, 500));
        }
    }
    // A missing file, or one that is no picture: nothing drawn, no error.
    QFile junk(dir.file("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    for (const QString& path : { dir.file("none.png"), dir.file("junk.png") }) {
        t.BackgroundFilePath = path;
        qvt::RecordingDevice dev;
        EXPECT_TRUE(Record(t, dev, 0, kDpi254, true).isEmpty());
        EXPECT_TRUE(dev.rec().images.empty());
    }
}

TEST(TemplateRender, PixelsOnARealImage)
{
    TTemplate t;
    t.PageWidthMM = 60;
    t.PageHeightMM = 30;
    TTextItem* it = AddText(t, 5, 5, 50, 20, "中文汉字");
    it->BorderLeft = it->BorderTop = it->BorderRight = it->BorderBottom = true;
    it->Alignment = 2;
    it->FontSize = 20;
    QString err;
    // 60 × 30 mm at 10 pixels per millimetre gives a 600 × 300 image. The 5 to 55 mm box puts the
    // borders at 50 and 550 across, and 50 and 250 down.
    const QImage img = TemplateRenderer(t).renderImage(0, kDpi254, false, &err);
    ASSERT_TRUE(err.isEmpty());
    ASSERT_EQ(img.size(), QSize(600, 300));
    auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 100; };
    EXPECT_TRUE(dark(50, 150)); // left border
    EXPECT_TRUE(dark(550, 150)); // right border
    EXPECT_TRUE(dark(300, 50)); // top border
    EXPECT_TRUE(dark(300, 250)); // bottom border
    EXPECT_FALSE(dark(49, 150));
    EXPECT_FALSE(dark(60, 60)); // inside, away from the text
    // The text is drawn centred: ink on both sides of the middle, none near the borders.
    int left = 0, right = 0, nearBorder = 0;
    // Scans inside the box. Ink within 18 pixels of the side borders counts as near a border, and
    // should not occur for centred text.
    for (int y = 60; y < 240; ++y)
        for (int x = 52; x < 548; ++x)
            if (dark(x, y))
                (x < 70 || x > 530 ? nearBorder : x < 300 ? left : right)++;
    EXPECT_GT(left, 200);
    EXPECT_GT(right, 200);
    EXPECT_EQ(nearBorder, 0);
}

TEST(TemplateRender, HostileTemplateRendersBounded)
{
    TTemplate t;
    ASSERT_TRUE(t.FromText(R"({"pageWidthMM": 1e9, "pageHeightMM": 1e9, "items": [
        {"type": "table", "wmm": 1e9, "hmm": 1e9, "rows": 1e9, "cols": 1e9, "fontSize": 1e9, "wordWrap": false,
         "columns": []},
        {"type": "text", "wmm": 1e9, "hmm": 1e9, "fontSize": 1e9, "text": "x", "wordWrap": true},
        {"type": "barcode", "wmm": 1e9, "hmm": 1e9, "content": "x"}]})"));
    const std::string big(300000, 'A');
    ASSERT_TRUE(t.SetData("{\"sub\": [], \"main\": {\"t\": \"" + big + "\"}}"));
    static_cast<TTextItem&>(*t.Items[1]).Text = "{main.t}";
    qvt::RecordingDevice dev(30000, 30000);
    // A 600 dpi page on a 30000-pixel device, with a 300000-character wrapped text, must still
    // render without error.
    EXPECT_TRUE(Record(t, dev, 0, 600).isEmpty());
    // The grid of the clamped table: 1000 rows, 200 columns.
    int horizontal = 0, vertical = 0;
    for (const auto& l : dev.rec().lines)
        (l.line.y1() == l.line.y2() ? horizontal : vertical)++;
    // 1000 rows need 1001 horizontal lines and 200 columns need 201 vertical ones, so the grid
    // follows the clamped counts.
    EXPECT_EQ(horizontal, 1001);
    EXPECT_EQ(vertical, 201);
}

// A bill with every kind of item, onto images (written beside the build for a look) and into a PDF.
TEST(TemplateRender, ShowcaseBillToImageAndPdf)
{
    TTemplate t;
    QString err;
    ASSERT_TRUE(t.FromText(ReadFile(QV_TEST_DATA_DIR "/templates/showcase.json").toStdString(), &err))
        << err.toStdString();
    ASSERT_TRUE(t.SetData(ReadFile(QV_TEST_DATA_DIR "/templates/showcase_data.json").toStdString()));
    const TemplateRenderer r(t);
    // The page count comes from the fixture data.
    ASSERT_EQ(r.pageCount(), 2);
    for (int p = 0; p < 2; ++p) {
        const QImage img = r.renderImage(p, 144, true, &err);
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        // 1191 × 839 pixels at 144 dpi is a 210 × 148 mm page.
        EXPECT_EQ(img.size(), QSize(1191, 839));
        img.save(QStringLiteral(QV_BINARY_DIR "/template_showcase_p%1.png").arg(p + 1));
    }
    // Every page through one reused picture: each comes out as drawn alone, nothing left of the page before, and
    // the picture is not allocated again.
    QImage reused;
    const uchar* bits = nullptr;
    // Rendering page 0 again after page 1 shows nothing is left over. The unchanged bits pointer
    // shows the picture was not allocated again.
    for (int p : { 0, 1, 0 }) {
        ASSERT_TRUE(r.renderImageInto(reused, p, 144, true).isEmpty());
        EXPECT_EQ(reused, r.renderImage(p, 144, true)) << p;
        if (bits) {
            EXPECT_EQ(reused.constBits(), bits);
        }
        bits = reused.constBits();
    }

    const QString pdf = QStringLiteral(QV_BINARY_DIR "/template_showcase.pdf");
    // Returns an empty text on success.
    ASSERT_TRUE(r.writePdf(pdf, 300).isEmpty());
    EXPECT_TRUE(ReadFile(pdf).startsWith("%PDF"));
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The skip comes after the PDF checks above, so those still count when pdftotext is absent.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QProcess proc;
    // "-" sends the text to standard output, encoded as UTF-8 so the Chinese text reads back.
    proc.start(pdftotext, { "-enc", "UTF-8", pdf, "-" });
    ASSERT_TRUE(proc.waitForFinished(30000));
    const QString text = QString::fromUtf8(proc.readAllStandardOutput());
    for (const char* want : { "第 1 页，共 2 页", "第 2 页，共 2 页", "杭州明远五金有限公司", "XS20240601-001",
             "合计(大写): 捌佰玖拾玖元贰角伍分", "899.25", "不锈钢平垫圈", "QV01010" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want;
    // pdftotext ends each page with a form feed.
    EXPECT_EQ(text.count("\f"), 2); // two pages
}

} // namespace
