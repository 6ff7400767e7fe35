#pragma once
// The designer's arithmetic, apart from any widget: where an item lies on the design surface, which item or
// grip a press hits, how a corner drag reshapes a box, and the table column borders in pixels. Pixels are
// those of the design surface, whose origin is the page's corner; millimetres are the template's.
#include <Qt>

#include <vector>

#include "core/json.h"
#include "templates/template_types.h"

namespace qv::design {

inline constexpr double kZoomStep = 1.2;
// Twelve steps either way (about 0.11 to 8.9): further in, fonts and the page outgrow what can be drawn.
inline constexpr double kZoomMax = 9.0; // 1.2^12 is 8.92
inline constexpr double kZoomMin = 1.0 / kZoomMax;
inline constexpr int kHandleHalf = 6; // a handle is drawn from corner - 6 to corner + 6
inline constexpr int kHandleHit = 6; // a press this close to a corner grabs it
inline constexpr int kHandleHover = 5; // the resize cursor shows this close to a corner
inline constexpr int kBorderHit = 4; // table column borders and bottom edge
inline constexpr int kBorderGap = 10; // a dragged border stays this far from its neighbours, pixels
inline constexpr int kMinBoxMM = 5; // corner resizes and table heights

// Pixels per millimetre on the surface: the screen's dots per inch / 25.4, times the zoom.
double DesignScale(double screenDpi, double zoom);

// Nearest integer, halves to even (as every millimetre and pixel value of the templates is rounded).
int RoundHalfEven(double v);

// A rectangle by its edges; right and bottom lie just outside.
struct PxBox
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// Where the renderer puts the page's millimetre 0: the left and top margins plus the print offset.
int PageOriginX(const TTemplate& tpl, double scale);
int PageOriginY(const TTemplate& tpl, double scale);

PxBox ItemRectPx(const TTemplate& tpl, const TTemplateItem& item, double scale);

// The topmost item (latest in the list) whose rectangle holds the point; -1 for none.
int ItemAt(const TTemplate& tpl, double scale, int x, int y);

// A table's columns as the renderer lays them out: `widths` per column (-1 hidden), `pos` the left border
// of each column relative to the table's left edge plus one more, the right edge.
struct TableColumnsPx
{
    int count = 1;
    std::vector<int> widths;
    std::vector<int> pos;
};
TableColumnsPx CalcTableColumnsPx(const TTableItem& table, const Json* data, double scale);

// Sets column `index`'s width (1..1000 mm), first appending columns "标题n" / "R1Cn" up to it when the table
// has no settings for it yet. An index beyond the column limit changes nothing.
void SetTableColumnWidthMM(TTableItem& table, int index, int mm);
// Every column with a width of 0 or more gets its pixel width in millimetres: automatic widths become fixed.
// The last visible column then takes what rounding left over, so the columns end where the table ends (when
// it cannot, being 1 mm wide, the table takes the columns' width).
void FreezeTableColumnWidths(TTableItem& table, const std::vector<int>& widths, int count, double scale);
// The sum of the widths (mm) of the visible columns below `count`, leaving out column `except`.
int VisibleColumnsMM(const TTableItem& table, const std::vector<int>& widths, int count, int except = -1);

// Corner grips, and 0 for a move.
enum Handle { hMove = 0, hBottomRight = 1, hTopLeft = 2, hTopRight = 3, hBottomLeft = 4 };

// The corner a press grabs (bottom-right, top-left, top-right, bottom-left tried in that order), or hMove.
int HandleAt(const PxBox& r, int x, int y);
// The pixel position of a handle's corner.
void HandleCorner(const PxBox& r, int handle, int& x, int& y);

// A press near a border the user sees: `column` is the visible column left of it (-1 none) and `next` the
// visible column right of it; hidden columns between them take no room and are never dragged. The last
// visible column's border is the right edge (`next` -1). The table's left edge is no border.
struct TableBorder
{
    int column = -1;
    int next = -1;
    bool rightEdge = false;
};
TableBorder TableBorderAt(const PxBox& r, const TableColumnsPx& cols, int x, int y);
bool TableBottomAt(const PxBox& r, int x, int y);

// Geometry of an item in millimetres.
struct MMRect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
// The box after dragging `handle` so that its corner lies at (cornerX, cornerY) mm: the opposite corner of
// `start` stays, dragging past it flips the box, and neither side becomes less than 5 mm.
MMRect ResizeByHandle(const MMRect& start, int handle, double cornerX, double cornerY);

// Keeps item geometry within what the template form stores, so a saved template reads back as it was drawn.
int ClampShiftMM(int v);
int ClampSizeMM(int v);

// The cursor over (x, y) when nothing is dragged: it follows the selected item's grips only.
Qt::CursorShape HoverCursor(const TTemplate& tpl, int selected, double scale, int x, int y);

// The columns a new table gets from the data's "sub": one per cell of a first element that is an array, or
// per member of a first element that is an object (title and field the text or name, automatic width,
// centred); without such data `cols` columns "标题n" bound to "R1Cn".
void MakeNewTableColumns(TTableItem& table, const Json* data);

} // namespace qv::design
