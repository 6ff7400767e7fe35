// The designer's arithmetic: item rectangles and hit tests on the surface, corner grips, corner resizes,
// table column borders in pixels, column widths made fixed, hover cursors, zoom and the columns of a new
// table.
#include <gtest/gtest.h>

#include "templates/template_designer_geom.h"

using namespace qv::design;
using qv::Json;

namespace {

// DesignScale gives dots per inch over 25.4 mm per inch, times the zoom. Every pixel figure below
// comes from this scale at zoom 1.
const double kScale96 = DesignScale(96, 1.0); // 3.7795... pixels per millimetre

std::unique_ptr<TTextItem> Text(int x, int y, int w, int h)
{
    auto t = std::make_unique<TTextItem>();
    t->XMM = x;
    t->YMM = y;
    t->WMM = w;
    t->HMM = h;
    return t;
}

// With no data, MakeNewTableColumns gives the table Cols columns of width 0. The pixel and freeze
// tests treat these as automatic columns that share the table's width.
TTableItem Table(int w, int cols)
{
    TTableItem t;
    t.XMM = 20;
    t.YMM = 50;
    t.WMM = w;
    t.HMM = 80;
    t.Rows = 3;
    t.Cols = cols;
    MakeNewTableColumns(t, nullptr);
    return t;
}

TEST(DesignerGeom, ItemsLieWhereTheRendererDrawsThemAndTheTopmostIsHit)
{
    TTemplate tpl;
    tpl.PageMarginLeftMM = 10;
    tpl.Items.push_back(Text(0, 0, 20, 10));
    // The right edge adds the rounded 20 mm width (75.59 to 76) to the rounded left edge, rather
    // than rounding 30 mm (113.39), hence 114.
    const PxBox r = ItemRectPx(tpl, *tpl.Items[0], kScale96);
    EXPECT_EQ(r.left, 38); // 10 mm margin = 37.795 pixels
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 38 + 76);
    EXPECT_EQ(r.bottom, 38);

    // Left and top edges belong to the item, right and bottom ones do not: 38,0 and 113,37 hit,
    // while 37,5, 114,5 and 50,38 give -1.
    const struct
    {
        int x, y, hit;
    } cases[] = {
        { 39, 5, 0 },
        { 38, 0, 0 },
        { 37, 5, -1 },
        { 113, 37, 0 },
        { 114, 5, -1 },
        { 50, 38, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemAt(tpl, kScale96, c.x, c.y), c.hit) << c.x << "," << c.y;

    // The print offset shifts like the margin; an overlap goes to the item drawn on top.
    tpl.PrintOffsetXMM = -10;
    tpl.PrintOffsetYMM = 5;
    // This item spans 19..95 by 19..57 pixels, so 30,25 lies in both and goes to index 1, the one
    // pushed last; 10,25 lies only in item 0.
    tpl.Items.push_back(Text(5, 0, 20, 10));
    EXPECT_EQ(ItemRectPx(tpl, *tpl.Items[0], kScale96).left, 0);
    EXPECT_EQ(ItemRectPx(tpl, *tpl.Items[0], kScale96).top, 19);
    EXPECT_EQ(ItemAt(tpl, kScale96, 30, 25), 1);
    EXPECT_EQ(ItemAt(tpl, kScale96, 10, 25), 0);
}

TEST(DesignerGeom, APressGrabsTheNearestCornerWithinSixPixels)
{
    const PxBox r { 100, 100, 200, 150 };
    // Grips reach six pixels on each axis: 206,156 still takes the bottom-right corner, 207,150
    // does not, and edge midpoints are no grips.
    const struct
    {
        int x, y, handle;
    } cases[] = {
        { 200, 150, hBottomRight },
        { 206, 156, hBottomRight },
        { 194, 144, hBottomRight },
        { 207, 150, hMove },
        { 100, 100, hTopLeft },
        { 94, 106, hTopLeft },
        { 200, 100, hTopRight },
        { 100, 150, hBottomLeft },
        { 150, 125, hMove },
        { 100, 125, hMove },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandleAt(r, c.x, c.y), c.handle) << c.x << "," << c.y;
    // In a box smaller than the grips the bottom-right corner wins.
    EXPECT_EQ(HandleAt({ 100, 100, 104, 104 }, 102, 102), hBottomRight);
}

TEST(DesignerGeom, ACornerDragKeepsTheOppositeCornerFlipsAndKeepsFiveMillimetres)
{
    const MMRect box { 10, 10, 20, 10 }; // right edge 30, bottom 20
    // The corner opposite the dragged one stays put. Dragging the bottom-right to x 0 crosses the
    // left edge at 10, which then becomes the right edge.
    const struct
    {
        const char* what;
        int handle;
        double cx, cy;
        MMRect want;
    } cases[] = {
        { "bottom-right out", hBottomRight, 40, 35, { 10, 10, 30, 25 } },
        { "bottom-right past the left edge flips", hBottomRight, 0, 20, { 0, 10, 10, 10 } },
        { "top-left shrunk below 5 mm", hTopLeft, 28, 19, { 28, 19, 5, 5 } },
        { "top-right", hTopRight, 40, 5, { 10, 5, 30, 15 } },
        { "bottom-left", hBottomLeft, 12, 30, { 12, 10, 18, 20 } },
        { "bottom-right shrunk below 5 mm moves the box", hBottomRight, 12, 11, { 7, 6, 5, 5 } },
        { "halves round to even", hBottomRight, 25.5, 24.5, { 10, 10, 16, 14 } },
    };
    for (const auto& c : cases) {
        // Under 5 mm the dragged corner stays and the box reaches past the fixed one: bottom-right
        // at 12,11 ends at 7..12 by 6..11. The cursor rounds half to even, 25.5 to 26 and 24.5 to
        // 24, giving 16 by 14.
        const MMRect m = ResizeByHandle(box, c.handle, c.cx, c.cy);
        EXPECT_EQ(m.x, c.want.x) << c.what;
        EXPECT_EQ(m.y, c.want.y) << c.what;
        EXPECT_EQ(m.w, c.want.w) << c.what;
        EXPECT_EQ(m.h, c.want.h) << c.what;
    }
}

TEST(DesignerGeom, TableColumnsInPixelsFollowTheRenderersWidths)
{
    // 160 mm is 604.7 pixels, rounded to 605. 605 / 4 gives 151 each, the spare pixel goes to the
    // last column, and pos holds count + 1 borders.
    TTableItem t = Table(160, 4); // 605 pixels
    TableColumnsPx c = CalcTableColumnsPx(t, nullptr, kScale96);
    EXPECT_EQ(c.count, 4);
    EXPECT_EQ(c.widths, (std::vector<int> { 151, 151, 151, 152 }));
    EXPECT_EQ(c.pos, (std::vector<int> { 0, 151, 302, 453, 605 }));

    // A hidden column reports -1 and repeats the border before it. The other three share 605 as
    // 201 each, the last taking the 2 pixels left over.
    t.Columns[2].Visible = false;
    c = CalcTableColumnsPx(t, nullptr, kScale96);
    EXPECT_EQ(c.widths, (std::vector<int> { 201, 201, -1, 203 }));
    EXPECT_EQ(c.pos, (std::vector<int> { 0, 201, 402, 402, 605 }));

    // A data array of rows of arrays raises the count to its header row.
    const Json data = Json::parse(R"({"sub": [["a","b","c","d","e","f"], [1,2,3,4,5,6]]})");
    // The binding reaches the sub array, whose first row has six cells, so count rises to 6 while
    // Cols stays 4.
    EXPECT_EQ(CalcTableColumnsPx(t, &data, kScale96).count, 6);
    t.TableDataBinding.clear();
    EXPECT_EQ(CalcTableColumnsPx(t, &data, kScale96).count, 4);
}

TEST(DesignerGeom, ColumnWidthsAreSetAppendingColumnsAndFrozenFromPixels)
{
    TTableItem t;
    // Setting column 2 of a table with no columns appends columns 0 to 2 with a new table's
    // defaults; only the addressed one takes the width.
    SetTableColumnWidthMM(t, 2, 30);
    ASSERT_EQ(t.Columns.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.Columns[i].Title, QStringLiteral("标题%1").arg(i + 1));
        EXPECT_EQ(t.Columns[i].FieldName, QStringLiteral("R1C%1").arg(i + 1));
        EXPECT_EQ(t.Columns[i].TabIndex, i);
        EXPECT_TRUE(t.Columns[i].Visible);
        EXPECT_EQ(t.Columns[i].Alignment, 2);
    }
    EXPECT_EQ(t.Columns[0].WidthMM, 0);
    EXPECT_EQ(t.Columns[2].WidthMM, 30);
    // Widths clamp to 1..1000 mm, and an index of kColsMax or -1 changes nothing.
    SetTableColumnWidthMM(t, 0, 0);
    EXPECT_EQ(t.Columns[0].WidthMM, 1);
    SetTableColumnWidthMM(t, 1, 5000);
    EXPECT_EQ(t.Columns[1].WidthMM, 1000);
    SetTableColumnWidthMM(t, tplclamp::kColsMax, 10);
    SetTableColumnWidthMM(t, -1, 10);
    EXPECT_EQ(t.Columns.size(), 3u);

    // Automatic columns become fixed; hidden ones keep their width.
    TTableItem u = Table(160, 4);
    u.Columns[2].Visible = false;
    u.Columns[2].WidthMM = 7;
    const TableColumnsPx c = CalcTableColumnsPx(u, nullptr, kScale96);
    // Visible columns get their pixels back in millimetres: 201 / 3.7795 is 53.18, rounded to 53,
    // and 203 gives 53.71, rounded to 54. The hidden column keeps its 7 mm.
    FreezeTableColumnWidths(u, c.widths, c.count, kScale96);
    EXPECT_EQ(u.Columns[0].WidthMM, 53); // 201 px
    EXPECT_EQ(u.Columns[1].WidthMM, 53);
    EXPECT_EQ(u.Columns[2].WidthMM, 7);
    EXPECT_EQ(u.Columns[3].WidthMM, 54); // 203 px
}

TEST(DesignerGeom, TableBordersAndTheBottomEdgeAreFoundWithinFourPixels)
{
    const TTableItem t = Table(160, 4);
    const TableColumnsPx c = CalcTableColumnsPx(t, nullptr, kScale96);
    const PxBox r { 100, 100, 705, 400 };
    // Borders lie at 251, 402, 553 and 705 and belong to the column on their left. A border is
    // caught within four pixels (255 but not 256), and only between top and bottom inclusive.
    const struct
    {
        int x, y, column;
        bool rightEdge;
    } cases[] = {
        { 251, 200, 0, false },
        { 255, 200, 0, false },
        { 256, 200, -1, false },
        { 402, 100, 1, false },
        { 553, 400, 2, false },
        { 705, 250, 3, true },
        { 701, 250, 3, true },
        { 251, 99, -1, false },
        { 251, 401, -1, false },
    };
    for (const auto& k : cases) {
        const TableBorder b = TableBorderAt(r, c, k.x, k.y);
        EXPECT_EQ(b.column, k.column) << k.x << "," << k.y;
        EXPECT_EQ(b.rightEdge, k.rightEdge) << k.x << "," << k.y;
    }
    // The bottom is caught within four pixels either side of 400, for x from left to right
    // inclusive.
    EXPECT_TRUE(TableBottomAt(r, 300, 404));
    EXPECT_TRUE(TableBottomAt(r, 705, 396));
    EXPECT_FALSE(TableBottomAt(r, 300, 405));
    EXPECT_FALSE(TableBottomAt(r, 99, 400));
}

TEST(DesignerGeom, TheHoverCursorFollowsTheSelectionsGrips)
{
    TTemplate tpl;
    tpl.PageMarginLeftMM = 10;
    tpl.Items.push_back(Text(0, 0, 20, 10)); // 38..114 x 0..38
    tpl.Items.push_back(std::make_unique<TTableItem>(Table(160, 4))); // 76+38.. x 189..491
    // Only the selected item shows grips. A text item's corners give SizeFDiag at top-left and
    // bottom-right and SizeBDiag at the others, shown at 43,5 but not at 44,0. A table shows
    // SizeHor on its column borders and SizeVer on its bottom.
    const struct
    {
        int selected, x, y;
        Qt::CursorShape cursor;
    } cases[] = {
        { -1, 38, 0, Qt::ArrowCursor }, { 0, 38, 0, Qt::SizeFDiagCursor }, { 0, 43, 5, Qt::SizeFDiagCursor },
        { 0, 44, 0, Qt::ArrowCursor }, { 0, 114, 38, Qt::SizeFDiagCursor }, { 0, 114, 0, Qt::SizeBDiagCursor },
        { 0, 38, 38, Qt::SizeBDiagCursor }, { 0, 70, 20, Qt::ArrowCursor }, { 1, 114 + 151, 300, Qt::SizeHorCursor },
        { 1, 114 + 605, 300, Qt::SizeHorCursor }, { 1, 300, 491, Qt::SizeVerCursor }, { 1, 300, 300, Qt::ArrowCursor },
        { 1, 114, 189, Qt::ArrowCursor }, // a table's corners are no grips
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoverCursor(tpl, c.selected, kScale96, c.x, c.y), c.cursor)
            << c.selected << ": " << c.x << "," << c.y;
}

TEST(DesignerGeom, ZoomingInAndOutAsOftenReturnsToTheScale)
{
    double zoom = 1.0;
    zoom *= kZoomStep;
    zoom *= kZoomStep;
    // Two steps give 1.44, so each step is 1.2. The results are compared within 1e-12, since
    // multiplying and dividing by 1.2 need not cancel exactly in binary.
    EXPECT_NEAR(DesignScale(96, zoom), 96 / 25.4 * 1.44, 1e-12);
    zoom /= kZoomStep;
    zoom /= kZoomStep;
    EXPECT_NEAR(DesignScale(96, zoom), kScale96, 1e-12);
}

TEST(DesignerGeom, ANewTableTakesItsColumnsFromTheFirstLine)
{
    // Object rows give the first object's keys as titles and field names, and array rows take the
    // first array as the header. Without usable rows, Cols stays 4 with default titles. A header
    // with a cell that is not text keeps its column count but takes default titles for all.
    const struct
    {
        const char* data; // nullptr: none
        int cols;
        std::vector<const char*> titles;
    } cases[] = {
        { R"({"sub": [{"名称": "螺栓", "数量": 2, "单价": 1.5}, {"名称": "垫圈"}]})", 3, { "名称", "数量", "单价" } },
        { R"({"sub": [["品名", "数量"], ["螺栓", 2]]})", 2, { "品名", "数量" } },
        { nullptr, 4, { "标题1", "标题2", "标题3", "标题4" } },
        { R"({"sub": []})", 4, { "标题1", "标题2", "标题3", "标题4" } },
        { R"({"sub": {"a": 1}})", 4, { "标题1", "标题2", "标题3", "标题4" } },
        { R"({"main": {}})", 4, { "标题1", "标题2", "标题3", "标题4" } },
        { R"({"sub": [[null, "b"]]})", 2, { "标题1", "标题2" } }, // a header cell without text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data ? c.data : "no data");
        TTableItem t;
        t.Cols = 4;
        const Json data = c.data ? Json::parse(c.data) : Json();
        MakeNewTableColumns(t, c.data ? &data : nullptr);
        EXPECT_EQ(t.Cols, c.cols);
        ASSERT_EQ(t.Columns.size(), c.titles.size());
        for (size_t i = 0; i < c.titles.size(); ++i) {
            const QString title = QString::fromUtf8(c.titles[i]);
            EXPECT_EQ(t.Columns[i].Title, title);
            // Default titles pair with field names R1C1, R1C2 and so on, while titles taken from
            // data serve as their own field names.
            const bool plain = title.startsWith(QStringLiteral("标题"));
            EXPECT_EQ(t.Columns[i].FieldName, plain ? QStringLiteral("R1C%1").arg(i + 1) : title);
            EXPECT_EQ(t.Columns[i].TabIndex, int(i));
            EXPECT_EQ(t.Columns[i].WidthMM, 0);
            EXPECT_EQ(t.Columns[i].Alignment, 2);
            EXPECT_TRUE(t.Columns[i].Visible);
        }
    }
}

} // namespace
