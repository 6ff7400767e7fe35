/*
 * Resize grip painted as dots and dragged with the left mouse button. A press records the
 * pointer's screen position and the window size and grabs the mouse. Each move asks
 * qv::mainwin::GripDragSize for the new window size. The release lets go of the mouse, puts the
 * pointer back on the grip and emits dragFinished.
 */
#include "shell/statusgrip.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "shell/mainlayout.h"

namespace {
const QColor kGripBack("#F0F0F0");
const QColor kDot("#202020");
} // namespace

TStatusGrip::TStatusGrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("grip_status");
    setFixedSize(30, 42);
    setCursor(Qt::SizeFDiagCursor);
}

void TStatusGrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kGripBack);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kDot);
    // The dot positions come from GripDotCentres for the current size, so the layout lives next to
    // the drag arithmetic.
    for (const QPoint& c : qv::mainwin::GripDotCentres(size()))
        p.drawEllipse(QPointF(c), 2.0, 2.0);
}

void TStatusGrip::mousePressEvent(QMouseEvent* e)
{
    QWidget* win = window();
    // A maximized window can't be resized by dragging, so the press is ignored and no drag starts.
    if (e->button() != Qt::LeftButton || win->isMaximized())
        return;
    m_dragging = true;
    m_startPos = e->globalPosition().toPoint();
    m_startSize = win->size();
    // With the mouse grabbed, moves and the release keep coming here even when the pointer goes
    // past the grip or the window.
    grabMouse();
}

void TStatusGrip::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    const QSize s = qv::mainwin::GripDragSize(m_startSize, m_startPos, e->globalPosition().toPoint());
    window()->resize(s);
}

void TStatusGrip::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_dragging || e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    releaseMouse();
    const QSize now = window()->size();
    // Where the size was held at its minimum the pointer has left the grip: put it back on it.
    const QSize grown = now - m_startSize;
    // The grip moves by however much the window actually grew. For example, shrinking a 1100 x 700
    // window by 200 x 200 is held at 1024 x 680, so the pointer goes to the start position plus
    // (-76, -20), which puts it back on the grip.
    QCursor::setPos(m_startPos + QPoint(grown.width(), grown.height()));
    emit dragFinished(now);
}
