#pragma once
// Geometry of the popup menu, free of any window: scaling, layout, placement and key navigation.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

enum TMyPopDirection { ppdDown = 0, ppdUp = 1, ppdLeft = 2, ppdRight = 3 };

namespace qv::pop {

// v * num / den rounded to the nearest integer, halves away from zero.
int MulDivRound(int v, int num, int den);
// A length given at basePpi, scaled to monitorPpi; 0 or less counts as 96 for either.
int ScaleLen(int v, int monitorPpi, int basePpi);

struct MenuMetrics
{
    int itemHeight = 36;
    int menuWidth = 0; // 0 or less: fit the widest caption
    int borderWidth = 1;
    int basePpi = 120;
};

struct MenuLayout
{
    QSize size;
    QVector<QRect> rows; // one per shown row, top to bottom
};

// rowCount rows, widestCaption already measured with the scaled font.
MenuLayout LayoutMenu(int rowCount, int widestCaption, const MenuMetrics& m, int monitorPpi);

// Top-left corner of the menu next to the button (global coordinates), pushed back into the work area; the
// left and top edges win when the menu is larger than the work area.
QPoint PlaceMenu(const QRect& button, const QSize& menu, TMyPopDirection dir, const QRect& workArea);

// The first row containing p, or -1.
int RowAt(const QVector<QRect>& rows, const QPoint& p);

// Up (delta -1) and Down (+1) over the rows that can be chosen; stays put when there is none further.
// From -1, Down goes to the first choosable row and Up stays at -1.
int NextHot(int hot, int delta, const QVector<bool>& choosable);

} // namespace qv::pop
