// The updater run: "--apply-update TARGET NEW PID [VERSION]". No window, no settings file, no Qt object.
#include "core/text.h"
#include "net/u_upd.h"
#include "net/u_upd_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace qv::upd {

namespace {

constexpr int kWaitOldMs = 120000;
constexpr int kSettleMs = 1000;
constexpr int kReplaceTries = 60;
constexpr int kRetryMs = 500;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long ParsePid(const char* text)
{
    long long v = 0;
    return text && qv::ParseDigits(text, 1LL << 30, v) ? static_cast<long>(v) : 0;
}

// 'Z' or gone: the process has ended (a zombie still answers kill(pid, 0)).
bool ProcessGone(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::string text;
    if (!fs::ReadSmallFile(path, text, 4096))
        return true;
    size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' || text[paren + 2] == 'X';
}

void WaitForEnd(long pid)
{
    if (pid <= 0 || pid == static_cast<long>(::getpid()))
        return;
    bool ended = false;
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd >= 0) {
        pollfd p { fd, POLLIN, 0 };
        int rc;
        do
            rc = ::poll(&p, 1, kWaitOldMs);
        while (rc < 0 && errno == EINTR);
        ::close(fd);
        ended = true;
    } else if (errno == ESRCH) {
        return;
    }
#endif
    if (!ended) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitOldMs);
        while (!ProcessGone(pid) && std::chrono::steady_clock::now() < end)
            SleepMs(50);
    }
    // An ended process that its parent has not reaped yet is gone for the new program too: its files, the
    // single-instance lock among them, were closed when it ended.
}

// Tells the launcher on stdout that this run has its arguments, then lets go of the pipe: the launcher
// ends soon and a later write must not raise SIGPIPE.
void SayRunning()
{
    static const char line[] = "running\n";
    (void)!::write(1, line, sizeof line - 1);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
}

} // namespace

int ApplyPendingUpdate(int argc, char** argv)
{
    const std::string target = argc > 2 ? argv[2] : "";
    const std::string newExe = argc > 3 ? argv[3] : "";
    const long pid = ParsePid(argc > 4 ? argv[4] : nullptr);
    const std::string version = argc > 5 ? argv[5] : "";
    struct stat st
    {
    };
    if (target.empty() || newExe.empty() || ::stat(newExe.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    SayRunning();

    WaitForEnd(pid);
    SleepMs(kSettleMs);

    unsigned mode = 0755;
    if (struct stat old {}; ::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        std::string ignored;
        fs::ReplaceFile(target, target + ".bak", old.st_mode & 0777, ignored);
    }

    std::string error;
    bool replaced = false;
    for (int i = 0; i < kReplaceTries && !replaced; ++i) {
        replaced = fs::ReplaceFile(newExe, target, mode, error);
        if (!replaced)
            SleepMs(kRetryMs);
    }
    // The rename leaves the old program whole when every try failed: nothing to restore.
    fs::WriteResult(target, replaced ? "ok " + version : "failed " + error);

    const char* args[] = { target.c_str(), nullptr };
    fs::Spawn(args, -1);
    return 0;
}

} // namespace qv::upd
