#pragma once
// File work of the self-update that both halves share, in plain POSIX (the updater runs before any Qt
// object exists): the private folder, the result file, ELF inspection and careful copies.
#include <string>

namespace qv::upd::fs {

// $XDG_CACHE_HOME/quorvane/update (or ~/.cache/...), created 0700. Refused unless it is a real directory
// owned by this user that nobody else can read or write.
bool PrivateFolder(std::string& dir, std::string& error);

// "result-" + a hash of the target's path: the updater writes it, the next start of that program reads it.
std::string ResultFileName(const std::string& targetExe);
bool WriteResult(const std::string& targetExe, const std::string& line);
// The line, the file removed; false when there is none.
bool TakeResult(const std::string& targetExe, std::string& line);

enum class ElfKind {
    NotElf,
    Executable, // a program of this machine
    NotProgram, // a shared library or another kind of ELF file of this machine
    OtherMachine, // another class, byte order or machine
};
ElfKind InspectElf(const std::string& path);
ElfKind InspectElfFd(int fd);

// Reads the whole file, at most `maxBytes`; false when it is larger or cannot be read (symlinks refused).
bool ReadSmallFile(const std::string& path, std::string& out, long maxBytes);

// Copies `from` to a new file `to` (O_EXCL, O_NOFOLLOW) with `mode`, synced. An existing `to` is removed
// first when `replace`.
bool CopyFileTo(const std::string& from, const std::string& to, unsigned mode, bool replace, std::string& error);

// Replaces `target` by a copy of `from` through a temporary file in the same folder and a rename (a running
// program cannot be written, but it can be renamed over); the folder is synced.
bool ReplaceFile(const std::string& from, const std::string& target, unsigned mode, std::string& error);

// Creating a file in the folder works.
bool FolderWritable(const std::string& dir);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// Starts `argv[0]` in its own session with stdin from /dev/null, stdout to `stdoutFd` (or /dev/null when
// negative), stderr inherited. Gives the process id, or -1.
long Spawn(const char* const* argv, int stdoutFd);

} // namespace qv::upd::fs
