/*
 * Hands painting and mouse input to the TMyxTitle, which does all drawing, hit testing and
 * dragging; each handler does nothing once the title is gone. Press, release and double click pass
 * only for the left button, while moves pass every held button so a drag can be followed.
 */
#include "controls/myxtitlechrome.h"

#include <QMouseEvent>
#include <QPainter>

#include "controls/myxtitle.h"

TMyxTitleChrome::TMyxTitleChrome(TMyxTitle* title, QWidget* form)
    : QWidget(form)
    , m_title(title)
{
    setObjectName("title_bar");
    // Move events also arrive with no button held, so caption-button hover can update.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TMyxTitleChrome::paintEvent(QPaintEvent*)
{
    if (!m_title)
        return;
    QPainter p(this);
    m_title->paintChrome(p);
}

void TMyxTitleChrome::mousePressEvent(QMouseEvent* ev)
{
    if (m_title && ev->button() == Qt::LeftButton)
        m_title->chromePress(ev->position().toPoint(), ev->globalPosition().toPoint());
}

void TMyxTitleChrome::mouseMoveEvent(QMouseEvent* ev)
{
    if (m_title)
        m_title->chromeMove(ev->position().toPoint(), ev->globalPosition().toPoint(), ev->buttons());
}

void TMyxTitleChrome::mouseReleaseEvent(QMouseEvent* ev)
{
    if (m_title && ev->button() == Qt::LeftButton)
        m_title->chromeRelease(ev->position().toPoint(), ev->globalPosition().toPoint());
}

void TMyxTitleChrome::mouseDoubleClickEvent(QMouseEvent* ev)
{
    if (m_title && ev->button() == Qt::LeftButton)
        m_title->chromeDoubleClick(ev->position().toPoint());
}

void TMyxTitleChrome::leaveEvent(QEvent*)
{
    if (m_title)
        m_title->chromeLeave();
}
