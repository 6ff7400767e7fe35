/*
 * Runs one menu session for a TMybtnPoP. Execute reads the resolution of the screen under the
 * button (or cursor), lays out one row per visible item, places and shows the popup, then spins a
 * nested event loop. Mouse and key handlers set HotIndex and ChosenIndex. Every way out goes
 * through CloseMenu, which sets Finished once and quits the loop. The owner is held through a
 * QPointer, so methods that need it return early once it is gone.
 */
#include "controls/mypopform.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "controls/mybtnpop.h"
#include "controls/titlemetrics.h"
#include "controls/windoweffects.h"

using namespace qv::pop;

TMyPopForm::TMyPopForm(TMybtnPoP* owner)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_owner(owner)
{
    setObjectName("MyPopForm");
    setAttribute(Qt::WA_NoMouseReplay); // a press outside only cancels, like a captured mouse
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Quitting the application while the menu is open ends the nested loop as a cancel.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TMyPopForm::CloseMenu);
}

TMyPopForm::~TMyPopForm()
{
    // A form destroyed mid-session still releases the nested loop in Execute.
    if (m_loop)
        m_loop->quit();
}

int TMyPopForm::Scale(int v) const
{
    // Converts a length given at the owner's BasePpi to the current monitor's resolution; without
    // an owner, 96 is taken as the base.
    return ScaleLen(v, MonitorPpi, m_owner ? m_owner->BasePpi : 96);
}

QFont TMyPopForm::CanvasFont() const
{
    QFont f = m_owner ? m_owner->EffectiveFont() : font();
    // Only pixel-sized fonts are rescaled here, to at least 1 pixel; the size is passed negated
    // and the absolute value is taken. Point-sized fonts are returned as they are.
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, std::abs(Scale(-f.pixelSize()))));
    return f;
}

void TMyPopForm::LayoutItems()
{
    RowRects.clear();
    RowItems.clear();
    if (!m_owner)
        return;
    const QFontMetrics fm(CanvasFont());
    int widest = 0;
    TMyPopItems* items = m_owner->Items();
    // Hidden items get no row, so RowItems maps rows to item indexes; e.g. items 0..3 with item 1
    // hidden give RowItems = {0, 2, 3}, and only shown captions count toward the widest width.
    for (int i = 0; i < items->Count(); ++i) {
        if (!items->Item(i)->Visible)
            continue;
        RowItems << i;
        widest = std::max(widest, fm.horizontalAdvance(items->Item(i)->Caption));
    }
    MenuMetrics mm;
    mm.itemHeight = m_owner->ItemHeight;
    mm.menuWidth = m_owner->MenuWidth;
    mm.borderWidth = m_owner->BorderWidth;
    mm.basePpi = m_owner->BasePpi;
    const MenuLayout l = LayoutMenu(int(RowItems.size()), widest, mm, MonitorPpi);
    RowRects = l.rows;
    setFixedSize(l.size);
}

int TMyPopForm::Execute()
{
    if (!m_owner)
        return -1;
    // Reset per session so a reused form does not start with a stale hot row or choice.
    HotIndex = -1;
    ChosenIndex = -1;
    Finished = false;
    QAbstractButton* button = m_owner->Button();
    QRect anchor;
    QPoint at = QCursor::pos();
    if (button) {
        anchor = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        at = anchor.topLeft();
    }
    // The screen is picked at the anchor point, falling back to the primary screen; its logical
    // DPI drives every Scale() call, and a missing or non-positive value becomes 96.
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    MonitorPpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    if (MonitorPpi <= 0)
        MonitorPpi = 96;
    LayoutItems();
    // With no visible items nothing is shown and the session counts as a cancel.
    if (RowRects.isEmpty())
        return -1;
    if (button && screen)
        at = PlaceMenu(anchor, size(), m_owner->Direction, screen->availableGeometry());
    move(at);
    show();
    setFocus(Qt::PopupFocusReason);
    if (m_owner)
        emit m_owner->menuShown();
    // A menuShown handler may already have closed the menu, so the loop is entered only while the
    // session is still open; otherwise exec would wait with nothing left to quit it.
    if (!Finished) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    // ChosenIndex holds an item index, not a row index, so hidden items do not shift it.
    return Finished ? ChosenIndex : -1;
}

void TMyPopForm::CloseMenu()
{
    // Guards against re-entry: hide() below triggers hideEvent, which calls CloseMenu again.
    if (Finished)
        return;
    Finished = true;
    if (isVisible())
        hide(); // gives the mouse and keyboard grab back
    if (m_loop)
        m_loop->quit();
}

int TMyPopForm::ItemAtPos(const QPoint& p) const
{
    return RowAt(RowRects, p);
}

bool TMyPopForm::rowChoosable(int row) const
{
    // A row is choosable only if it exists and its item is enabled; disabled rows are never hot
    // and never chosen.
    if (!m_owner || row < 0 || row >= RowItems.size())
        return false;
    const TMyPopItem* item = m_owner->Items()->Item(RowItems[row]);
    return item && item->Enabled;
}

void TMyPopForm::setHot(int row)
{
    if (row == HotIndex)
        return;
    HotIndex = row;
    if (row >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void TMyPopForm::mouseMoveEvent(QMouseEvent* ev)
{
    const int row = ItemAtPos(ev->position().toPoint());
    setHot(rowChoosable(row) ? row : -1);
}

void TMyPopForm::leaveEvent(QEvent*)
{
    if (HotIndex != -1)
        setHot(-1);
}

// Only a press off every row cancels; a press on a row does nothing, and the choice is made at the
// release.
void TMyPopForm::mousePressEvent(QMouseEvent* ev)
{
    // The popup holds the mouse, so a press outside the window lands here too.
    if (ItemAtPos(ev->position().toPoint()) < 0) {
        ChosenIndex = -1;
        CloseMenu();
    }
}

void TMyPopForm::mouseReleaseEvent(QMouseEvent* ev)
{
    const int row = ItemAtPos(ev->position().toPoint());
    // Releasing over a disabled row keeps the menu open.
    if (row >= 0 && rowChoosable(row)) {
        ChosenIndex = RowItems[row];
        CloseMenu();
    }
}

void TMyPopForm::keyPressEvent(QKeyEvent* ev)
{
    QVector<bool> choosable;
    for (int r = 0; r < RowRects.size(); ++r)
        choosable << rowChoosable(r);
    switch (ev->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (HotIndex >= 0 && rowChoosable(HotIndex)) {
            ChosenIndex = RowItems[HotIndex];
            CloseMenu();
        }
        break;
    case Qt::Key_Escape:
        ChosenIndex = -1;
        CloseMenu();
        break;
    case Qt::Key_Up:
        HotIndex = NextHot(HotIndex, -1, choosable);
        update();
        break;
    case Qt::Key_Down:
        HotIndex = NextHot(HotIndex, +1, choosable);
        update();
        break;
    default:
        ev->ignore();
        return;
    }
    ev->accept();
}

void TMyPopForm::showEvent(QShowEvent* ev)
{
    QWidget::showEvent(ev);
    const int r = m_owner ? Scale(m_owner->RoundRadius) : 0;
    // The mask is one pixel wider and taller than the window and is set only where the platform
    // supports window masks.
    if (qv::WindowMasksSupported())
        setMask(qv::title::RoundedRegion(QRect(0, 0, width() + 1, height() + 1), r));
}

void TMyPopForm::hideEvent(QHideEvent* ev)
{
    QWidget::hideEvent(ev);
    // Hidden from outside (another window activated, the popup closed by the system): a cancel.
    CloseMenu();
}

void TMyPopForm::DrawCheck(QPainter& p, const QRect& row, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The check mark is a two-segment stroke near the row's left edge at its vertical middle, with
    // base-PPI offsets scaled to the monitor.
    p.setPen(QPen(color, Scale(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const int x0 = row.left() + Scale(8);
    const int ym = row.top() + row.height() / 2;
    const QPoint pts[3]
        = { QPoint(x0, ym), QPoint(x0 + Scale(4), ym + Scale(4)), QPoint(x0 + Scale(11), ym - Scale(5)) };
    p.drawPolyline(pts, 3);
    p.restore();
}

void TMyPopForm::paintEvent(QPaintEvent*)
{
    if (!m_owner)
        return;
    QPainter p(this);
    const QFont font = CanvasFont();
    p.setFont(font);
    // d is the scaled corner diameter; drawRoundedRect takes half of it as the radius.
    const int d = 2 * Scale(m_owner->RoundRadius);
    const int bw = Scale(m_owner->BorderWidth);
    p.setBrush(m_owner->BgColor);
    if (bw > 0)
        p.setPen(QPen(m_owner->BorderColor, bw));
    else
        p.setPen(Qt::NoPen);
    // The outline sits on the window edge, as the region that cuts the corners does.
    const QRectF outline = QRectF(rect()).adjusted(bw / 2.0, bw / 2.0, -bw / 2.0, -bw / 2.0);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(outline, d / 2.0, d / 2.0);
    p.setRenderHint(QPainter::Antialiasing, false);

    const QFontMetrics fm(font);
    TMyPopItems* items = m_owner->Items();
    for (int row = 0; row < RowRects.size(); ++row) {
        const QRect rr = RowRects[row];
        const TMyPopItem* item = items->Item(RowItems[row]);
        if (!item)
            continue;
        const bool hot = row == HotIndex;
        if (hot)
            p.fillRect(rr, m_owner->HoverColor);
        if (item->Checked)
            DrawCheck(p, rr, m_owner->TextColor);
        QColor c = hot ? m_owner->HoverTextColor : m_owner->TextColor;
        if (!item->Enabled)
            c = m_owner->DisabledTextColor;
        p.setPen(c);
        // The text is centred vertically by font height and drawn on its baseline, 20 base-PPI
        // units in from the row's left edge, which leaves room for the check mark.
        const int y = rr.top() + (rr.height() - fm.height()) / 2;
        p.drawText(QPoint(rr.left() + Scale(20), y + fm.ascent()), item->Caption);
    }
}
