#include "app/uniqueinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "app/appstart.h"

QString GetServerId(const QString& identifier)
{
    QString id = identifier;
    if (id.isEmpty())
        id = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return "tuniqueinstance_" + id;
}

TUniqueInstance::TUniqueInstance() = default;
TUniqueInstance::~TUniqueInstance() = default;

QString TUniqueInstance::ServerId() const { return GetServerId(Identifier); }

void TUniqueInstance::Start()
{
    if (!Enabled || m_lock)
        return;
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(ServerId() + ".lock"));
    // Age never makes the lock stale: only a holder that no longer runs does.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return;
    }
    OtherRunning = true;
    qv::RequestTerminate();
}

void CheckSingleInstance()
{
    // The first copy's guard is never freed: it holds the lock until the process ends.
    auto* u = new TUniqueInstance;
    u->Enabled = true;
    u->Start();
    if (u->OtherRunning) {
        delete u;
    }
}
