/*
 * Implements a link label: the mouse entering or leaving toggles bold. A left press followed by a
 * left release inside the label emits clicked() and then opens the stored address. The address
 * goes through one opener shared by the whole process, or QDesktopServices when no opener is set.
 * Because the opener is a function-local static, SetOpener changes it for every label at once.
 */
#include "controls/mylabelurl.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

static TMyLabelUrl::Opener& OpenerRef()
{
    // Created on first use and shared by all labels; it stays empty until SetOpener is called.
    static TMyLabelUrl::Opener opener;
    return opener;
}

void TMyLabelUrl::SetOpener(Opener opener)
{
    OpenerRef() = std::move(opener);
}

TMyLabelUrl::TMyLabelUrl(QWidget* parent)
    : QLabel(parent)
{
    init();
}

TMyLabelUrl::TMyLabelUrl(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    init();
}

void TMyLabelUrl::init()
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(30);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TMyLabelUrl::updateHoverStyle()
{
    // Only bold changes; the other style flags stay as the form set them.
    QFont f = font();
    f.setBold(m_hover);
    setFont(f);
}

void TMyLabelUrl::enterEvent(QEnterEvent* ev)
{
    QLabel::enterEvent(ev);
    m_hover = true;
    updateHoverStyle();
}

void TMyLabelUrl::leaveEvent(QEvent* ev)
{
    QLabel::leaveEvent(ev);
    m_hover = false;
    updateHoverStyle();
}

void TMyLabelUrl::mousePressEvent(QMouseEvent* ev)
{
    QLabel::mousePressEvent(ev);
    if (ev->button() == Qt::LeftButton)
        m_pressed = true;
}

void TMyLabelUrl::mouseReleaseEvent(QMouseEvent* ev)
{
    QLabel::mouseReleaseEvent(ev);
    // A click needs the press to have started on this label and the release to land inside its
    // rect, so dragging off before letting go cancels it.
    const bool click = m_pressed && ev->button() == Qt::LeftButton && rect().contains(ev->position().toPoint());
    m_pressed = false;
    if (!click)
        return;
    emit clicked();
    if (m_url.isEmpty())
        return;
    if (OpenerRef())
        OpenerRef()(m_url);
    else
        QDesktopServices::openUrl(QUrl(m_url)); // result ignored: no handler is not an error worth a box
}
