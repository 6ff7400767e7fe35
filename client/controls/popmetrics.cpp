/*
 * Pure popup-menu geometry: length scaling between pixel densities, row layout, on-screen
 * placement and keyboard movement of the hot row. The size from LayoutMenu matches what PlaceMenu
 * takes, and its rows are what RowAt searches.
 */
#include "controls/popmetrics.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qv::pop {

int MulDivRound(int v, int num, int den)
{
    // A zero divisor yields -1 instead of dividing.
    if (den == 0)
        return -1;
    // The product is taken in 64 bits so large v * num cannot overflow int.
    const int64_t p = int64_t(v) * num;
    const int64_t q = den;
    const bool negative = (p < 0) != (q < 0);
    const int64_t ap = std::llabs(p), aq = std::llabs(q);
    // E.g. 3 / 2: (6 + 2) / 4 = 2; -3 / 2 gives -2.
    const int64_t r = (2 * ap + aq) / (2 * aq); // halves away from zero
    return int(negative ? -r : r);
}

int ScaleLen(int v, int monitorPpi, int basePpi)
{
    if (monitorPpi <= 0)
        monitorPpi = 96;
    if (basePpi <= 0)
        basePpi = 96;
    // E.g. 36 at base 120 on a 96 ppi monitor: 36 * 96 / 120 = 28.8, rounded to 29.
    return MulDivRound(v, monitorPpi, basePpi);
}

MenuLayout LayoutMenu(int rowCount, int widestCaption, const MenuMetrics& m, int monitorPpi)
{
    auto sc = [&](int v) { return ScaleLen(v, monitorPpi, m.basePpi); };
    const int rowH = sc(m.itemHeight);
    const int bw = sc(m.borderWidth);
    int width;
    if (m.menuWidth > 0)
        width = sc(m.menuWidth) + 2 * bw;
    else
        width = std::max(widestCaption + sc(16) + sc(20), sc(120)) + 2 * bw;
    MenuLayout l;
    l.size = QSize(width, rowCount * rowH + 2 * bw);
    for (int i = 0; i < rowCount; ++i)
        l.rows << QRect(QPoint(bw, bw + i * rowH), QPoint(width - bw - 1, bw + (i + 1) * rowH - 1));
    return l;
}

QPoint PlaceMenu(const QRect& button, const QSize& menu, TMyPopDirection dir, const QRect& workArea)
{
    const int bx = button.x(), by = button.y(), bw = button.width(), bh = button.height();
    const int w = menu.width(), h = menu.height();
    int x = bx, y = by + bh;
    switch (dir) {
    case ppdUp:
        y = by - h;
        break;
    case ppdLeft:
        x = bx - w;
        y = by + (bh - h) / 2;
        break;
    case ppdRight:
        x = bx + bw;
        y = by + (bh - h) / 2;
        break;
    default:
        break;
    }
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    // Right and bottom are clamped first, so the later left and top clamps win for oversized
    // menus.
    if (x + w > right)
        x = right - w;
    if (y + h > bottom)
        y = bottom - h;
    if (x < workArea.x())
        x = workArea.x();
    if (y < workArea.y())
        y = workArea.y();
    return QPoint(x, y);
}

int RowAt(const QVector<QRect>& rows, const QPoint& p)
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].contains(p))
            return i;
    return -1;
}

int NextHot(int hot, int delta, const QVector<bool>& choosable)
{
    const int n = choosable.size();
    // From -1, Down starts scanning at row 0; a delta of 0 counts as Down.
    if (delta < 0 && hot < 0)
        return hot;
    for (int i = hot + (delta < 0 ? -1 : 1); i >= 0 && i < n; i += (delta < 0 ? -1 : 1))
        if (choosable[i])
            return i;
    return hot;
}

} // namespace qv::pop
