// Starting the updater: a copy of the program in the private folder, in its own session, which must say it
// runs before this program may end.
#include "net/u_upd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/appstart.h"
#include "net/u_upd_files.h"

namespace qv::upd {

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Reads the updater's "running" line from the pipe, for at most `ms`.
bool SaysRunning(int fd, int ms)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The time left is worked out again on each pass, so retries after EINTR never stretch the
        // whole wait beyond `ms`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, POLLIN, 0 };
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        char buf[64];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        // A read of 0 means every write end is closed: the updater ended without saying it runs.
        if (r <= 0)
            return false;
        got.append(buf, static_cast<size_t>(r));
        if (got.find("running\n") != std::string::npos)
            return true;
        if (got.size() > 256)
            return false;
    }
}

bool FolderMayRunPrograms(const std::string& dir)
{
    struct statvfs v
    {
    };
    // A failing statvfs counts as not runnable. On a noexec mount a copy could not be started, so
    // the caller keeps running the source where it lies.
    return ::statvfs(dir.c_str(), &v) == 0 && (v.f_flag & ST_NOEXEC) == 0;
}

} // namespace

bool CheckTargetWritable(QString& errorMsg)
{
    errorMsg.clear();
    if (fs::FolderWritable(fs::DirName(TargetExe().toStdString())))
        return true;
    errorMsg = U(kMsgNotWritable);
    return false;
}

bool LaunchUpdater(const QString& newExe, int version, QString& errorMsg)
{
    const Setup& setup = CurrentSetup();
    const std::string target = TargetExe().toStdString();
    if (!CheckTargetWritable(errorMsg))
        return false;
    std::string folder, error;
    if (!fs::PrivateFolder(folder, error)) {
        errorMsg = U(kMsgFolderRefused) + QString::fromStdString(error);
        return false;
    }
    // The process the updater waits for: setup's waitPid when above zero, else this process.
    const std::int64_t pid = setup.waitPid > 0 ? setup.waitPid : static_cast<std::int64_t>(::getpid());
    const std::string source = (setup.updaterExe.isEmpty() ? TargetExe() : setup.updaterExe).toStdString();

    // Copies left by earlier updates are of no use any more.
    for (const QString& old : QDir(QString::fromStdString(folder)).entryList({ "wnupd_*" }, QDir::Files))
        QFile::remove(QString::fromStdString(folder) + "/" + old);

    std::string updater = source;
    if (FolderMayRunPrograms(folder)) {
        // The copy is named after the waited-for pid. `replace` true lets a leftover of the same
        // name give way.
        updater = folder + "/wnupd_" + std::to_string(pid);
        if (!fs::CopyFileTo(source, updater, 0700, true, error)) {
            errorMsg = U(kMsgCannotCopy);
            return false;
        }
    }

    int pipeFds[2];
    // Both ends are close-on-exec so no other child inherits them; Spawn hands the write end to
    // the updater as its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        errorMsg = U(kMsgCannotStart);
        return false;
    }
    // An absolute path in the local file-name encoding names the same file whatever the child's
    // working directory is.
    const std::string newPath = QFile::encodeName(QFileInfo(newExe).absoluteFilePath()).toStdString();
    const std::string pidText = std::to_string(pid);
    const std::string verText = std::to_string(version);
    const char* argv[] = { updater.c_str(), "--apply-update", target.c_str(), newPath.c_str(), pidText.c_str(),
        verText.c_str(), nullptr };
    const long child = fs::Spawn(argv, pipeFds[1]);
    ::close(pipeFds[1]);
    const bool running = child > 0 && SaysRunning(pipeFds[0], CurrentLimits().readyMs);
    ::close(pipeFds[0]);
    if (!running) {
        // An updater that did not say it runs must not replace anything later on.
        if (child > 0) {
            ::kill(static_cast<pid_t>(child), SIGKILL);
            ::waitpid(static_cast<pid_t>(child), nullptr, 0);
        }
        errorMsg = U(kMsgCannotStart);
        return false;
    }
    // Only an updater that said it runs is reported to the caller.
    if (setup.launched)
        setup.launched(child);
    return true;
}

} // namespace qv::upd
