#pragma once
// Pieces both tabs of the stock page are built from: the cream panels, the query-size buttons and the list
// grid's text.
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "app/palette.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"

namespace qv::stock {

inline QWidget* Panel(const QString& name, int height, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, qv::pal::PanelCream);
    w->setPalette(p);
    return w;
}

inline TMyspButton* Button(const QString& name, const QString& text, int width, QWidget* parent)
{
    TMyspButton* b = TMyspButton::MakeNormal(text, parent);
    b->setObjectName(name);
    b->setFixedSize(width, 36);
    return b;
}

// A little smaller than the form's text, so that the designed widths hold a bill number or a date.
inline TListGrid* Grid(const QString& name, QWidget* parent)
{
    auto* g = new TListGrid(parent);
    g->setObjectName(name);
    QFont f = g->font();
    f.setPixelSize(17);
    g->setFont(f);
    g->setRowHeight(30);
    return g;
}

// "#,##0." and as many "#" as the quantity decimals.
inline QString QtyPicture(int decimals)
{
    return "#,##0." + QString(decimals, '#');
}

} // namespace qv::stock
