#pragma once
// The widget behind a titled form's client area: it covers the whole form, paints the band, frame, shadow
// and buttons of its TMyxTitle and hands mouse input on the band and frame to it.
#include <QPointer>
#include <QWidget>

#include "controls/myxtitle.h"

class TMyxTitleChrome : public QWidget
{
public:
    TMyxTitleChrome(TMyxTitle* title, QWidget* form);

protected:
    void paintEvent(QPaintEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
    void leaveEvent(QEvent* ev) override;

private:
    QPointer<TMyxTitle> m_title; // the form deletes the title before this widget
};
