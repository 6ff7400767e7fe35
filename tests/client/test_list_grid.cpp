// The list grid: display pictures, the JSON row model (checked by QAbstractItemModelTester), the cell hook
// and footer sums, user layout edits, and the layout kept in gridset.ini across added and dropped columns.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/inifile.h"
#include "controls/listgrid.h"
#include "support/testdirs.h"

namespace {

using qv::Json;

// Commas group thousands, 0 forces a digit and # drops trailing zeros. Rounding follows the
// decimal value as written, so 999.995 and -1234.005 round away from zero although their binary
// values lie just below the half. -0.004 becomes 0.00 without a sign, and an empty picture gives
// the shortest text, 0.3 for 0.1 + 0.2.
TEST(ListGridPicture, FormatsLikeTheListsAskFor)
{
    struct Case
    {
        const char* picture;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { "#,##0.00", 1234567.5, "1,234,567.50" },
        { "#,##0.00", 0, "0.00" },
        { "#,##0.00", -0.004, "0.00" },
        { "#,##0.00", -1234.005, "-1,234.01" },
        { "#,##0.00", 999.995, "1,000.00" },
        { "#0.00", 1234.5, "1234.50" },
        { "#,##0.##", 1234.5, "1,234.5" },
        { "#,##0.##", 7, "7" },
        { "#,##0.###", 0.0004, "0" },
        { "#,##0.###", 2.1235, "2.124" },
        { "#,##0", 1234.5, "1,235" },
        { "#,##0.", 12.4, "12" },
        { "", 0.1 + 0.2, "0.3" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::FormatFloatPicture(c.picture, c.value).toStdString(), c.text) << c.picture << " " << c.value;
}

// Two text columns and two number columns with pictures; only total has a footer sum, formatted by
// its own picture #0.00.
QVector<TGridColumn> Columns()
{
    return { TGridColumn::text("no", "单号", 120), TGridColumn::number("qty", "数量", 80, "#,##0.##"),
        TGridColumn::number("total", "金额", 100, "#,##0.00").sum("#0.00"), TGridColumn::text("remark", "备注", 200) };
}

// The rows mix numbers, numbers sent as text, text that is no number, a null, missing members and
// a number in a text column.
Json Rows()
{
    return Json::array({ Json { { "no", "A1" }, { "qty", 1.5 }, { "total", 1234.5 }, { "remark", "甲" } },
        Json { { "no", "A2" }, { "qty", "2.25" }, { "total", "0.1" } }, // numbers sent as text
        Json { { "no", "A3" }, { "qty", "abc" }, { "total", 0.2 }, { "remark", nullptr } }, Json { { "no", 4 } } });
}

TEST(ListGridModel, PassesTheModelTesterThroughColumnAndRowChanges)
{
    TJsonRowModel model;
    // Fatal mode stops the test at the first broken model rule, so each reset below is checked:
    // new rows, a non-array, fewer columns and clearing.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setColumns(Columns());
    model.setRows(Rows());
    model.setCellHook([](int, int, const Json&, TCellParams& p) { p.bold = true; });
    model.setRows(Json::object()); // not an array: no rows
    EXPECT_EQ(model.rowCount(), 0);
    model.setRows(Rows());
    model.setColumns({ TGridColumn::text("no", "单号", 120) });
    EXPECT_EQ(model.columnCount(), 1);
    model.clearRows();
}

TEST(ListGridModel, ShowsCellsFormattedAndSumsTheFooter)
{
    TJsonRowModel model;
    model.setColumns(Columns());
    model.setRows(Rows());
    ASSERT_EQ(model.rowCount(), 4);
    // Text numbers such as 2.25 and 0.1 are parsed and shown through the column's picture. abc
    // reads as 0, which #,##0.## shows as 0, and the number 4 in a text column shows as 4.
    const char* want[4][4] = { { "A1", "1.5", "1,234.50", "甲" }, { "A2", "2.25", "0.10", "" },
        { "A3", "0", "0.20", "" }, // text that is no number reads as 0
        { "4", "", "", "" } }; // missing members show nothing
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(model.data(model.index(r, c)).toString().toStdString(), want[r][c]) << r << "," << c;
    EXPECT_EQ(
        model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("金额"));
    // 1234.5 + 0.1 + 0.2 in binary is 1234.8000000000002; the footer shows the decimal sum.
    EXPECT_EQ(model.footerText(2).toStdString(), "1234.80");
    // A column without a sum gives an empty footer; with no rows, the total footer still formats 0
    // as 0.00.
    EXPECT_EQ(model.footerText(1).toStdString(), "");
    model.clearRows();
    EXPECT_EQ(model.footerText(2).toStdString(), "0.00");
}

TEST(ListGridModel, CellHookReplacesTextColourAndWeight)
{
    TJsonRowModel model;
    QVector<TGridColumn> cols = Columns();
    // The second argument makes the column bold, which is why cell 2,2 is bold though the hook
    // sets only its text and colour.
    cols[2].colored(QColor("#FF0000"), true);
    model.setColumns(cols);
    model.setRows(Rows());
    // As the debt column does: a zero amount shows a grey dash.
    model.setCellHook([&model](int row, int col, const Json& obj, TCellParams& p) {
        // number can return no value, hence value_or(-1); 0.2 compares exactly because the cell
        // holds that same double.
        if (col == 2 && model.number(row, col).value_or(-1) == 0.2) {
            p.text = QString::fromUtf8("—");
            p.color = QColor("#808080");
        }
        if (col == 0 && qv::JsonStr(obj, "no") == "A1")
            p.bold = true;
    });
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), QString::fromUtf8("—"));
    EXPECT_EQ(model.data(model.index(2, 2), Qt::ForegroundRole).value<QColor>(), QColor("#808080"));
    EXPECT_TRUE(model.data(model.index(2, 2), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor("#FF0000"));
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
    // A cell made bold neither by its column nor by the hook returns no font at all.
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).isValid());
    EXPECT_EQ(model.displayText(2, 2), QString::fromUtf8("—"));
}

TEST(ListGrid, OnlyTheUsersMovesAndResizesCountAsLayoutEdits)
{
    TListGrid grid;
    QSignalSpy edits(&grid, &TListGrid::layoutEdited);
    grid.setColumns(Columns());
    grid.setColumnVisible(3, false);
    grid.setColumnVisible(3, true);
    // Visibility set from code is no edit; only the header's move and resize raise layoutEdited,
    // once each.
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(grid.columnWidth(3), 200);

    QHeaderView* h = grid.view()->horizontalHeader();
    h->moveSection(0, 2);
    EXPECT_EQ(edits.count(), 1);
    h->resizeSection(1, 150);
    EXPECT_EQ(edits.count(), 2);
    EXPECT_EQ(grid.columnWidth(1), 150);
    // A hidden column keeps its width.
    grid.setColumnVisible(1, false);
    EXPECT_EQ(grid.columnWidth(1), 150);
}

TEST(ListGrid, FirstRowIsCurrentAfterRowsArriveAndNoneWhenEmpty)
{
    TListGrid grid;
    grid.setColumns(Columns());
    EXPECT_EQ(grid.currentRow(), -1);
    grid.setRows(Rows());
    EXPECT_EQ(grid.currentRow(), 0);
    grid.setCurrentRow(2);
    EXPECT_EQ(grid.currentRow(), 2);
    grid.clearRows();
    EXPECT_EQ(grid.currentRow(), -1);
}

// Where the thumb is drawn: the darker half of the bar's picture (the track is light, the thumb dark).
int ThumbSide(QScrollBar* bar)
{
    const QImage img = bar->grab().toImage();
    // Averages the grey of the bar's middle pixel row over a span; max(1, ...) keeps a bar
    // narrower than four pixels from dividing by zero.
    auto shade = [&](int x0, int x1) {
        qint64 sum = 0;
        for (int x = x0; x < x1; ++x)
            sum += qGray(img.pixel(x, img.height() / 2));
        return sum / std::max(1, x1 - x0);
    };
    const int w = img.width();
    // A lower grey is darker, so the quarter with the darker average holds the thumb.
    return shade(0, w / 4) < shade(w - w / 4, w) ? -1 : 1; // -1 left, 1 right
}

TEST(ListGrid, HorizontalBarFollowsTheView)
{
    TListGrid grid;
    grid.setColumns(Columns());
    grid.setRows(Rows());
    // 300 pixels are fewer than the columns' 500, so the view can scroll and the grid's own bar
    // shows.
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // The grid keeps a horizontal bar of its own beside the view's; range, page step and value
    // must match in both.
    QScrollBar* bar = grid.horizontalScrollBar();
    QScrollBar* inner = grid.view()->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), inner->maximum());
    EXPECT_EQ(bar->pageStep(), inner->pageStep());
    EXPECT_EQ(inner->value(), 0);
    EXPECT_EQ(ThumbSide(bar), -1) << "the view shows its first columns: the thumb is seen at the left";

    // The view scrolls to the last column (as when the current cell moves there).
    grid.view()->scrollTo(grid.model()->index(0, 3));
    // Events are processed so that the view's new position reaches the grid's bar before the
    // comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(inner->value(), inner->maximum());
    EXPECT_EQ(bar->value(), inner->value());
    EXPECT_EQ(ThumbSide(bar), 1);

    // The user drags the thumb back; wider columns change the range and both bars stay together.
    bar->setValue(10);
    EXPECT_EQ(inner->value(), 10);
    // Widening column 3 to 600 raises the maximum, so the value 10 now sits near the start and the
    // thumb shows at the left.
    grid.setColumnWidth(3, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->maximum(), inner->maximum());
    EXPECT_EQ(bar->value(), inner->value());
    EXPECT_EQ(ThumbSide(bar), -1);
}

class GridLayoutFile : public ::testing::Test
{
protected:
    QString ini() const { return dir.file("gridset.ini"); }
    static QStringList Fields(const TListGrid& g)
    {
        QStringList out;
        // visualOrder lists logical column indexes in the order shown, so Fields gives the field
        // names from left to right.
        for (int c : g.visualOrder())
            out << g.model()->columns()[c].field;
        return out;
    }
    qvt::TempDir dir;
};

TEST_F(GridLayoutFile, RestoresOrderAndWidthsSavedByAnotherGrid)
{
    TListGrid a;
    a.setColumns(Columns());
    a.moveColumn(3, 0); // remark first
    a.view()->horizontalHeader()->resizeSection(2, 155);
    a.setColumnVisible(1, false); // a hidden column keeps its place and width
    // false saves the layout into the named section, and true, as used below, loads it.
    GridLayoutIniFile(&a, ini(), "gridsetbill", false);

    TListGrid b;
    b.setColumns(Columns());
    GridLayoutIniFile(&b, ini(), "gridsetbill", true);
    EXPECT_EQ(Fields(b), (QStringList { "remark", "no", "qty", "total" }));
    // Logical column 2 is total, resized to 155; qty, hidden in the saving grid, keeps its design
    // width of 80.
    EXPECT_EQ(b.columnWidth(2), 155);
    EXPECT_EQ(b.columnWidth(1), 80);
    EXPECT_EQ(GridLayoutSignature(&b), GridLayoutSignature(&a));

    // Another section of the same file is left alone.
    TListGrid c;
    c.setColumns(Columns());
    GridLayoutIniFile(&c, ini(), "gridsetgoods", true);
    EXPECT_EQ(Fields(c), (QStringList { "no", "qty", "total", "remark" }));
}

TEST_F(GridLayoutFile, AColumnAddedLaterKeepsItsPlaceAndADroppedOneIsIgnored)
{
    // Saved by an older program: no "ext1", but a column "old" since dropped.
    IniFile f(ini());
    f.BeginUpdate();
    const struct
    {
        const char* field;
        int index;
        int width;
    } saved[] = { { "total", 0, 130 }, { "old", 1, 90 }, { "no", 2, 140 }, { "qty", 3, 60 }, { "remark", 4, 210 } };
    for (const auto& s : saved) {
        f.WriteInteger("gridsetbill", QString(s.field) + ".Index", s.index);
        f.WriteInteger("gridsetbill", QString(s.field) + ".Width", s.width);
    }
    f.EndUpdate();

    QVector<TGridColumn> cols = Columns();
    cols.insert(2, TGridColumn::text("ext1", "自定义1", 110)); // no, qty, ext1, total, remark
    TListGrid g;
    g.setColumns(cols);
    GridLayoutIniFile(&g, ini(), "gridsetbill", true);
    // Saved columns keep their saved order with old left out, while ext1, which the file does not
    // name, stays at its design place 2 with its design width of 110.
    EXPECT_EQ(Fields(g), (QStringList { "total", "no", "ext1", "qty", "remark" }));
    EXPECT_EQ(g.columnWidth(g.columnOf("ext1")), 110);
    EXPECT_EQ(g.columnWidth(g.columnOf("total")), 130);
    EXPECT_EQ(g.columnWidth(g.columnOf("no")), 140);
}

TEST_F(GridLayoutFile, MissingFileOrSectionOrBadValuesLeaveTheDesign)
{
    TListGrid g;
    g.setColumns(Columns());
    GridLayoutIniFile(&g, ini(), "gridsetbill", true);
    EXPECT_EQ(Fields(g), (QStringList { "no", "qty", "total", "remark" }));

    IniFile f(ini());
    // A width that is no number, negative or as large as 100000 is ignored, as is a field without
    // a column, so each column keeps its design width.
    f.WriteString("gridsetbill", "no.Width", "abc");
    f.WriteInteger("gridsetbill", "qty.Width", -5);
    f.WriteInteger("gridsetbill", "total.Width", 100000);
    f.WriteInteger("gridsetbill", "x.Width", 1);
    GridLayoutIniFile(&g, ini(), "gridsetbill", true);
    EXPECT_EQ(g.columnWidth(0), 120);
    EXPECT_EQ(g.columnWidth(1), 80);
    EXPECT_EQ(g.columnWidth(2), 100);

    // Saving replaces the whole section.
    GridLayoutIniFile(&g, ini(), "gridsetbill", false);
    IniFile again(ini());
    EXPECT_FALSE(again.ValueExists("gridsetbill", "x.Width"));
    // Four columns with an Index and a Width each make 8 keys; x.Width is gone because the section
    // is written anew.
    EXPECT_EQ(again.ReadSection("gridsetbill").size(), 8);
}

} // namespace
