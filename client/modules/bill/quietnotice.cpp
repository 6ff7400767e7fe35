#include "modules/bill/quietnotice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "app/msgbox.h"

TQuietNotice::TQuietNotice(QWidget* owner, int quietMs)
    : QObject(owner)
    , m_owner(owner)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(quietMs);
    connect(&m_timer, &QTimer::timeout, this, &TQuietNotice::Tick);
}

TQuietNotice::~TQuietNotice()
{
    Stop();
}

void TQuietNotice::Tell(const QString& text)
{
    if (m_waiting)
        return;
    m_waiting = true;
    m_text = text;
    // Keys of any window count: whatever has the keyboard, a box now would take what is typed next.
    QCoreApplication::instance()->installEventFilter(this);
    m_timer.start();
}

void TQuietNotice::Stop()
{
    if (m_waiting && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_waiting = false;
    m_timer.stop();
}

bool TQuietNotice::eventFilter(QObject* obj, QEvent* ev)
{
    switch (ev->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        m_timer.start(); // restarts the rest
        break;
    default:
        break;
    }
    return QObject::eventFilter(obj, ev);
}

void TQuietNotice::Tick()
{
    if (!m_owner->isVisible()) {
        Stop(); // the form is gone from the screen, and with it what the text was about
        return;
    }
    if (busy && busy()) {
        m_timer.start();
        return;
    }
    const QString text = m_text;
    Stop();
    qv::ShowInfo(m_owner, text);
}
