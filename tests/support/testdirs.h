#pragma once
// Temporary folders for tests, removed when the object goes.
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

namespace qvt {

class TempDir
{
public:
    TempDir() { m_dir.setAutoRemove(true); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Waits, processing events, until `cond` holds or `ms` passed; returns whether it holds.
// Not for a request's reply from a timer, or from a posted call queued after that request started: such a
// callback may run inside the request's own "star" hand-over (the loading window's nested event loop, while
// the request's worker waits for it to return), and the wait then holds up the very worker it waits for
// until the time-out. Use WhenTrue, which checks without blocking.
template <class F> bool WaitFor(F cond, int ms = 10000);

// Checks `cond` from a timer of `context` (the caller's event loop keeps running) and calls `then(holds)`
// once, when `cond` holds or `ms` have passed. For acting on a reply while a dialog runs.
template <class F, class G> void WhenTrue(QObject* context, F cond, G then, int ms = 10000);

} // namespace qvt

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class F> bool qvt::WaitFor(F cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

template <class F, class G> void qvt::WhenTrue(QObject* context, F cond, G then, int ms)
{
    auto* timer = new QTimer(context);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, context, [timer, clock, cond, then, ms]() mutable {
        const bool holds = cond();
        if (!holds && clock.elapsed() <= ms)
            return;
        timer->stop();
        timer->deleteLater();
        then(holds);
    });
    timer->start(5);
}
