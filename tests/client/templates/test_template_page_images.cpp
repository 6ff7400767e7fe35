// Pages as pictures: grid lines filled as rectangles set the very pixels a stroke sets, and every page drawn
// on several threads comes out, in order, as the page drawn alone.
#include <gtest/gtest.h>

#include <QPainter>

#include <vector>

#include "templates/template_renderer.h"
#include "templates/template_table.h"

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using qv::Json;

// A bill of `lines` lines: a title, a Code 128 code and a table of 21 rows a page with a summary row.
TTemplate LinesBill(int lines)
{
    TTemplate t;
    auto title = std::make_unique<TTextItem>();
    title->XMM = 10;
    title->YMM = 8;
    title->WMM = 190;
    title->HMM = 12;
    title->Text = QString::fromUtf8("销售出库单 {main.单据编号}");
    title->FontSize = 16;
    title->Alignment = 2;
    t.Items.push_back(std::move(title));
    auto code = std::make_unique<TBarcodeItem>();
    code->BarcodeType = bcCode128;
    code->XMM = 10;
    code->YMM = 270;
    code->WMM = 60;
    code->HMM = 14;
    code->Content = "{main.单据编号}";
    t.Items.push_back(std::move(code));
    auto table = std::make_unique<TTableItem>();
    table->XMM = 10;
    table->YMM = 24;
    table->WMM = 190;
    table->HMM = 230;
    table->Rows = 21;
    const char* titles[] = { "序号", "商品名称", "数量", "金额" };
    for (int i = 0; i < 4; ++i) {
        TTableColumn c;
        c.Title = c.FieldName = QString::fromUtf8(titles[i]);
        c.NeedSummary = i >= 2;
        c.NeedRMB = i == 3;
        c.WidthMM = i == 1 ? 0 : 30;
        table->Columns.push_back(c);
    }
    table->Cols = 4;
    t.Items.push_back(std::move(table));
    Json sub = Json::array();
    for (int i = 1; i <= lines; ++i)
        sub.push_back(Json { { "序号", std::to_string(i) },
            { "商品名称", "不锈钢六角螺栓 M" + std::to_string(6 + i % 20) + " longwordthatmustwrapacrossthecell" },
            { "数量", std::to_string(1 + i % 7) }, { "金额", std::to_string(i % 13) + ".5" } });
    t.Data = Json { { "main", { { "单据编号", "XS20240601-007" } } }, { "sub", sub } };
    return t;
}

// The same line drawn both ways, on a picture that is not blank, under the painter states a page sees.
TEST(TemplatePageImages, GridLinesFilledAsRectanglesSetTheStrokesPixels)
{
    struct Case
    {
        int x1, y1, x2, y2;
    };
    const std::vector<Case> lines { { 5, 10, 50, 10 }, { 50, 12, 5, 12 }, { 7, 3, 7, 40 }, { 9, 40, 9, 3 },
        { -10, 20, 100, 20 }, { 30, -5, 30, 90 }, { 0, 0, 63, 0 }, { 63, 0, 63, 47 }, { 20, 47, 40, 47 },
        { 4, 4, 4, 5 }, { 10, 30, 11, 30 }, { 15, 15, 15, 15 }, { 3, 5, 40, 30 } };
    struct State
    {
        const char* name;
        QColor pen;
        QRect clip;
        QPoint shift;
    };
    const std::vector<State> states { { "plain", Qt::black, QRect(), QPoint() },
        { "white on a dark picture", Qt::white, QRect(), QPoint() },
        { "clipped", Qt::black, QRect(8, 6, 30, 25), QPoint() }, { "moved", Qt::black, QRect(), QPoint(3, -2) },
        { "red, clipped and moved", QColor(200, 30, 40), QRect(2, 2, 50, 40), QPoint(-4, 5) } };
    for (const State& st : states) {
        for (const Case& c : lines) {
            QImage want(64, 48, QImage::Format_RGB32), got(64, 48, QImage::Format_RGB32);
            for (QImage* img : { &want, &got }) {
                img->fill(st.pen == Qt::white ? QColor(40, 60, 80) : QColor(250, 240, 230));
                QPainter p(img);
                p.setPen(QPen(st.pen, 1));
                p.translate(st.shift);
                if (!st.clip.isNull())
                    p.setClipRect(st.clip);
                if (img == &want)
                    p.drawLine(c.x1, c.y1, c.x2, c.y2);
                else
                    qv::DrawGridLine(p, c.x1, c.y1, c.x2, c.y2);
            }
            EXPECT_EQ(got, want) << st.name << ": " << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
        }
    }
}

// Whole pages at 300 dpi against the same pages drawn with every grid line stroked: in source mode, which
// draws the opaque texts, codes and lines of a bill alike, the table strokes its lines as before.
TEST(TemplatePageImages, PagesWithFilledGridLinesMatchStrokedOnesPixelForPixel)
{
    const TTemplate t = LinesBill(45); // 3 pages, the last with the summary row and its covered grid lines
    const TemplateRenderer r(t);
    ASSERT_EQ(r.pageCount(), 3);
    QImage got;
    // Once over all pages first: Qt's glyph cache fills as pages are drawn, and a glyph drawn before it holds
    // it can differ from the cached one in a shade of its edge.
    for (int page = 0; page < 3; ++page)
        ASSERT_TRUE(r.renderImageInto(got, page, 300, false).isEmpty());
    for (int page : { 0, 2 }) {
        ASSERT_TRUE(r.renderImageInto(got, page, 300, false).isEmpty());
        QImage want(got.size(), QImage::Format_RGB32);
        want.setDotsPerMeterX(got.dotsPerMeterX());
        want.setDotsPerMeterY(got.dotsPerMeterY());
        want.fill(Qt::white);
        QPainter p(&want);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        ASSERT_TRUE(r.renderPage(p, page, 300, 300, false).isEmpty());
        p.end();
        EXPECT_TRUE(got == want) << "page " << page;
    }
}

// Every page on several threads: handed over in page order on the calling thread, each the page drawn
// alone; a sink that says stop gets no more; a failing page ends the run after the pages before it.
TEST(TemplatePageImages, AllPagesOnThreadsComeInOrderAsDrawnAlone)
{
    TTemplate t = LinesBill(195); // 10 pages
    const TemplateRenderer r(t);
    const int pages = r.pageCount();
    ASSERT_EQ(pages, 10);
    std::vector<int> order;
    int differ = 0;
    const QString err = r.renderImages(72, false, [&](int page, const QImage& img) {
        order.push_back(page);
        if (img != r.renderImage(page, 72, false))
            ++differ;
        return true;
    });
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    std::vector<int> all(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p)
        all[static_cast<size_t>(p)] = p;
    EXPECT_EQ(order, all);
    EXPECT_EQ(differ, 0);

    // A copy kept by the sink stays as it was while later pages are drawn.
    std::vector<QImage> kept;
    ASSERT_TRUE(r.renderImages(72, false, [&](int, const QImage& img) {
                     kept.push_back(img);
                     return true;
                 }).isEmpty());
    ASSERT_EQ(kept.size(), static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p)
        EXPECT_EQ(kept[static_cast<size_t>(p)], r.renderImage(p, 72, false)) << p;

    order.clear();
    EXPECT_TRUE(r.renderImages(72, false, [&](int page, const QImage&) {
                     order.push_back(page);
                     return page < 3;
                 }).isEmpty());
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3 }));

    // A name without text on line 130 (page 7): pages 1 to 6 come, then the message.
    t.Data.value()["sub"][129]["商品名称"] = Json::object();
    order.clear();
    const QString failed = r.renderImages(72, false, [&](int page, const QImage&) {
        order.push_back(page);
        return true;
    });
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

} // namespace
