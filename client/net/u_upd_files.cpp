/*
 * Low-level POSIX file work for the update, with no Qt, used both by the running program and by
 * the updater. It makes a private cache folder checked for owner and mode, and writes result lines
 * through a temporary file and a rename. It reads files with a size bound and checks ELF headers
 * against the running program's own. It copies or replaces files through a hidden temporary in the
 * target's folder. Spawn starts a program in its own session with standard input from /dev/null.
 */
#include "net/u_upd_files.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace qv::upd::fs {

namespace {

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// One level, 0700, then the checks: a folder planted by someone else, or opened to others, is refused.
bool MakePrivateDir(const std::string& dir, std::string& error)
{
    // EEXIST is accepted here because the checks below decide whether an existing entry may be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = ErrnoText(dir);
        return false;
    }
    struct stat st
    {
    };
    // lstat, not stat: a symlink is reported as a link and fails the S_ISDIR test instead of being
    // followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        error = ErrnoText(dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = dir;
        return false;
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool CopyFd(int in, int out)
{
    // A 64 KiB buffer; the loop returns true only at end of input, and a read or write error
    // returns false partway through.
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        if (!WriteAll(out, buf.data(), static_cast<size_t>(r)))
            return false;
    }
}

void SyncDir(const std::string& dir)
{
    // Makes a rename in the folder durable; its failures are ignored, since the caller has already
    // succeeded by then.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct SelfIdent
{
    unsigned char cls = 0;
    unsigned char data = 0;
    std::uint16_t machine = 0;
};

// Built once on first use. Class and byte order come from this build; if /proc/self/exe cannot be
// read, machine stays 0, and every ELF with a nonzero e_machine then counts as OtherMachine.
const SelfIdent& Self()
{
    static const SelfIdent self = [] {
        SelfIdent s;
        s.cls = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        s.data = ELFDATA2LSB;
#else
        s.data = ELFDATA2MSB;
#endif
        // The machine of the running program, as its own file says.
        int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        ElfW(Ehdr) eh {};
        if (fd >= 0 && ::pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh))
            s.machine = eh.e_machine;
        if (fd >= 0)
            ::close(fd);
        return s;
    }();
    return self;
}

} // namespace

std::string DirName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool PrivateFolder(std::string& dir, std::string& error)
{
    std::string base;
    // Only absolute values are taken; a relative XDG_CACHE_HOME falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else {
        error = "HOME";
        return false;
    }
    // The cache folder itself may be shared and is made as the desktop would; our folders are private.
    std::string path;
    // Creates each ancestor from the root down: "/home/u/.cache" makes "/home", "/home/u", then
    // "/home/u/.cache". An existing folder keeps its mode, and only new ones get 0700.
    size_t pos = 1;
    while (pos <= base.size()) {
        size_t next = base.find('/', pos);
        if (next == std::string::npos)
            next = base.size();
        path = base.substr(0, next);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = ErrnoText(path);
            return false;
        }
        pos = next + 1;
    }
    if (!MakePrivateDir(base + "/quorvane", error) || !MakePrivateDir(base + "/quorvane/update", error))
        return false;
    dir = base + "/quorvane/update";
    return true;
}

std::string ResultFileName(const std::string& targetExe)
{
    // FNV-1a: only to tell installed copies apart inside the private folder.
    std::uint64_t h = 1469598103934665603ULL;
    // The same program reached through two spellings of its path gets two different result names.
    for (unsigned char c : targetExe) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("result-") + hex;
}

bool WriteResult(const std::string& targetExe, const std::string& line)
{
    std::string dir, error;
    if (!PrivateFolder(dir, error))
        return false;
    const std::string path = dir + "/" + ResultFileName(targetExe);
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    // fsync, then a rename over the final name, so a reader sees either the earlier file or this
    // whole line.
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

bool TakeResult(const std::string& targetExe, std::string& line)
{
    std::string dir, error;
    if (!PrivateFolder(dir, error))
        return false;
    const std::string path = dir + "/" + ResultFileName(targetExe);
    std::string text;
    // The file is deleted even when the read fails (too large, not a regular file), so a result is
    // taken once and a bad file does not stay.
    const bool read = ReadSmallFile(path, text, 4096);
    ::unlink(path.c_str());
    if (!read)
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    line = text;
    return true;
}

ElfKind InspectElfFd(int fd)
{
    ElfW(Ehdr) eh {};
    // Only the identification bytes are read first, so class and byte order match this build
    // before the full header, whose layout depends on them, is read.
    if (::pread(fd, eh.e_ident, EI_NIDENT, 0) != EI_NIDENT || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return ElfKind::NotElf;
    const SelfIdent& self = Self();
    if (eh.e_ident[EI_CLASS] != self.cls || eh.e_ident[EI_DATA] != self.data)
        return ElfKind::OtherMachine;
    if (::pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh))
        return ElfKind::NotProgram;
    if (eh.e_machine != self.machine)
        return ElfKind::OtherMachine;
    if (eh.e_type == ET_EXEC)
        return ElfKind::Executable;
    // A shared object qualifies only with native-size program-header entries and at most 512 of
    // them, which bounds the reads below.
    if (eh.e_type != ET_DYN || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum > 512)
        return ElfKind::NotProgram;
    // A position-independent program names its program interpreter; a shared library does not.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph {};
        if (::pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != sizeof ph)
            return ElfKind::NotProgram;
        if (ph.p_type == PT_INTERP)
            return ElfKind::Executable;
    }
    return ElfKind::NotProgram;
}

ElfKind InspectElf(const std::string& path)
{
    // With O_NOFOLLOW a symlink fails the open and counts as NotElf, as does anything that is not
    // a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ElfKind::NotElf;
    struct stat st
    {
    };
    ElfKind k = ElfKind::NotElf;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        k = InspectElfFd(fd);
    ::close(fd);
    return k;
}

bool ReadSmallFile(const std::string& path, std::string& out, long maxBytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Size is checked after fstat and again after each read, so a file that grows meanwhile still
    // returns false once `out` passes maxBytes.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    out.clear();
    char buf[4096];
    while (ok) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        out.append(buf, static_cast<size_t>(r));
        ok = static_cast<long>(out.size()) <= maxBytes;
    }
    ::close(fd);
    return ok;
}

bool CopyFileTo(const std::string& from, const std::string& to, unsigned mode, bool replace, std::string& error)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = ErrnoText(from);
        return false;
    }
    // With replace, an existing destination is unlinked first; O_EXCL makes any entry still there,
    // a symlink included, fail the open.
    if (replace)
        ::unlink(to.c_str());
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        error = ErrnoText(to);
        ::close(in);
        return false;
    }
    // fchmod sets the exact mode, since open's mode is reduced by the umask; bits above 0777 are
    // dropped.
    bool ok = CopyFd(in, out) && ::fchmod(out, mode & 0777) == 0 && ::fsync(out) == 0;
    if (!ok)
        error = ErrnoText(to);
    ::close(in);
    if (::close(out) != 0 && ok) {
        error = ErrnoText(to);
        ok = false;
    }
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

bool ReplaceFile(const std::string& from, const std::string& target, unsigned mode, std::string& error)
{
    const std::string dir = DirName(target);
    // The temporary has a hidden name in the target's folder, so the rename stays on one file
    // system and the target is always either the old file or the complete new one.
    std::string tmpl = dir + "/." + BaseName(target) + ".new-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        error = ErrnoText(dir);
        return false;
    }
    const std::string tmp(name.data());
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // Unlike CopyFileTo, the mask 07777 keeps the setuid, setgid and sticky bits.
    bool ok = in >= 0 && CopyFd(in, out) && ::fchmod(out, mode & 07777) == 0 && ::fsync(out) == 0;
    if (!ok)
        error = ErrnoText(in < 0 ? from : tmp);
    if (in >= 0)
        ::close(in);
    if (::close(out) != 0 && ok) {
        error = ErrnoText(tmp);
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        error = ErrnoText(target);
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    SyncDir(dir);
    return true;
}

bool FolderWritable(const std::string& dir)
{
    // Writability is tested by creating and removing a real file rather than by reading permission
    // bits.
    std::string tmpl = dir + "/.quorvane-write-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.data());
    return true;
}

long Spawn(const char* const* argv, int stdoutFd)
{
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // The child gets /dev/null as stdin, and as stdout too unless stdoutFd is given; stderr is
    // inherited.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Its own session: a closing terminal or the end of this process does not take it along.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // An empty mask and default handling for every signal keep this process's blocked or ignored
    // signals from passing to the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path; the result is the child's pid,
    // or -1.
    int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? static_cast<long>(pid) : -1;
}

} // namespace qv::upd::fs
