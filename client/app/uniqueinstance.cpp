#include "app/uniqueinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/appstart.h"

namespace {

QString g_folder;

enum class Probe { Held, Busy, Unusable };

bool SameFile(int fd, const QByteArray& path)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Probe TakeLock(const QByteArray& path, int* held)
{
    // A few rounds: the file may be made or removed by another copy between the steps.
    for (int round = 0; round < 8; ++round) {
        int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd >= 0)
                ::fchmod(fd, 0644); // readable by every user whatever the umask
        }
        if (fd < 0)
            return Probe::Unusable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK)
                return Probe::Busy;
            return Probe::Unusable;
        }
        // A holder that ended removed the file after we opened it: our lock is on a file nobody else sees.
        if (SameFile(fd, path)) {
            *held = fd;
            return Probe::Held;
        }
        ::close(fd);
    }
    return Probe::Unusable;
}

} // namespace

QString GetServerId(const QString& identifier)
{
    QString id = identifier;
    if (id.isEmpty())
        id = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return "tuniqueinstance_" + id;
}

QString InstanceLockFolder()
{
    return g_folder.isEmpty() ? QDir::tempPath() : g_folder;
}

void SetInstanceLockFolder(const QString& folder)
{
    g_folder = folder;
}

TUniqueInstance::TUniqueInstance() = default;

TUniqueInstance::~TUniqueInstance()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no copy can lock it in between; a file of another user stays (the
    // sticky temporary folder refuses), which is harmless.
    const QByteArray path = QFile::encodeName(m_path);
    if (SameFile(m_fd, path))
        ::unlink(path.constData());
    ::close(m_fd);
}

QString TUniqueInstance::ServerId() const
{
    return GetServerId(Identifier);
}

QString TUniqueInstance::LockPath() const
{
    return QDir(InstanceLockFolder()).filePath(ServerId() + ".lock");
}

void TUniqueInstance::Start()
{
    if (!Enabled || m_fd >= 0)
        return;
    const QString path = LockPath();
    int fd = -1;
    switch (TakeLock(QFile::encodeName(path), &fd)) {
    case Probe::Held:
        m_fd = fd;
        m_path = path;
        return;
    case Probe::Busy:
        OtherRunning = true;
        qv::RequestTerminate();
        return;
    case Probe::Unusable:
        // A lock file this user cannot open at all must not keep the program from starting.
        qWarning("single-instance lock %s not usable; starting anyway", qPrintable(path));
        return;
    }
}

void CheckSingleInstance()
{
    // The first copy's guard lives until the program ends; its destructor then removes the lock file.
    static std::unique_ptr<TUniqueInstance> guard;
    if (guard)
        return;
    auto u = std::make_unique<TUniqueInstance>();
    u->Enabled = true;
    u->Start();
    if (!u->OtherRunning)
        guard = std::move(u);
}
