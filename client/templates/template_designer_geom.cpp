/*
 * Pixel geometry for the designer's surface: the scale from screen dpi and zoom, item rectangles
 * in surface pixels, and hit tests for items, corner grips, table column borders and a table's
 * bottom edge. Drags are turned back into whole-millimetre positions and sizes, held to the
 * template's limits. Table widths are worked out in pixels by CalcTableColumnsPx, where a negative
 * width marks a hidden column. FreezeTableColumnWidths and SetTableColumnWidthMM write those
 * widths back as millimetres. The canvas calls ItemAt first, then ItemRectPx, then the hit tests,
 * and last ResizeByHandle and the clamps; MakeNewTableColumns builds a new table's columns from
 * the first row of the data's "sub".
 */
#include "templates/template_designer_geom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "templates/template_binding.h"
#include "templates/template_renderer.h"
#include "templates/template_table.h"

namespace qv::design {

double DesignScale(double screenDpi, double zoom)
{
    // Screen dpi divided by millimetres per inch gives pixels per millimetre at zoom 1; the zoom
    // multiplies it.
    return screenDpi / kMMPerInch * zoom;
}

int RoundHalfEven(double v)
{
    // Millimetre results round through the same function as pixel positions, so both follow one
    // rounding rule.
    return MMToPixels(v, 1.0);
}

int PageOriginX(const TTemplate& tpl, double scale)
{
    // The print offset is included, so the designer shows items where they will print.
    return MMToPixels(tpl.PageMarginLeftMM + tpl.PrintOffsetXMM, scale);
}

int PageOriginY(const TTemplate& tpl, double scale)
{
    return MMToPixels(tpl.PageMarginTopMM + tpl.PrintOffsetYMM, scale);
}

PxBox ItemRectPx(const TTemplate& tpl, const TTemplateItem& item, double scale)
{
    const int ox = PageOriginX(tpl, scale), oy = PageOriginY(tpl, scale);
    PxBox r;
    r.left = MMToPixels(item.XMM, scale) + ox;
    r.top = MMToPixels(item.YMM, scale) + oy;
    // Each edge is rounded from millimetres on its own rather than as left plus a rounded width,
    // so items that share an edge in millimetres share the same pixel edge.
    r.right = MMToPixels(item.XMM + item.WMM, scale) + ox;
    r.bottom = MMToPixels(item.YMM + item.HMM, scale) + oy;
    return r;
}

int ItemAt(const TTemplate& tpl, double scale, int x, int y)
{
    // The list is searched from the end, so the last item whose rectangle holds the point wins; -1
    // when none does.
    for (int i = static_cast<int>(tpl.Items.size()) - 1; i >= 0; --i)
        if (ItemRectPx(tpl, *tpl.Items[i], scale).Contains(x, y))
            return i;
    return -1;
}

TableColumnsPx CalcTableColumnsPx(const TTableItem& table, const Json* data, double scale)
{
    TableColumnsPx c;
    c.count = TableDataOf(table, data).cols;
    c.widths = TableColumnWidths(table, c.count, MMToPixels(table.WMM, scale), scale);
    c.pos.assign(static_cast<size_t>(c.count) + 1, 0);
    for (int i = 0; i < c.count; ++i)
        c.pos[i + 1] = c.pos[i] + std::max(0, c.widths[i]);
    return c;
}

void SetTableColumnWidthMM(TTableItem& table, int index, int mm)
{
    // An index outside [0, kColsMax) is ignored.
    if (index < 0 || index >= tplclamp::kColsMax)
        return;
    // Missing columns are added as visible default columns, numbered from the next position, so
    // the index can then be written.
    while (static_cast<int>(table.Columns.size()) <= index) {
        const int n = static_cast<int>(table.Columns.size()) + 1;
        TTableColumn col;
        col.Title = QStringLiteral("标题%1").arg(n);
        col.FieldName = QStringLiteral("R1C%1").arg(n);
        col.TabIndex = n - 1;
        col.WidthMM = 0;
        col.Visible = true;
        table.Columns.push_back(col);
    }
    table.Columns[index].WidthMM = std::clamp(mm, 1, tplclamp::kSizeMax);
}

void FreezeTableColumnWidths(TTableItem& table, const std::vector<int>& widths, int count, double scale)
{
    count = std::min(count, static_cast<int>(widths.size()));
    int last = -1;
    for (int i = 0; i < count; ++i) {
        if (widths[i] >= 0) {
            // Each visible pixel width becomes at least 1 mm; last ends on the last visible
            // column.
            SetTableColumnWidthMM(table, i, std::max(1, RoundHalfEven(widths[i] / scale)));
            last = i;
        }
    }
    if (last < 0 || last >= static_cast<int>(table.Columns.size()))
        return;
    // Rounded millimetres need not add up to the table: lines would stop short of its right edge or run past.
    const int rest = table.WMM - VisibleColumnsMM(table, widths, count, last);
    if (rest >= 1)
        table.Columns[last].WidthMM = std::min(rest, tplclamp::kSizeMax);
    else
        table.WMM = ClampSizeMM(VisibleColumnsMM(table, widths, count));
}

int VisibleColumnsMM(const TTableItem& table, const std::vector<int>& widths, int count, int except)
{
    int sum = 0;
    for (int i = 0; i < count && i < static_cast<int>(widths.size()); ++i)
        if (widths[i] >= 0 && i != except && i < static_cast<int>(table.Columns.size()))
            sum += std::max(0, table.Columns[i].WidthMM);
    return sum;
}

namespace {

bool Near(int a, int b, int tolerance)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

int HandleAt(const PxBox& r, int x, int y)
{
    const int t = kHandleHit;
    // Bottom-right is tested first, so on a box small enough for the corner zones to overlap, that
    // grip wins.
    if (Near(x, r.right, t) && Near(y, r.bottom, t))
        return hBottomRight;
    if (Near(x, r.left, t) && Near(y, r.top, t))
        return hTopLeft;
    if (Near(x, r.right, t) && Near(y, r.top, t))
        return hTopRight;
    if (Near(x, r.left, t) && Near(y, r.bottom, t))
        return hBottomLeft;
    return hMove;
}

void HandleCorner(const PxBox& r, int handle, int& x, int& y)
{
    x = (handle == hBottomRight || handle == hTopRight) ? r.right : r.left;
    y = (handle == hBottomRight || handle == hBottomLeft) ? r.bottom : r.top;
}

TableBorder TableBorderAt(const PxBox& r, const TableColumnsPx& cols, int x, int y)
{
    TableBorder b;
    // A pointer above or below the table finds no border.
    if (y < r.top || y > r.bottom)
        return b;
    std::vector<int> visible;
    for (int i = 0; i < cols.count && i < static_cast<int>(cols.widths.size()); ++i)
        if (cols.widths[i] >= 0)
            visible.push_back(i);
    // Hidden columns are skipped, so an inner border pairs a visible column with the next visible
    // one; the leftmost border in reach wins.
    for (size_t k = 0; k + 1 < visible.size(); ++k) {
        if (Near(x, r.left + cols.pos[visible[k] + 1], kBorderHit)) {
            b.column = visible[k];
            b.next = visible[k + 1];
            return b;
        }
    }
    // The last visible column's right border is the table's right edge, which resizes the table
    // itself.
    if (!visible.empty() && Near(x, r.left + cols.pos[visible.back() + 1], kBorderHit)) {
        b.column = visible.back();
        b.rightEdge = true;
    }
    return b;
}

bool TableBottomAt(const PxBox& r, int x, int y)
{
    return Near(y, r.bottom, kBorderHit) && r.left <= x && x <= r.right;
}

MMRect ResizeByHandle(const MMRect& s, int handle, double cx, double cy)
{
    double fx = s.x, fy = s.y; // the fixed corner, opposite the handle
    switch (handle) {
    case hBottomRight:
        break;
    case hTopLeft:
        fx = s.x + s.w;
        fy = s.y + s.h;
        break;
    case hTopRight:
        fy = s.y + s.h;
        break;
    case hBottomLeft:
        fx = s.x + s.w;
        break;
    default:
        // hMove or an unknown handle leaves the rectangle unchanged.
        return s;
    }
    // Taking min and max lets the pointer cross the fixed corner and flip the box; for example,
    // fixed x 10 with the pointer at 4 gives x1 4 and x2 10.
    double x1 = std::min(fx, cx), x2 = std::max(fx, cx);
    double y1 = std::min(fy, cy), y2 = std::max(fy, cy);
    // A too-narrow box is widened to kMinBoxMM from x2 for the right-side grips and from x1 for
    // the left-side ones; heights follow the same rule from y2 for the bottom grips.
    if (x2 - x1 < kMinBoxMM) {
        if (handle == hBottomRight || handle == hTopRight)
            x1 = x2 - kMinBoxMM;
        else
            x2 = x1 + kMinBoxMM;
    }
    if (y2 - y1 < kMinBoxMM) {
        if (handle == hBottomRight || handle == hBottomLeft)
            y1 = y2 - kMinBoxMM;
        else
            y2 = y1 + kMinBoxMM;
    }
    MMRect out;
    // The flipped, widened box is rounded back to whole millimetres.
    out.x = RoundHalfEven(x1);
    out.y = RoundHalfEven(y1);
    out.w = RoundHalfEven(x2 - x1);
    out.h = RoundHalfEven(y2 - y1);
    return out;
}

int ClampShiftMM(int v)
{
    return std::clamp(v, tplclamp::kShiftMin, tplclamp::kShiftMax);
}

int ClampSizeMM(int v)
{
    return std::clamp(v, tplclamp::kSizeMin, tplclamp::kSizeMax);
}

Qt::CursorShape HoverCursor(const TTemplate& tpl, int selected, double scale, int x, int y)
{
    if (selected < 0 || selected >= static_cast<int>(tpl.Items.size()))
        return Qt::ArrowCursor;
    const TTemplateItem& item = *tpl.Items[selected];
    const PxBox r = ItemRectPx(tpl, item, scale);
    // Tables offer only the border and bottom-edge cursors, the same choices a press on them
    // gives.
    if (item.ItemType() == itTable) {
        const auto& table = static_cast<const TTableItem&>(item);
        if (TableBorderAt(r, CalcTableColumnsPx(table, tpl.DataPtr(), scale), x, y).column >= 0)
            return Qt::SizeHorCursor;
        if (TableBottomAt(r, x, y))
            return Qt::SizeVerCursor;
        return Qt::ArrowCursor;
    }
    // Hover uses its own tolerance, kHandleHover, not the kHandleHit used on press.
    const int t = kHandleHover;
    if ((Near(x, r.left, t) && Near(y, r.top, t)) || (Near(x, r.right, t) && Near(y, r.bottom, t)))
        return Qt::SizeFDiagCursor;
    if ((Near(x, r.right, t) && Near(y, r.top, t)) || (Near(x, r.left, t) && Near(y, r.bottom, t)))
        return Qt::SizeBDiagCursor;
    return Qt::ArrowCursor;
}

void MakeNewTableColumns(TTableItem& table, const Json* data)
{
    std::vector<TTableColumn> made;
    try {
        const Json* sub = data ? FindPath(*data, "sub") : nullptr;
        // Only the first row of "sub" shapes the columns.
        if (sub && sub->is_array() && !sub->empty()) {
            const Json& first = (*sub)[0];
            auto add = [&made](const QString& name) {
                if (made.size() >= static_cast<size_t>(tplclamp::kColsMax))
                    return;
                TTableColumn c;
                c.Title = name;
                c.FieldName = name;
                c.TabIndex = static_cast<int>(made.size());
                made.push_back(c);
            };
            // An array row names its columns by each cell's text, an object row by its keys;
            // either way Cols is capped at kColsMax.
            if (first.is_array()) {
                table.Cols = static_cast<int>(std::min<size_t>(first.size(), tplclamp::kColsMax));
                for (const Json& cell : first)
                    add(BindingValueText(cell));
            } else if (first.is_object()) {
                table.Cols = static_cast<int>(std::min<size_t>(first.size(), tplclamp::kColsMax));
                for (auto it = first.begin(); it != first.end(); ++it)
                    add(QString::fromStdString(it.key()));
            }
        }
    } catch (const std::exception&) {
        made.clear(); // data that cannot be read gives the plain columns
    }
    if (!made.empty()) {
        table.Columns = std::move(made);
        return;
    }
    // An empty first row has already set Cols to 0, so this fallback then makes no columns.
    table.Columns.clear();
    for (int i = 1; i <= table.Cols; ++i) {
        TTableColumn c;
        c.Title = QStringLiteral("标题%1").arg(i);
        c.FieldName = QStringLiteral("R1C%1").arg(i);
        c.TabIndex = i - 1;
        table.Columns.push_back(c);
    }
}

} // namespace qv::design
