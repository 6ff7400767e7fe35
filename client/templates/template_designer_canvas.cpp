// The designer's surface: drawing the page and the selection, and the mouse (select, move, corner resize,
// table column borders and table height).
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "app/palette.h"
#include "templates/template_designer.h"
#include "templates/template_designer_geom.h"
#include "templates/template_renderer.h"

using namespace qv::design;

TDesignPaintBox::TDesignPaintBox(TFormTemplateDesigner* designer, QWidget* parent)
    : QWidget(parent)
    , m_designer(designer)
{
    setObjectName("PaintBox1");
    setMouseTracking(true); // hover cursors over the selection's grips
    // PaintDesignPage fills the whole widget before drawing anything, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDesignPaintBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_designer->PaintDesignPage(p);
}

void TDesignPaintBox::mousePressEvent(QMouseEvent* ev)
{
    // The position is fractional; toPoint rounds it to the surface pixel the designer works in.
    const QPoint pt = ev->position().toPoint();
    m_designer->PaintBox1MouseDown(ev->button(), pt.x(), pt.y());
}

void TDesignPaintBox::mouseMoveEvent(QMouseEvent* ev)
{
    const QPoint pt = ev->position().toPoint();
    m_designer->PaintBox1MouseMove(ev->buttons(), pt.x(), pt.y());
}

void TDesignPaintBox::mouseReleaseEvent(QMouseEvent*)
{
    m_designer->PaintBox1MouseUp();
}

void TDesignPaintBox::mouseDoubleClickEvent(QMouseEvent* ev)
{
    // Qt gives the second press of a double click as this event only: it is a press first.
    const QPoint pt = ev->position().toPoint();
    // The second press must still select, so the item under the pointer is chosen before the
    // editor opens for it.
    m_designer->PaintBox1MouseDown(ev->button(), pt.x(), pt.y());
    if (ev->button() == Qt::LeftButton)
        m_designer->PaintBox1DblClick();
}

double TFormTemplateDesigner::PixelsPerMM() const
{
    // For example, at zoom 2 the result is twice the pixels per millimetre of zoom 1 at the same
    // dpi.
    return DesignScale(FScreenDpi, FZoom);
}

TTemplateItem* TFormTemplateDesigner::SelectedItem() const
{
    // A stale index, such as one left after a delete, gives nullptr rather than reading past the
    // list.
    if (!FTemplate || FSelected < 0 || FSelected >= static_cast<int>(FTemplate->Items.size()))
        return nullptr;
    return FTemplate->Items[FSelected].get();
}

void TFormTemplateDesigner::PaintDesignPage(QPainter& p)
{
    const QRect all(QPoint(0, 0), PaintBox1->size());
    // The workspace colour covers the widget outside the page, for instance when the scroll area
    // is larger than the page.
    p.fillRect(all, qv::pal::PreviewWorkspace);
    if (!FTemplate)
        return;
    const double scale = PixelsPerMM();
    // The page is drawn from the surface origin; items are placed further in by the margins and
    // print offset (see ItemRectPx).
    const int pageW = qv::MMToPixels(FTemplate->PageWidthMM, scale);
    const int pageH = qv::MMToPixels(FTemplate->PageHeightMM, scale);
    p.fillRect(QRect(0, 0, pageW, pageH), Qt::white);

    // The save/restore pair keeps the renderer's pen, font and transform from reaching the
    // selection drawing below.
    p.save();
    try {
        // The same scale is passed for both axes, so the page keeps its proportions.
        qv::RenderTemplatePage(*FTemplate, p, false, scale, scale, 0, 1);
    } catch (const std::exception& e) {
        // A binding without text ends the drawing; the items stay editable.
        p.restore();
        // After an error the state is restored and saved again, so the message draws from a clean
        // state and the restore after the catch still has a save to pair with.
        p.save();
        p.setPen(QColor(Qt::red));
        p.drawText(
            QPoint(10, 10 + p.fontMetrics().ascent()), QStringLiteral("Render Error: ") + QString::fromUtf8(e.what()));
    }
    p.restore();

    const TTemplateItem* item = SelectedItem();
    if (!item)
        return;
    const PxBox r = ItemRectPx(*FTemplate, *item, scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(Qt::red), 1));
    p.setBrush(Qt::NoBrush);
    // A 1-pixel outline covers one pixel more than the rectangle's size: the frame lies on [left, right).
    p.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    // Each grip is a white square 2*kHandleHalf pixels wide, centred on its corner, then outlined
    // with the same one-pixel correction as the frame.
    for (int h : { hTopLeft, hTopRight, hBottomLeft, hBottomRight }) {
        int cx = 0, cy = 0;
        HandleCorner(r, h, cx, cy);
        p.fillRect(QRect(cx - kHandleHalf, cy - kHandleHalf, 2 * kHandleHalf, 2 * kHandleHalf), Qt::white);
        p.drawRect(QRect(cx - kHandleHalf, cy - kHandleHalf, 2 * kHandleHalf - 1, 2 * kHandleHalf - 1));
    }
}

void TFormTemplateDesigner::PaintBox1MouseDown(Qt::MouseButton button, int X, int Y)
{
    // The press point is kept for every button; PaintBox1DblClick checks it against the selected
    // item.
    FLastDownX = X;
    FLastDownY = Y;
    // Any press ends a column or height drag, even one whose release was lost.
    FColDragging = false;
    FHeightDragging = false;
    // Other buttons leave the selection as it is.
    if (button != Qt::LeftButton || !FTemplate)
        return;
    const double scale = PixelsPerMM();
    // A press on empty page gives -1, which clears the selection.
    FSelected = ItemAt(*FTemplate, scale, X, Y);
    TTemplateItem* item = SelectedItem();
    if (!item) {
        FDragging = false;
        Repaint();
        return;
    }
    const PxBox r = ItemRectPx(*FTemplate, *item, scale);
    // Moves and resizes are worked out from this snapshot plus the pointer's total travel, so
    // rounding errors do not build up over many move events.
    auto startDrag = [&](int handle) {
        FDragging = true;
        FHandle = handle;
        FDragStartX = X;
        FDragStartY = Y;
        FStartXMM = item->XMM;
        FStartYMM = item->YMM;
        FStartWMM = item->WMM;
        FStartHMM = item->HMM;
    };

    // A table is checked for a column border first, then its bottom edge, and is otherwise moved;
    // tables have no corner grips.
    if (item->ItemType() == itTable) {
        auto& table = static_cast<TTableItem&>(*item);
        const qv::Json* data = FTemplate->DataPtr();
        TableColumnsPx cols = CalcTableColumnsPx(table, data, scale);
        const TableBorder border = TableBorderAt(r, cols, X, Y);
        if (border.column >= 0) {
            // Dragging works on millimetre widths: automatic columns become fixed first.
            FreezeTableColumnWidths(table, cols.widths, cols.count, scale);
            // Widths are taken again after freezing, because the fixed millimetre widths can round
            // to other pixel widths than the automatic ones.
            cols = CalcTableColumnsPx(table, data, scale);
            const int i = border.column;
            FColDragging = true;
            FColIndex = i;
            FColNext = border.next;
            FColRightEdge = border.rightEdge;
            FDragStartX = X;
            FDragStartY = Y;
            // The pixel x of the border right of column i; MouseMove shifts it by the pointer's
            // travel.
            FColBorderStart = r.left + cols.pos[i + 1];
            if (border.rightEdge) {
                FColLeft = r.left;
                FColLastLeft = r.left + cols.pos[i];
                // The table's width is later set to this sum plus the last column's new width.
                FColOthersMM = VisibleColumnsMM(table, cols.widths, cols.count, i);
            } else {
                FColLeft = r.left + cols.pos[i];
                FColNextRight = r.left + cols.pos[border.next + 1];
                // The two widths' sum stays fixed, so moving an inner border never changes the
                // table's width.
                FColPairMM = table.Columns[i].WidthMM + table.Columns[border.next].WidthMM;
            }
            // A border drag is not a move: the item stays where it is.
            FDragging = false;
        } else if (TableBottomAt(r, X, Y)) {
            FHeightDragging = true;
            FDragStartY = Y;
            FStartHMM = table.HMM;
            FDragging = false;
        } else {
            startDrag(hMove);
        }
    } else {
        const int handle = HandleAt(r, X, Y);
        startDrag(handle);
        if (handle != hMove) {
            int cx = 0, cy = 0;
            HandleCorner(r, handle, cx, cy);
            // The offset from the pointer to the grabbed corner is kept, so the corner does not
            // jump to the pointer on the first move.
            FGrabX = X - cx;
            FGrabY = Y - cy;
        }
    }
    Repaint();
}

void TFormTemplateDesigner::PaintBox1MouseMove(Qt::MouseButtons buttons, int X, int Y)
{
    // A release that never reached the surface (a window took the mouse meanwhile) ends the drag here, so
    // the item does not follow a pointer with no button held.
    if ((FDragging || FColDragging || FHeightDragging) && !(buttons & Qt::LeftButton))
        EndDrags();
    TTemplateItem* item = SelectedItem();
    const double scale = PixelsPerMM();

    if (FColDragging && item && item->ItemType() == itTable) {
        auto& table = static_cast<TTableItem&>(*item);
        // The border's new pixel x: its start plus the pointer's horizontal travel.
        int border = FColBorderStart + (X - FDragStartX);
        // Millimetres are whole: the dragged column gets the rounded share and its neighbour (or the table)
        // the rest, so the columns keep ending exactly where the table ends.
        if (FColRightEdge) {
            border = std::max(border, FColLastLeft + kBorderGap);
            // For example, at 4 pixels per millimetre with the border 48 pixels right of the last
            // column's left edge, the column becomes 12 mm wide and the table becomes the others'
            // total plus 12.
            const int last = std::clamp(RoundHalfEven((border - FColLastLeft) / scale), 1, tplclamp::kSizeMax);
            SetTableColumnWidthMM(table, FColIndex, last);
            table.WMM = ClampSizeMM(FColOthersMM + last);
        } else if (FColPairMM >= 2) {
            border = std::max(border, FColLeft + kBorderGap);
            border = std::min(border, FColNextRight - kBorderGap);
            // For example, a 30 mm pair at 4 pixels per millimetre with the border 41 pixels right
            // of FColLeft gives 10.25, so 10 mm, and the neighbour gets 20 mm.
            const int left = std::clamp(RoundHalfEven((border - FColLeft) / scale), 1, FColPairMM - 1);
            SetTableColumnWidthMM(table, FColIndex, left);
            SetTableColumnWidthMM(table, FColNext, FColPairMM - left);
        }
        Repaint();
        return;
    }
    if (FHeightDragging && item) {
        // Height is start height plus vertical travel in millimetres, never below kMinBoxMM.
        item->HMM = ClampSizeMM(std::max(kMinBoxMM, FStartHMM + RoundHalfEven((Y - FDragStartY) / scale)));
        Repaint();
        return;
    }
    if (FDragging && item) {
        if (FHandle == hMove) {
            // For example, at 4 pixels per millimetre a 20-pixel drag to the right moves the item
            // 5 mm from where it started.
            item->XMM = ClampShiftMM(FStartXMM + RoundHalfEven((X - FDragStartX) / scale));
            item->YMM = ClampShiftMM(FStartYMM + RoundHalfEven((Y - FDragStartY) / scale));
        } else {
            // The grabbed corner's position in page millimetres, the coordinates items are stored
            // in, with the grab offset taken off.
            const double cx = (X - FGrabX - PageOriginX(*FTemplate, scale)) / scale;
            const double cy = (Y - FGrabY - PageOriginY(*FTemplate, scale)) / scale;
            const MMRect m = ResizeByHandle({ FStartXMM, FStartYMM, FStartWMM, FStartHMM }, FHandle, cx, cy);
            item->XMM = ClampShiftMM(m.x);
            item->YMM = ClampShiftMM(m.y);
            item->WMM = ClampSizeMM(m.w);
            item->HMM = ClampSizeMM(m.h);
        }
        Repaint();
        return;
    }
    // Without a drag the cursor only shows what a press here would do.
    if (FTemplate)
        PaintBox1->setCursor(HoverCursor(*FTemplate, FSelected, scale, X, Y));
}

void TFormTemplateDesigner::PaintBox1MouseUp()
{
    EndDrags();
}

void TFormTemplateDesigner::EndDrags()
{
    FDragging = false;
    FColDragging = false;
    FHeightDragging = false;
}

void TFormTemplateDesigner::PaintBox1DblClick()
{
    TTemplateItem* item = SelectedItem();
    // A double click acts only when the press that started it landed inside the item that is now
    // selected.
    if (!item || !ItemRectPx(*FTemplate, *item, PixelsPerMM()).Contains(FLastDownX, FLastDownY))
        return;
    // The editor takes the mouse: the release of this click never reaches the surface.
    EndDrags();
    // A cancelled editor leaves the item as it was, so nothing is redrawn.
    if (EditItem(*item))
        Repaint();
}
