// Table items: page count, rows per page, column widths, cells, the summary row and the upper-case total.
#include <gtest/gtest.h>

#include <QPainter>

#include <map>

#include "templates/template_renderer.h"
#include "templates/template_table.h"
#include "test_template_recorder.h"

// Tests table items in print templates by building a 100 x 60 mm table bound to an array of lines
// and rendering single pages onto a recording paint device at 10 pixels per mm. RenderPage splits
// what was drawn into cell texts, the page footer, line segments and texts with their baselines.
// Row positions are found by dividing a text's baseline by the row height, where band 0 is the
// header. Page totals come from CalcPageCount, which RenderPage also hands to the renderer, so
// each render sees the same total. PrintTo lets gtest print QString values in failure messages.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using qv::Json;

// Box 0,0 .. 100 x 60 mm at 10 pixels per mm.
constexpr double kScale = 10;

// FieldName is set to the title, so each cell is looked up under the same key its header shows.
// WidthMM 0 leaves the width automatic, as the ColumnWidths cases rely on.
TTableColumn Col(const QString& title, bool summary = false, bool rmb = false, int widthMM = 0)
{
    TTableColumn c;
    c.Title = title;
    c.FieldName = title;
    c.NeedSummary = summary;
    c.NeedRMB = rmb;
    c.WidthMM = widthMM;
    return c;
}

// At kScale the 100 x 60 mm box is 1000 x 600 pixels, so a table of 6 rows has 100-pixel row
// bands. Cols follows the number of columns passed, and tests that need another count overwrite it
// afterwards.
std::unique_ptr<TTableItem> Table(int rows, std::vector<TTableColumn> cols, const QString& binding = "sub")
{
    auto t = std::make_unique<TTableItem>();
    t->WMM = 100;
    t->HMM = 60;
    t->Rows = rows;
    t->Cols = static_cast<int>(cols.size());
    t->TableDataBinding = binding;
    t->WordWrap = false;
    t->Columns = std::move(cols);
    return t;
}

// {"sub": [{"编码": "L0001", "数量": "2", "金额": "1.25"}, ...]}
Json Lines(int n)
{
    // Codes are zero-padded to four digits, so i = 12 gives "L0012". Every line has quantity 2 and
    // amount 1.25, so n lines total 2n and 1.25n.
    Json sub = Json::array();
    for (int i = 1; i <= n; ++i)
        sub.push_back(Json {
            { "编码", QString("L%1").arg(i, 4, 10, QChar('0')).toStdString() }, { "数量", "2" }, { "金额", "1.25" } });
    return Json { { "main", Json::object() }, { "sub", sub } };
}

TTemplate Doc(std::unique_ptr<TTableItem> table, const Json& data)
{
    TTemplate t;
    t.Items.push_back(std::move(table));
    t.Data = data;
    return t;
}

struct Page
{
    std::vector<QString> texts; // without the footer
    QString footer;
    // Every segment drawn, with its colour, for counting grid lines and the white cover lines.
    std::vector<qvt::RecLine> lines;
    // Each drawn text with its baseline position, used by RowOf to find a text's row band.
    std::vector<std::pair<QPointF, QString>> textLines;
    std::vector<qvt::RecText> runs;
};

Page RenderPage(const TTemplate& t, int page)
{
    qvt::RecordingDevice dev;
    {
        // The painter lives in its own scope so that painting ends before the recording is read.
        QPainter p(&dev);
        // The page total passed here is the one the footer shows, which the last test checks on
        // every page.
        qv::RenderTemplatePage(t, p, true, kScale, kScale, page, qv::CalcPageCount(t));
    }
    Page out { {}, {}, dev.rec().lines, dev.textLines(), dev.rec().texts };
    // A text that both starts and ends like the page footer is taken as the footer; all other
    // texts keep their drawing order.
    for (const QString& s : dev.allText()) {
        if (s.startsWith("第 ") && s.endsWith(" 页"))
            out.footer = s;
        else
            out.texts.push_back(s);
    }
    return out;
}

int HorizontalLines(const Page& p, QColor colour = Qt::black)
{
    int n = 0;
    // Only horizontal segments count, meaning equal y at both ends, and only in the exact colour
    // asked for, so the white cover lines are not counted as black ones.
    for (const auto& l : p.lines)
        n += (l.line.y1() == l.line.y2() && l.color == colour) ? 1 : 0;
    return n;
}

// Index of the drawn row whose band holds the text's baseline.
int RowOf(const Page& p, const QString& text, int rowH)
{
    // The first text that contains the needle wins. With rowH 100, a baseline at y = 250 gives
    // band 2, and band 0 is the header. Returns -1 when no text matches.
    for (const auto& [pos, s] : p.textLines)
        if (s.contains(text))
            return static_cast<int>(pos.y()) / rowH;
    return -1;
}

TEST(TemplateTable, PageCount)
{
    struct Case
    {
        int rows, lines;
        bool summary;
        int pages;
    };
    // With 6 rows, each page holds the header plus 5 lines. 12 lines with a summary give 5, 5 and
    // then 2 plus the summary, so 3 pages. 10 lines fill two pages exactly, so the summary needs a
    // third page, and without a summary there are 2 pages. 5 lines with a summary take 2 pages.
    // Rows 0 and 1 act as 2 rows, so one line per page: 3 lines give 3 pages, and 2 rows with a
    // summary give 4.
    const Case cases[] = {
        { 6, 12, true, 3 },
        { 6, 10, true, 3 },
        { 6, 10, false, 2 },
        { 6, 0, true, 1 },
        { 6, 5, false, 1 },
        { 6, 5, true, 2 },
        { 0, 3, false, 3 },
        { 1, 3, false, 3 },
        { 2, 3, true, 4 },
    };
    for (const Case& c : cases) {
        TTemplate t = Doc(Table(c.rows, { Col("编码"), Col("金额", c.summary) }), Lines(c.lines));
        EXPECT_EQ(qv::CalcPageCount(t), c.pages) << c.rows << " rows, " << c.lines << " lines";
    }
    // No data, no binding, or a binding that is no array: one page.
    TTemplate t = Doc(Table(6, { Col("编码") }), Lines(30));
    // No data at all.
    t.Data.reset();
    EXPECT_EQ(qv::CalcPageCount(t), 1);
    // An empty binding finds no array.
    EXPECT_EQ(qv::CalcPageCount(Doc(Table(6, { Col("编码") }, ""), Lines(30))), 1);
    // "main" is bound, but it holds an object and not an array.
    EXPECT_EQ(qv::CalcPageCount(Doc(Table(6, { Col("编码") }, "main"), Lines(30))), 1);
    // A template without items.
    EXPECT_EQ(qv::CalcPageCount(TTemplate()), 1);
}

TEST(TemplateTable, LastPageHoldsTheRestAndTheSummary)
{
    TTemplate t = Doc(Table(6, { Col("编码"), Col("数量", true) }), Lines(12));
    ASSERT_EQ(qv::CalcPageCount(t), 3);
    // 600 pixels of height over 6 rows.
    const int rowH = 600 / 6;
    const Page p3 = RenderPage(t, 2);
    // Band 0 is the header, so the two remaining lines sit in bands 1 and 2.
    EXPECT_EQ(RowOf(p3, "L0011", rowH), 1);
    EXPECT_EQ(RowOf(p3, "L0012", rowH), 2);
    EXPECT_EQ(RowOf(p3, "24", rowH), 3); // the summary row is the fourth drawn row: 12 x 2
    // Four drawn rows (header, two lines, summary) give five horizontal lines.
    EXPECT_EQ(HorizontalLines(p3), 5);
    EXPECT_EQ(RowOf(p3, "L0010", rowH), -1);
    // Earlier pages have no summary and five full rows.
    const Page p1 = RenderPage(t, 0);
    // Six full rows give seven lines.
    EXPECT_EQ(HorizontalLines(p1), 7);
    EXPECT_EQ(RowOf(p1, "L0005", rowH), 5);
    EXPECT_EQ(RowOf(p1, "24", rowH), -1);

    // Ten lines fill two pages exactly: the third holds the header and the summary only.
    TTemplate t10 = Doc(Table(6, { Col("编码"), Col("数量", true) }), Lines(10));
    const Page last = RenderPage(t10, 2);
    // Only the header and the summary are drawn, so three lines and three texts: the two titles
    // and 10 x 2.
    EXPECT_EQ(HorizontalLines(last), 3);
    EXPECT_EQ(last.texts, (std::vector<QString> { "编码", "数量", "20" }));
}

TEST(TemplateTable, FillEmptyRows)
{
    auto table = Table(6, { Col("编码"), Col("数量", true) });
    // With this flag, unused rows are still drawn, so every page shows all 6 row bands.
    table->FillEmptyRows = true;
    TTemplate t = Doc(std::move(table), Lines(12));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(HorizontalLines(RenderPage(t, p)), 7) << p;
    // With empty rows filled, the summary moves to the last band (5) instead of following the data
    // directly.
    EXPECT_EQ(RowOf(RenderPage(t, 2), "24", 100), 5);
}

TEST(TemplateTable, WithoutDataOnlyTheHeader)
{
    auto table = Table(5, { Col("名称"), Col("") });
    // Two columns are given but three are asked for. An empty title and a missing column are both
    // shown as "Col n", counting from 1.
    table->Cols = 3;
    TTemplate t = Doc(std::move(table), Json::object());
    const Page p = RenderPage(t, 0);
    EXPECT_EQ(p.texts, (std::vector<QString> { "名称", "Col 2", "Col 3" }));
    // All five rows are drawn even without data, so six lines.
    EXPECT_EQ(HorizontalLines(p), 6);
    EXPECT_EQ(qv::CalcPageCount(t), 1);
}

TEST(TemplateTable, ColumnWidths)
{
    struct Case
    {
        std::vector<TTableColumn> cols;
        int n, box;
        std::vector<int> widths;
    };
    TTableColumn hidden = Col("h");
    hidden.Visible = false;
    // The box is in pixels, and WidthMM is scaled by kScale: 3 mm becomes 30 pixels and the
    // remaining 70 are split 35 and 35. With no fixed widths, 100 / 3 gives 33 and the last column
    // takes the remainder, 34. A hidden column reports -1. Fixed widths are never shrunk, and when
    // they use up the box (30 > 20) automatic columns get 0.
    const Case cases[] = {
        { {}, 3, 100, { 33, 33, 34 } }, { { Col("a", false, false, 3) }, 3, 100, { 30, 35, 35 } },
        { { hidden, Col("b"), Col("c") }, 3, 100, { -1, 50, 50 } },
        { { Col("a", false, false, 6), Col("b", false, false, 6) }, 2, 100, { 60, 60 } }, // fixed overflow stays
        { { Col("a", false, false, 3), Col("b") }, 3, 20, { 30, 0, 0 } }, // no room for automatic
    };
    for (const Case& c : cases) {
        auto t = Table(2, c.cols);
        // The column count is passed separately, so the empty column list still yields three
        // automatic columns.
        EXPECT_EQ(qv::TableColumnWidths(*t, c.n, c.box, kScale), c.widths);
    }
}

TEST(TemplateTable, CellTextsByFieldByPositionAndNumbers)
{
    Json data = Json::parse(R"({"sub": [
        {"名称": "螺丝", "价": 12.5, "数": 3.0, "率": 0.123456, "整": 7, "大": 1e22, "真": true},
        {"名称": "螺母", "价": "x"}]})");
    auto table = Table(4, { Col("名称"), Col("价"), Col("数"), Col("率"), Col("整"), Col("大"), Col("真") });
    // Widened to 400 mm so that the seven columns have room.
    table->WMM = 400;
    TTemplate t = Doc(std::move(table), data);
    const Page p = RenderPage(t, 0);
    // 3.0 loses its fraction, 0.123456 is rounded to four decimals, 1e22 is written out in full
    // digits, true becomes "True", and the string "x" in the price column is shown as given.
    for (const char* want : { "螺丝", "12.5", "3", "0.1235", "7", "10000000000000000000000", "True", "螺母", "x" })
        EXPECT_EQ(std::count(p.texts.begin(), p.texts.end(), QString(want)), 1) << want;

    // Columns without a field name take the row's members by position.
    auto positional = Table(3, { Col(""), Col("") });
    positional->Columns[0].Title = "甲";
    positional->Columns[1].Title = "乙";
    positional->Columns[0].FieldName.clear();
    positional->Columns[1].FieldName.clear();
    // The row's members are taken in their order ("x" then "y"), and the number 2 is shown as "2".
    const Page q = RenderPage(Doc(std::move(positional), Json::parse(R"({"sub": [{"x": "一", "y": 2}]})")), 0);
    EXPECT_EQ(q.texts, (std::vector<QString> { "甲", "乙", "一", "2" }));
}

TEST(TemplateTable, RowsOfArraysWithHeader)
{
    Json data
        = Json::parse(R"({"rows": [["品名", "数量", "备注"], ["甲", "2.5", "x"], ["乙", "1", "y"], ["丙", "abc"]]})");
    auto table = Table(6, { Col(""), Col("", true) }, "rows");
    // Cols 1 is raised to 3, the length of the header row.
    table->Cols = 1; // raised to the header row's length
    TTemplate t = Doc(std::move(table), data);
    // TableDataOf reports whether the first array is a header, how many data rows follow, and the
    // column count in effect.
    const qv::TableData td = qv::TableDataOf(static_cast<const TTableItem&>(*t.Items[0]), t.DataPtr());
    EXPECT_TRUE(td.hasHeader);
    EXPECT_EQ(td.dataRows, 3);
    EXPECT_EQ(td.cols, 3);
    const Page p = RenderPage(t, 0);
    // The short last row leaves its third cell empty. The summary of column 1 is 2.5 + 1 = 3.5,
    // and "abc" adds nothing.
    EXPECT_EQ(p.texts,
        (std::vector<QString> { "品名", "数量", "备注", "甲", "2.5", "x", "乙", "1", "y", "丙", "abc", "3.5" }));
}

TEST(TemplateTable, SummaryAndUpperCaseTotal)
{
    // Columns 0..3: NeedRMB on 2, NeedSummary on 3: the words span columns 0..2 and column 3 shows its total.
    auto table = Table(5, { Col("编码"), Col("名称"), Col("金额", false, true), Col("数量", true) });
    TTemplate t = Doc(std::move(table), Json::parse(R"({"sub": [{"金额": "10.10", "数量": "2"},
                                                               {"金额": "90.2", "数量": 3}]})"));
    const Page p = RenderPage(t, 0);
    const int rowH = 600 / 5;
    // 10.10 + 90.2 = 100.30, written out in upper-case words in band 3. The quantity total 2 + 3 =
    // 5 counts the string and the number alike.
    EXPECT_EQ(RowOf(p, "合计(大写): 壹佰元叁角", rowH), 3);
    EXPECT_EQ(RowOf(p, "5", rowH), 3);
    for (const auto& [pos, s] : p.textLines) {
        if (s.startsWith("合计")) {
            // The words start at the left edge of column 0, about 2 pixels in.
            EXPECT_NEAR(pos.x(), 2, 1);
        }
    }
    // The grid lines inside the span are covered in white, in the summary row only.
    std::vector<double> white;
    for (const auto& l : p.lines)
        if (l.color == QColor(Qt::white)) {
            white.push_back(l.line.x1());
            // Each cover line is inset 1 pixel from the top and bottom of the summary band, so the
            // outer grid stays visible.
            EXPECT_EQ(l.line.y1(), 3 * rowH + 1);
            EXPECT_EQ(l.line.y2(), 4 * rowH - 1);
        }
    // The covered borders are the ones between columns 0, 1 and 2 (x = 250 and 500). The border
    // before column 3 stays, because that column shows its own total.
    EXPECT_EQ(white, (std::vector<double> { 250, 500 }));

    // A hidden first column: no upper-case cell, the totals still show.
    auto hiddenFirst = Table(5, { Col("编码"), Col("金额", true, true), Col("数量", true) });
    hiddenFirst->Columns[0].Visible = false;
    const Page h = RenderPage(Doc(std::move(hiddenFirst), Lines(3)), 0);
    EXPECT_FALSE(std::any_of(h.texts.begin(), h.texts.end(), [](const QString& s) { return s.contains("合计"); }));
    // 3 lines x 1.25 and 3 lines x 2.
    EXPECT_EQ(std::count(h.texts.begin(), h.texts.end(), QString("3.75")), 1);
    EXPECT_EQ(std::count(h.texts.begin(), h.texts.end(), QString("6")), 1);
}

TEST(TemplateTable, TotalsCountEveryRowOnEveryPage)
{
    auto table = Table(4, { Col("编码"), Col("金额", true) });
    TTemplate t = Doc(std::move(table), Lines(7));
    const qv::TableData td = qv::TableDataOf(static_cast<const TTableItem&>(*t.Items[0]), t.DataPtr());
    // Sums are computed over all the lines at once, not per page: 7 x 1.25 = 8.75. A column
    // without NeedSummary reports 0.
    const auto sums = qv::TableColumnSums(static_cast<const TTableItem&>(*t.Items[0]), td);
    EXPECT_DOUBLE_EQ(sums[1], 8.75);
    EXPECT_DOUBLE_EQ(sums[0], 0);
    // 3 lines per page: 3, 3, then 1 plus the summary.
    EXPECT_EQ(qv::CalcPageCount(t), 3);
    EXPECT_EQ(RenderPage(t, 2).texts.back(), QString("8.75"));
}

TEST(TemplateTable, ANullCellEndsThePage)
{
    TTemplate t
        = Doc(Table(4, { Col("编码"), Col("金额", true) }), Json::parse(R"({"sub": [{"编码": "a", "金额": null}]})"));
    qvt::RecordingDevice dev;
    QPainter p(&dev);
    // Drawn through TemplateRenderer directly rather than RenderPage; only the returned value's
    // emptiness is checked.
    EXPECT_FALSE(TemplateRenderer(t).renderPage(p, 0, 254, 254, false).isEmpty());
}

// A static table placed before the lines table does not decide the page count.
TEST(TemplateTable, EveryTableBoundToAnArrayCountsForPages)
{
    TTemplate t;
    // An empty binding makes this a static table, drawn on every page without lines.
    auto header = Table(3, { Col("甲"), Col("乙") }, "");
    header->YMM = 0;
    header->HMM = 10;
    auto lines = Table(6, { Col("编码"), Col("数量", true) });
    lines->YMM = 20;
    t.Items.push_back(std::move(header));
    t.Items.push_back(std::move(lines));
    t.Data = Lines(23);
    // The lines table holds 5 lines per page: 20 lines fill four pages, then 3 lines and the
    // summary take a fifth. The static table's 3 rows play no part.
    ASSERT_EQ(qv::CalcPageCount(t), 5);
    std::map<QString, int> seen;
    for (int p = 0; p < 5; ++p) {
        const Page page = RenderPage(t, p);
        EXPECT_EQ(std::count(page.texts.begin(), page.texts.end(), QString("甲")), 1); // on every page
        for (const QString& s : page.texts)
            if (s.startsWith("L"))
                ++seen[s];
    }
    // Each of the 23 codes shows up on exactly one page.
    EXPECT_EQ(seen.size(), 23u);
    for (const auto& [code, n] : seen)
        EXPECT_EQ(n, 1) << code.toStdString();
}

// Fewer than 2 rows (0 is what a table without "rows" reads) draws and pages as 2 rows.
TEST(TemplateTable, FewerThanTwoRowsActAsTwo)
{
    for (int rows : { 0, 1, -5 }) {
        TTemplate t = Doc(Table(rows, { Col("编码") }), Lines(3));
        ASSERT_EQ(qv::CalcPageCount(t), 3) << rows;
        const Page p = RenderPage(t, 1);
        std::vector<double> ys;
        for (const auto& l : p.lines)
            if (l.line.y1() == l.line.y2())
                ys.push_back(l.line.y1());
        // Two rows in 600 pixels give bands of 300, so lines at 0, 300 and 600.
        EXPECT_EQ(ys, (std::vector<double> { 0, 300, 600 })) << rows;
        // With one line per page, page index 1 holds the second line.
        EXPECT_EQ(p.texts, (std::vector<QString> { "编码", "L0002" })) << rows;
    }
}

TEST(TemplateTable, ThousandLinesPageWithEachLineOnce)
{
    auto table = Table(21, { Col("编码"), Col("名称"), Col("金额", true, true), Col("数量", true) });
    table->HMM = 250;
    table->WMM = 190;
    TTemplate t = Doc(std::move(table), Lines(1000));
    const int pages = qv::CalcPageCount(t);
    // 21 rows leave 20 lines per page: 1000 / 20 = 50 full pages, and the summary needs a 51st.
    ASSERT_EQ(pages, 51); // 50 full pages, then one for the summary
    std::map<QString, int> seen;
    int summaries = 0, footers = 0;
    for (int p = 0; p < pages; ++p) {
        const Page page = RenderPage(t, p);
        for (const QString& s : page.texts) {
            if (s.startsWith("L"))
                ++seen[s];
            if (s.startsWith("合计(大写)")) {
                ++summaries;
                EXPECT_EQ(p, pages - 1);
                // 1000 x 1.25 = 1250 in upper-case words.
                EXPECT_EQ(s, QString("合计(大写): 壹仟贰佰伍拾元整"));
            }
        }
        // The footer numbers pages from 1, with the total taken from CalcPageCount.
        footers += page.footer == QString("第 %1 页，共 51 页").arg(p + 1) ? 1 : 0;
        if (p == pages - 1) {
            // The quantity total, 1000 x 2.
            EXPECT_EQ(std::count(page.texts.begin(), page.texts.end(), QString("2000")), 1);
        }
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& kv) { return kv.second == 1; }));
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(footers, 51);
}

} // namespace
