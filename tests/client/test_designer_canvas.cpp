// The designer's surface with the mouse: selecting, moving, corner resizes, table column borders, table
// height, the right button, the double click that opens an editor, and what the surface draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "templates/template_designer.h"
#include "templates/template_designer_geom.h"
#include "templates/template_renderer.h"

using qv::Json;

namespace {

// The designer at 96 dpi whose item editors are answered by the test.
class TestDesigner : public TFormTemplateDesigner
{
public:
    TestDesigner() { SetScreenDpi(96); }
    int editors = 0;
    QString editorClass;

protected:
    int ExecEditor(QDialog& editor) override
    {
        ++editors;
        editorClass = QString::fromLatin1(editor.metaObject()->className());
        return QDialog::Rejected;
    }
};

QString TextTemplate()
{
    // A text item at 20,20 mm of 100 x 20 mm: pixels 76..454 x 76..151; a table at 20,50 mm of 160 x 80 mm
    // with four automatic columns: pixels 76..680 x 189..491, borders at 227, 378, 529, right edge 681.
    return QStringLiteral(R"({"items": [
        {"type": "text", "xmm": 20, "ymm": 20, "wmm": 100, "hmm": 20, "text": "文本"},
        {"type": "table", "xmm": 20, "ymm": 50, "wmm": 160, "hmm": 80, "rows": 3, "cols": 4,
         "tableDataBinding": "sub", "columns": [{"title": "a"}, {"title": "b"}, {"title": "c"}, {"title": "d"}]}
    ]})");
}

class DesignerCanvas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d.LoadTemplateJSON(TextTemplate());
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    }
    QWidget* Box() { return d.PaintBox1; }
    TTemplateItem& Item(int i) { return *d.Template()->Items[i]; }
    TTableItem& Table() { return static_cast<TTableItem&>(Item(1)); }
    std::vector<int> Widths()
    {
        std::vector<int> w;
        for (const TTableColumn& c : Table().Columns)
            w.push_back(c.WidthMM);
        return w;
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(Box(), to);
        QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, to);
    }

    TestDesigner d;
};

TEST_F(DesignerCanvas, APressSelectsTheTopmostItemAndMovesIt)
{
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(d.Selected(), 0);
    QTest::mouseMove(Box(), QPoint(238, 138)); // 38 px = 10.05 mm
    EXPECT_EQ(Item(0).XMM, 30);
    EXPECT_EQ(Item(0).YMM, 30);
    QTest::mouseMove(Box(), QPoint(200 - 1000, 100 - 1000)); // off the page is allowed
    EXPECT_EQ(Item(0).XMM, 20 - 265);
    EXPECT_EQ(Item(0).YMM, 20 - 265);
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(200 - 1000, 100 - 1000));
    EXPECT_EQ(Item(0).WMM, 100);
    EXPECT_EQ(Item(0).HMM, 20);

    // After the release the pointer moves nothing.
    d.PaintBox1MouseMove(Qt::NoButton, 500, 500);
    EXPECT_EQ(Item(0).XMM, 20 - 265);

    // A press where nothing lies clears the selection.
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 900));
    EXPECT_EQ(d.Selected(), -1);
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 900));
}

TEST_F(DesignerCanvas, TheBottomRightHandleDraggedPastTheLeftEdgeFlipsTheBox)
{
    Item(0).WMM = 20;
    Item(0).HMM = 10; // pixels 76..151 x 76..113; the grip is taken from inside the box
    Drag(QPoint(150, 112), QPoint(37, 112));
    EXPECT_EQ(Item(0).XMM, 10);
    EXPECT_EQ(Item(0).YMM, 20);
    EXPECT_EQ(Item(0).WMM, 10);
    EXPECT_EQ(Item(0).HMM, 10);

    // The top-left handle pushed past the opposite corner keeps 5 mm.
    Item(0).XMM = 20;
    Item(0).YMM = 20;
    Item(0).WMM = 20;
    Item(0).HMM = 10;
    Drag(QPoint(76, 76), QPoint(148, 110)); // near the far corner (40, 30) mm
    EXPECT_EQ(Item(0).XMM, 39);
    EXPECT_EQ(Item(0).YMM, 29);
    EXPECT_EQ(Item(0).WMM, 5);
    EXPECT_EQ(Item(0).HMM, 5);
}

TEST_F(DesignerCanvas, PressingAnInnerBorderFixesTheColumnsAndDraggingMovesOnlyThatBorder)
{
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(227, 300));
    EXPECT_EQ(d.Selected(), 1);
    EXPECT_EQ(Widths(), (std::vector<int> { 40, 40, 40, 40 })) << "fixed on the press alone";
    QTest::mouseMove(Box(), QPoint(227 + 38, 300));
    EXPECT_EQ(Widths(), (std::vector<int> { 50, 30, 40, 40 }));
    QTest::mouseMove(Box(), QPoint(600, 300)); // stops 10 px short of the next border (378)
    EXPECT_EQ(Widths(), (std::vector<int> { 77, 3, 40, 40 }));
    QTest::mouseMove(Box(), QPoint(0, 300)); // and of the column's own left border (76)
    EXPECT_EQ(Widths(), (std::vector<int> { 3, 77, 40, 40 }));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
    EXPECT_EQ(Table().WMM, 160);
    EXPECT_EQ(Table().XMM, 20);
}

TEST_F(DesignerCanvas, TheRightEdgeSetsTheTableWidthAndTheLastColumnTogether)
{
    // The edge lies at 681, one pixel right of the table's rectangle: it is grabbed from inside.
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(679, 300));
    QTest::mouseMove(Box(), QPoint(679 + 76, 300)); // the frozen edge lies at 680
    EXPECT_EQ(Table().WMM, 180);
    EXPECT_EQ(Widths(), (std::vector<int> { 40, 40, 40, 60 }));
    QTest::mouseMove(Box(), QPoint(0, 300)); // no closer than 10 px to the last column's left border (529)
    EXPECT_EQ(Table().WMM, 123);
    EXPECT_EQ(Widths(), (std::vector<int> { 40, 40, 40, 3 }));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
}

// Hidden columns take no room: the border the user sees between two visible columns, or the table's right
// edge after a hidden last column, is what moves, and the columns always end where the table's lines end.
TEST_F(DesignerCanvas, BordersNextToHiddenColumnsMoveTheColumnsTheUserSees)
{
    const auto load = [this](int wmm, int cols, int hidden) {
        QString columns;
        for (int i = 0; i < cols; ++i)
            columns += QStringLiteral(R"(%1{"title": "c%2", "visible": %3})")
                           .arg(i ? ", " : "")
                           .arg(i)
                           .arg(i == hidden ? "false" : "true");
        d.LoadTemplateJSON(QStringLiteral(R"({"items": [{"type": "text", "xmm": 0, "ymm": 0, "wmm": 5, "hmm": 5},
            {"type": "table", "xmm": 20, "ymm": 50, "wmm": %1, "hmm": 80, "rows": 3, "cols": %2,
             "tableDataBinding": "sub", "columns": [%3]}]})")
                               .arg(wmm)
                               .arg(cols)
                               .arg(columns));
    };
    // The table's lines end at its width; the last visible column's border must end there too.
    const auto flush = [this] {
        const qv::design::TableColumnsPx c = qv::design::CalcTableColumnsPx(Table(), nullptr, d.PixelsPerMM());
        return c.pos.back() == qv::MMToPixels(Table().WMM, d.PixelsPerMM());
    };

    // c1 hidden: the border at 277 px lies between c0 and c2 (automatic: 201, 201 and 203 px).
    load(160, 4, 1);
    Drag(QPoint(277, 300), QPoint(277 + 38, 300));
    EXPECT_EQ(Widths(), (std::vector<int> { 63, 0, 43, 54 }));
    EXPECT_EQ(Table().WMM, 160);
    EXPECT_TRUE(flush());

    // The last column hidden: the edge the user sees is c2's, in right-edge mode.
    load(160, 4, 3);
    Drag(QPoint(679, 300), QPoint(679 + 76, 300));
    EXPECT_EQ(Widths(), (std::vector<int> { 53, 53, 74, 0 }));
    EXPECT_EQ(Table().WMM, 180);
    EXPECT_TRUE(flush());
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(476, 300)); // c1 | c2, not c2 | hidden c3
    QTest::mouseMove(Box(), QPoint(476 + 300, 300));
    EXPECT_EQ(Widths(), (std::vector<int> { 53, 124, 3, 0 })) << "stops 10 px short of the right edge";
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(776, 300));
    EXPECT_EQ(Table().WMM, 180);
    EXPECT_TRUE(flush());

    // Automatic widths that round unevenly (three thirds of 100 mm): fixed, they still fill the table.
    load(100, 3, -1);
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(76 + 126, 300));
    EXPECT_EQ(Widths(), (std::vector<int> { 33, 33, 34 }));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(76 + 126, 300));
    EXPECT_TRUE(flush());

    // A hidden first column makes no border of the table's left edge: a press there moves the table.
    load(160, 4, 0);
    Drag(QPoint(77, 300), QPoint(77 + 38, 300));
    EXPECT_EQ(Table().XMM, 30);
    EXPECT_EQ(Widths(), (std::vector<int> { 0, 0, 0, 0 }));
}

TEST_F(DesignerCanvas, TheBottomEdgeSetsTheTableHeightDownToFiveMillimetres)
{
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 490));
    QTest::mouseMove(Box(), QPoint(300, 490 + 38));
    EXPECT_EQ(Table().HMM, 90);
    QTest::mouseMove(Box(), QPoint(300, 0));
    EXPECT_EQ(Table().HMM, 5);
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 0));
    EXPECT_EQ(Table().YMM, 50);
    EXPECT_EQ(Widths(), (std::vector<int> { 0, 0, 0, 0 })) << "columns stay automatic";

    // Away from the borders a press moves the table (now 189..208 high).
    Drag(QPoint(300, 195), QPoint(300 + 38, 195));
    EXPECT_EQ(Table().XMM, 30);
}

TEST_F(DesignerCanvas, TheRightButtonSelectsNothingButIsRememberedForTheDoubleClick)
{
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    const std::string before = d.Template()->ToText();
    QTest::mousePress(Box(), Qt::RightButton, Qt::NoModifier, QPoint(700, 900));
    QTest::mouseMove(Box(), QPoint(100, 100));
    QTest::mouseRelease(Box(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(d.Selected(), 0);
    EXPECT_EQ(d.Template()->ToText(), before);
    d.PaintBox1DblClick(); // the last press lies outside the selection
    EXPECT_EQ(d.editors, 0);

    QTest::mouseDClick(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(d.editors, 1);
    EXPECT_EQ(d.editorClass, QStringLiteral("TFormTableEdit"));
    // The editor took the mouse: the pointer moving afterwards drags nothing.
    d.PaintBox1MouseMove(Qt::NoButton, 400, 400);
    d.PaintBox1MouseMove(Qt::LeftButton, 500, 500);
    EXPECT_EQ(Table().XMM, 20);
    QTest::mouseDClick(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(d.editorClass, QStringLiteral("TFormTextEdit"));
    QTest::mouseDClick(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 900));
    EXPECT_EQ(d.editors, 2);
}

TEST_F(DesignerCanvas, TheSurfaceIsThePageAtScaleWithTheSelectionInRed)
{
    d.LoadTemplateJSON(
        QStringLiteral(R"({"pageMarginLeftMM": 10, "items": [{"type": "text", "wmm": 20, "hmm": 10, "text": ""}]})"));
    EXPECT_EQ(d.PaintBox1->size(), QSize(794, 1123));
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(39, 20));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(39, 20));
    ASSERT_EQ(d.Selected(), 0);

    const QImage img = Box()->grab().toImage();
    const QColor red(Qt::red);
    EXPECT_EQ(img.pixelColor(38, 20), red) << "left edge at 10 mm";
    EXPECT_EQ(img.pixelColor(113, 20), red) << "right edge inside the box";
    EXPECT_EQ(img.pixelColor(60, 37), red) << "bottom edge";
    EXPECT_EQ(img.pixelColor(37, 20), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(60, 20), QColor(Qt::white));
    // Handles: 12 x 12, white with a red outline, centred on the corners.
    EXPECT_EQ(img.pixelColor(32, 0), red);
    EXPECT_EQ(img.pixelColor(35, 3), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(108, 32), red);
    EXPECT_EQ(img.pixelColor(111, 35), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(119, 43), red);

    d.BtnZoomIn->click();
    d.BtnZoomIn->click();
    EXPECT_EQ(d.PaintBox1->size(), QSize(1143, 1616));
    d.BtnZoomOut->click();
    d.BtnZoomOut->click();
    EXPECT_EQ(d.PaintBox1->size(), QSize(794, 1123));
    EXPECT_NEAR(d.Zoom(), 1.0, 1e-12);

    // Twelve steps either way, then the buttons do nothing.
    for (int i = 0; i < 20; ++i)
        d.BtnZoomIn->click();
    EXPECT_NEAR(d.Zoom(), std::pow(1.2, 12), 1e-9);
    for (int i = 0; i < 40; ++i)
        d.BtnZoomOut->click();
    EXPECT_NEAR(d.Zoom(), std::pow(1.2, -12), 1e-9);
}

TEST_F(DesignerCanvas, ABindingWithoutTextStillLeavesThePageEditable)
{
    const Json data = Json::parse(R"({"main": {"obj": {"a": 1}}})");
    d.LoadTemplateJSON(QStringLiteral(R"({"items": [{"type": "text", "wmm": 50, "hmm": 10, "text": "{main.obj}"}]})"));
    d.SetDesignData(&data);
    QTest::mousePress(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    const QImage img = Box()->grab().toImage();
    EXPECT_EQ(d.Selected(), 0);
    EXPECT_EQ(img.pixelColor(189 - 1, 25), QColor(Qt::red)) << "the selection is drawn after the error";
}

} // namespace
