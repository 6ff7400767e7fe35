/*
 * Shows a small frameless, translucent window with an animated gif while work runs. An external
 * watchdog timer, not owned here, bounds how long it stays. Start creates or reshows the window
 * and restarts the timer. End, or the timer's timeout, stops the timer and frees the window. A
 * mouse click only hides the window and restarts the timer.
 */
#include "app/loadingindicator.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/palette.h"

// The client is a static library: its resources are registered by hand, or the linker drops them.
static void InitClientResources()
{
    Q_INIT_RESOURCE(resources);
}

LoadingIndicator::LoadingIndicator(QTimer* watchdog, QObject* parent)
    : QObject(parent)
    , m_timer(watchdog)
{
    InitClientResources();
    // A timeout frees the window just as End does.
    connect(m_timer, &QTimer::timeout, this, &LoadingIndicator::LoadingTimeout);
}

LoadingIndicator::~LoadingIndicator()
{
    if (m_timer)
        m_timer->stop();
    // Deletes at once since no event loop may follow; deleting null does nothing.
    delete m_window.data();
}

void LoadingIndicator::Start()
{
    // A modal dialog blocks the input of every window that is not its own, so the window belongs to the
    // modal dialog in front (if any): a click on it must still reach it.
    QWidget* host = QApplication::activeModalWidget();
    // The parent is fixed at creation, so a different modal host means a fresh window.
    if (m_window && m_window->parentWidget() != host)
        delete m_window.data();
    if (m_window) {
        m_window->show();
    } else {
        auto* w = new QWidget(host, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        w->setObjectName("LoadingWindow");
        // Tool plus stay-on-top without activation: it floats above the host yet never takes its
        // focus.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setFixedSize(100, 100);
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, qv::pal::LoadingBack);
        w->setPalette(p);
        // 190/255 gives an opacity of about 0.75.
        w->setWindowOpacity(190.0 / 255.0);
        auto* lay = new QVBoxLayout(w);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* view = new QLabel(w);
        view->setObjectName("xloading");
        view->setAlignment(Qt::AlignCenter);
        view->setScaledContents(true);
        auto* movie = new QMovie(":/xloading.gif", QByteArray(), view);
        // A gif that fails to load leaves an empty label rather than failing.
        if (movie->isValid()) {
            view->setMovie(movie);
            movie->start();
        }
        lay->addWidget(view);
        // The filter sits on both the window and the label, so a click on either reaches
        // LoadingClick.
        w->installEventFilter(this);
        view->installEventFilter(this);
        if (QScreen* s = QGuiApplication::primaryScreen())
            w->move(s->geometry().center() - w->rect().center());
        m_window = w;
        w->show();
    }
    // Painted once while the worker waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Each Start restarts the count, so the timeout runs from the latest Start.
    restartWatchdog();
}

void LoadingIndicator::End()
{
    stopWatchdog();
    freeWindow();
}

void LoadingIndicator::LoadingTimeout()
{
    stopWatchdog();
    freeWindow();
}

void LoadingIndicator::LoadingClick()
{
    if (m_window)
        m_window->hide();
    restartWatchdog();
}

bool LoadingIndicator::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::MouseButtonRelease) {
        LoadingClick();
        // The release is consumed and goes no further.
        return true;
    }
    return QObject::eventFilter(obj, ev);
}

void LoadingIndicator::freeWindow()
{
    if (m_window) {
        QWidget* w = m_window;
        // Cleared first so nothing reached during close sees the window; deleteLater leaves events
        // already queued for it harmless.
        m_window = nullptr;
        w->close();
        w->deleteLater();
    }
}

void LoadingIndicator::stopWatchdog()
{
    if (m_timer)
        m_timer->stop();
}

void LoadingIndicator::restartWatchdog()
{
    if (m_timer) {
        // Stop then start restarts the full interval even when it was running.
        m_timer->stop();
        m_timer->start();
    }
}
