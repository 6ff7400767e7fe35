// Barcode items: the three kinds encode, draw as sharp rectangles, and scan (zbarimg); what a symbology
// cannot encode draws nothing and does not fail the page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include "support/testdirs.h"
#include "templates/template_barcode.h"
#include "templates/template_renderer.h"
#include "test_template_recorder.h"

namespace {

// The page is 20 mm larger each way, with the item at 10, 10 mm, which leaves a 10 mm margin on
// every side.
TTemplate BarcodePage(int type, const QString& content, bool showText, int wmm, int hmm)
{
    TTemplate t;
    t.PageWidthMM = wmm + 20;
    t.PageHeightMM = hmm + 20;
    auto bc = std::make_unique<TBarcodeItem>();
    bc->XMM = 10;
    bc->YMM = 10;
    bc->WMM = wmm;
    bc->HMM = hmm;
    bc->BarcodeType = type;
    bc->Content = content;
    bc->ShowText = showText;
    t.Items.push_back(std::move(bc));
    return t;
}

TEST(TemplateBarcode, EncodeKindsAndRefusals)
{
    struct Case
    {
        int type;
        const char* content;
        bool ok;
        const char* text;
    };
    // Code 39 upper-cases its text ("abc-12" reads "ABC-12"). Empty content and an unknown kind
    // such as 9 are refused.
    const Case cases[] = {
        { bcQR, "单号XS001 杭州", true, "单号XS001 杭州" },
        { bcCode128, "XS-2024-001", true, "XS-2024-001" },
        { bcCode128, "单号001", false, "" }, // Code 128 takes no Chinese
        { bcCode39, "abc-12", true, "ABC-12" },
        { bcCode39, "编号", false, "" },
        { bcQR, "", false, "" },
        { 9, "x", false, "" },
    };
    for (const Case& c : cases) {
        qv::BarcodeSymbol sym;
        EXPECT_EQ(qv::EncodeBarcode(c.type, QString::fromUtf8(c.content), sym), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(sym.text, QString::fromUtf8(c.text));
            EXPECT_FALSE(sym.bars.isEmpty());
        }
    }
    // Quiet zones are part of the symbol: a 21-module QR code is 29 modules wide.
    qv::BarcodeSymbol qr;
    ASSERT_TRUE(qv::EncodeBarcode(bcQR, "A", qr));
    EXPECT_DOUBLE_EQ(qr.width, 29);
    EXPECT_DOUBLE_EQ(qr.height, 29);
}

TEST(TemplateBarcode, DrawnAsWholePixelBarsInsideTheBox)
{
    for (int type : { bcQR, bcCode128, bcCode39 }) {
        TTemplate t = BarcodePage(type, "QV123", true, 50, 25);
        qvt::RecordingDevice dev;
        {
            QPainter p(&dev);
            // At 254 dpi one millimetre is 10 pixels, so the 50×25 mm item at 10 mm becomes the
            // box 500×250 at 100, 100.
            ASSERT_TRUE(TemplateRenderer(t).renderPage(p, 0, 254, 254, false).isEmpty());
        }
        const QRectF box(100, 100, 500, 250);
        ASSERT_FALSE(dev.rec().rects.empty()) << type;
        double narrowest = 1e9;
        for (const auto& r : dev.rec().rects) {
            EXPECT_TRUE(box.contains(r.rect)) << type;
            EXPECT_EQ(r.color, QColor(Qt::black));
            EXPECT_DOUBLE_EQ(r.rect.x(), std::round(r.rect.x())) << type;
            EXPECT_DOUBLE_EQ(r.rect.width(), std::round(r.rect.width())) << type;
            narrowest = std::min(narrowest, r.rect.width());
        }
        // Each module is at least two whole pixels wide, so edges stay sharp.
        EXPECT_GE(narrowest, 2) << type;
        // QR draws no caption; the two linear kinds print the content once.
        if (type == bcQR)
            EXPECT_TRUE(dev.rec().texts.empty());
        else
            EXPECT_EQ(dev.allText(), std::vector<QString> { "QV123" }) << type;
    }

    // Code 128 with Chinese, and an unknown kind: nothing drawn, no error.
    for (auto [type, content] :
        { std::pair<int, const char*> { bcCode128, "中文" }, std::pair<int, const char*> { 7, "x" } }) {
        TTemplate t = BarcodePage(type, QString::fromUtf8(content), true, 50, 25);
        qvt::RecordingDevice dev;
        QPainter p(&dev);
        EXPECT_TRUE(TemplateRenderer(t).renderPage(p, 0, 254, 254, false).isEmpty());
        EXPECT_TRUE(dev.rec().rects.empty());
        EXPECT_TRUE(dev.rec().texts.empty());
    }
}

// Symbols are reused between pages: each kind and content keeps drawing its own bars, also after more
// codes than are kept have been drawn in between, and the same content as another kind is not mistaken.
TEST(TemplateBarcode, ReusedSymbolsMatchTheirKindAndContent)
{
    auto bars = [](int type, const QString& content) {
        // showText is false, so only the bars are recorded.
        TTemplate t = BarcodePage(type, content, false, 50, 25);
        qvt::RecordingDevice dev;
        {
            QPainter p(&dev);
            EXPECT_TRUE(TemplateRenderer(t).renderPage(p, 0, 254, 254, false).isEmpty());
        }
        std::vector<QRectF> rects;
        for (const auto& r : dev.rec().rects)
            rects.push_back(r.rect);
        return rects;
    };
    std::vector<std::pair<int, QString>> keys;
    // 24 keys alternate QR and Code 128 over the contents QV0 to QV11: index 0 is QV0 as QR, 1 is
    // QV0 as Code 128, and 2 is QV1 as QR.
    for (int i = 0; i < 24; ++i)
        keys.emplace_back(i % 2 ? bcCode128 : bcQR, QStringLiteral("QV%1").arg(i / 2));
    std::vector<std::vector<QRectF>> first;
    for (const auto& [type, content] : keys) {
        first.push_back(bars(type, content));
        qv::BarcodeSymbol sym;
        ASSERT_TRUE(qv::EncodeBarcode(type, content, sym));
        EXPECT_EQ(first.back().size(), static_cast<size_t>(sym.bars.size())) << content.toStdString();
    }
    EXPECT_NE(first[0], first[1]); // "QV0" as QR and as Code 128
    EXPECT_NE(first[0], first[2]); // "QV0" and "QV1" as QR
    // Redraws in reverse order, so the earliest keys are checked after every later one has been
    // drawn in between.
    for (size_t k = keys.size(); k-- > 0;)
        EXPECT_EQ(bars(keys[k].first, keys[k].second), first[k]) << keys[k].second.toStdString();
}

TEST(TemplateBarcode, RenderedBarcodesScan)
{
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    // The scan test is skipped on machines without zbarimg.
    if (zbarimg.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    qvt::TempDir dir;
    struct Case
    {
        int type;
        const char* content;
        int wmm, hmm;
        double dpi;
        const char* decoded;
    };
    const Case cases[] = {
        { bcQR, "{main.单据编号} 杭州明远五金", 30, 30, 300, "XS20240601-001 杭州明远五金" },
        { bcQR, "https://example.com/b?id=42", 20, 20, 144, "https://example.com/b?id=42" },
        { bcCode128, "{main.单据编号}", 60, 15, 300, "XS20240601-001" },
        { bcCode128, "abc-123", 50, 12, 144, "abc-123" },
        { bcCode39, "qv-{main.序号}", 70, 15, 300, "QV-88" },
        { bcCode39, "qv-{main.序号}-abcdef", 54, 12, 144, "QV-88-ABCDEF" }, // fractional modules, rounded edges
        { bcQR, "低分辨率二维码 low resolution", 12, 12, 144, "低分辨率二维码 low resolution" },
    };
    int n = 0;
    for (const Case& c : cases) {
        TTemplate t = BarcodePage(c.type, QString::fromUtf8(c.content), true, c.wmm, c.hmm);
        // Fills the {main.…} fields used in the contents, for example {main.序号} becomes 88.
        ASSERT_TRUE(t.SetData(R"({"main": {"单据编号": "XS20240601-001", "序号": "88"}})"));
        QString err;
        const QImage img = TemplateRenderer(t).renderImage(0, c.dpi, false, &err);
        ASSERT_TRUE(err.isEmpty());
        const QString file = dir.file(QString("bc%1.png").arg(n++));
        ASSERT_TRUE(img.save(file));
        QProcess proc;
        proc.start(zbarimg, { "--quiet", "--raw", file });
        ASSERT_TRUE(proc.waitForFinished(30000));
        // The output is trimmed because --raw ends the decoded text with a line break.
        EXPECT_EQ(QString::fromUtf8(proc.readAllStandardOutput()).trimmed(), QString::fromUtf8(c.decoded)) << c.content;
    }
}

} // namespace
