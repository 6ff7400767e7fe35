#pragma once
// Temporary folders for tests, removed when the object goes.
#include <QString>
#include <QTemporaryDir>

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
template <class F>
bool WaitFor(F cond, int ms = 10000);

} // namespace qvt

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class F>
bool qvt::WaitFor(F cond, int ms)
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
