// Pages as pictures: grid lines filled as rectangles set the very pixels a stroke sets, and every page drawn
// on several threads comes out, in order, as the page drawn alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

#include <stdexcept>
#include <vector>

#include "templates/template_renderer.h"
#include "templates/template_table.h"

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using qv::Json;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The showcase bill (every kind of item) with its lines repeated `copies` times.
TTemplate ShowcaseBill(int copies)
{
    TTemplate t;
    QString err;
    EXPECT_TRUE(t.FromText(ReadFile(QV_TEST_DATA_DIR "/templates/showcase.json").toStdString(), &err))
        << err.toStdString();
    EXPECT_TRUE(t.SetData(ReadFile(QV_TEST_DATA_DIR "/templates/showcase_data.json").toStdString()));
    Json& sub = t.Data.value()["sub"];
    const Json one = sub;
    for (int c = 1; c < copies; ++c)
        for (const Json& line : one)
            sub.push_back(line);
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
// draws the opaque texts, pictures, codes and lines of a bill alike, the table strokes its lines as before.
TEST(TemplatePageImages, PagesWithFilledGridLinesMatchStrokedOnesPixelForPixel)
{
    const TTemplate t = ShowcaseBill(2); // the last page with the summary row and its covered grid lines
    const TemplateRenderer r(t);
    const int pages = r.pageCount();
    ASSERT_GE(pages, 3);
    QImage got;
    // Once over all pages first: Qt's glyph cache fills as pages are drawn, and a glyph drawn before it holds
    // it can differ from the cached one in a shade of its edge.
    for (int page = 0; page < pages; ++page)
        ASSERT_TRUE(r.renderImageInto(got, page, 300, false).isEmpty());
    for (int page : { 0, pages - 1 }) {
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
    TTemplate t = ShowcaseBill(8);
    const TemplateRenderer r(t);
    const int pages = r.pageCount();
    ASSERT_GE(pages, 6);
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

    // A sink that throws: the exception comes through once no thread draws any more.
    EXPECT_THROW(r.renderImages(72, false,
                     [&](int page, const QImage&) -> bool {
                         if (page == 1)
                             throw std::runtime_error("sink failed");
                         return true;
                     }),
        std::runtime_error);

    // A name without text on a line of the fourth page: the first three come, then the message.
    int bodyRows = 0;
    for (const auto& item : t.Items)
        if (item->ItemType() == itTable)
            bodyRows = qv::TableRowsPerPage(static_cast<const TTableItem&>(*item)) - 1;
    t.Data.value()["sub"][static_cast<size_t>(3 * bodyRows + 2)]["商品名称"] = Json::object();
    QString alone;
    r.renderImage(3, 72, false, &alone);
    ASSERT_FALSE(alone.isEmpty());
    r.renderImage(2, 72, false, &alone);
    ASSERT_TRUE(alone.isEmpty());
    order.clear();
    const QString failed = r.renderImages(72, false, [&](int page, const QImage&) {
        order.push_back(page);
        return true;
    });
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

} // namespace
