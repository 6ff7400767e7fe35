/*
 * Wraps the system's default SQLite VFS so that statement journals, files opened with
 * SQLITE_OPEN_SUBJOURNAL, live in a heap buffer while every other file goes straight to the
 * default VFS. Open gives such a file the kJournalMethods table, whose calls serve the buffer
 * until a write would pass the layer's limit. MoveToFile then copies the bytes into a temporary
 * file from the default VFS, and every later call forwards there. Layers are registered by name
 * into a process-wide map under a mutex and never removed, since SQLite keeps pointers to their
 * vfs structs and names.
 */
#include "server/db/journalvfs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace qvs {

namespace {

// One writer holds at most one journal at a time: a group of saves journals a few hundred KiB.
constexpr size_t kDefaultMemoryLimit = 4u << 20;

struct Layer
{
    // SQLite holds this by address, so the Layer stays put in the map's unique_ptr for the life of
    // the process; pAppData points back to the Layer.
    sqlite3_vfs vfs {};
    sqlite3_vfs* base = nullptr;
    size_t limit = 0;
    std::string name;
    // Atomic because connections on any thread bump them while JournalVfsCountsOf reads them.
    std::atomic<unsigned long> opened { 0 }, movedToFile { 0 };
};

// A journal: its bytes in memory, or (after it outgrew the limit) the temporary file that holds them.
struct JournalFile
{
    // SQLite allocates szOsFile bytes and passes back this address, so Of can cast it to the whole
    // struct.
    sqlite3_file file; // first: SQLite sees this
    Layer* layer;
    // The open flags, reused to open the temporary file alike.
    int flags;
    // Exactly one of bytes and onDisk is set: bytes from Open, onDisk once MoveToFile succeeds.
    std::vector<char>* bytes;
    sqlite3_file* onDisk;
};

JournalFile* Of(sqlite3_file* f) { return reinterpret_cast<JournalFile*>(f); }

void CloseOnDisk(sqlite3_file* real)
{
    // Null when xOpen failed before setting its methods, since the buffer was zeroed; SQLite's
    // rule is that xClose is then not called.
    if (real->pMethods)
        real->pMethods->xClose(real);
    sqlite3_free(real);
}

int MoveToFile(JournalFile* j)
{
    sqlite3_vfs* base = j->layer->base;
    auto* real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
    if (!real)
        return SQLITE_IOERR_NOMEM;
    std::memset(real, 0, size_t(base->szOsFile));
    int out = 0;
    // A null name has the default VFS make its own temporary file.
    int rc = base->xOpen(base, nullptr, real, j->flags, &out);
    // In pieces: the default layer writes a piece whose size is a multiple of 128 KiB as nothing, and reports the
    // disk full.
    constexpr size_t kPiece = 64u << 10;
    // A 300 KiB journal goes in five writes at 0, 64, 128, 192 and 256 KiB, the last of 44 KiB.
    for (size_t at = 0; rc == SQLITE_OK && at < j->bytes->size(); at += kPiece)
        rc = real->pMethods->xWrite(
            real, j->bytes->data() + at, int(std::min(kPiece, j->bytes->size() - at)), sqlite3_int64(at));
    if (rc != SQLITE_OK) {
        // The journal stays in memory as it was; the write that needed the room fails.
        CloseOnDisk(real);
        return rc;
    }
    j->onDisk = real;
    delete j->bytes;
    j->bytes = nullptr;
    ++j->layer->movedToFile;
    return SQLITE_OK;
}

int Close(sqlite3_file* f)
{
    JournalFile* j = Of(f);
    int rc = SQLITE_OK;
    if (j->onDisk) {
        rc = j->onDisk->pMethods->xClose(j->onDisk);
        sqlite3_free(j->onDisk);
        j->onDisk = nullptr;
    }
    // Deleting null does nothing, so this also holds for a journal already on disk.
    delete j->bytes;
    j->bytes = nullptr;
    j->file.pMethods = nullptr;
    return rc;
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    JournalFile* j = Of(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xRead(j->onDisk, out, amount, offset);
    const size_t size = j->bytes->size();
    // Clamping makes a read that starts past the end copy nothing. Example: size 100, offset 80,
    // amount 50 copies 20 bytes and zeroes 30.
    const size_t from = std::min(size, size_t(offset));
    const size_t n = std::min(size - from, size_t(amount));
    std::memcpy(out, j->bytes->data() + from, n);
    if (n < size_t(amount)) {
        // As a file reads past its end: the rest zeroed, and the short read said.
        std::memset(static_cast<char*>(out) + n, 0, size_t(amount) - n);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int Write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    JournalFile* j = Of(f);
    // Checked before writing, so the buffer never holds more than the limit; the write whose end
    // would pass it moves the journal and then goes to the file.
    if (!j->onDisk && size_t(offset) + size_t(amount) > j->layer->limit) {
        if (int rc = MoveToFile(j); rc != SQLITE_OK)
            return rc;
    }
    if (j->onDisk)
        return j->onDisk->pMethods->xWrite(j->onDisk, in, amount, offset);
    try {
        const size_t end = size_t(offset) + size_t(amount);
        // resize zero-fills new bytes, so a write past the end leaves a zeroed gap as a file
        // would.
        if (end > j->bytes->size())
            j->bytes->resize(end);
    } catch (const std::bad_alloc&) {
        // The journal is left as it was when growing fails.
        return SQLITE_IOERR_NOMEM;
    }
    std::memcpy(j->bytes->data() + offset, in, size_t(amount));
    return SQLITE_OK;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    JournalFile* j = Of(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xTruncate(j->onDisk, size);
    // Only shrinks; a larger size leaves the buffer as it is until a write grows it.
    if (size_t(size) < j->bytes->size())
        j->bytes->resize(size_t(size));
    return SQLITE_OK;
}

int Sync(sqlite3_file* f, int flags)
{
    JournalFile* j = Of(f);
    // Memory needs no flushing.
    return j->onDisk ? j->onDisk->pMethods->xSync(j->onDisk, flags) : SQLITE_OK;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    JournalFile* j = Of(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xFileSize(j->onDisk, size);
    *size = sqlite3_int64(j->bytes->size());
    return SQLITE_OK;
}

// The journal belongs to one connection, so there is nothing to lock; this one function fills both
// the lock and unlock slots.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* out)
{
    *out = 0;
    return SQLITE_OK;
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    JournalFile* j = Of(f);
    // SQLITE_NOTFOUND tells SQLite the control is not handled.
    return j->onDisk ? j->onDisk->pMethods->xFileControl(j->onDisk, op, arg) : SQLITE_NOTFOUND;
}
int SectorSize(sqlite3_file*) { return 512; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1, so SQLite calls none of the shared-memory or memory-map members, which stay null.
const sqlite3_io_methods kJournalMethods = { 1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Lock,
    CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr };

sqlite3_vfs* Base(sqlite3_vfs* v) { return static_cast<Layer*>(v->pAppData)->base; }

int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    Layer* layer = static_cast<Layer*>(v->pAppData);
    // Other files take the default VFS's methods in the same buffer, which is why szOsFile is at
    // least that VFS's size.
    if (!(flags & SQLITE_OPEN_SUBJOURNAL))
        return layer->base->xOpen(layer->base, name, f, flags, outFlags);
    JournalFile* j = Of(f);
    // Zeroing leaves onDisk and pMethods null until setup succeeds, so a failed open leaves
    // nothing for SQLite to close.
    std::memset(j, 0, sizeof *j);
    j->bytes = new (std::nothrow) std::vector<char>();
    if (!j->bytes)
        return SQLITE_NOMEM;
    j->layer = layer;
    j->flags = flags;
    j->file.pMethods = &kJournalMethods;
    if (outFlags)
        *outFlags = flags;
    ++layer->opened;
    return SQLITE_OK;
}

// Everything else is the default layer's own.
int Delete(sqlite3_vfs* v, const char* name, int syncDir) { return Base(v)->xDelete(Base(v), name, syncDir); }
int Access(sqlite3_vfs* v, const char* name, int flags, int* out)
{
    return Base(v)->xAccess(Base(v), name, flags, out);
}
int FullPathname(sqlite3_vfs* v, const char* name, int n, char* out)
{
    return Base(v)->xFullPathname(Base(v), name, n, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name) { return Base(v)->xDlOpen(Base(v), name); }
void DlError(sqlite3_vfs* v, int n, char* out) { Base(v)->xDlError(Base(v), n, out); }
void (*DlSym(sqlite3_vfs* v, void* h, const char* sym))(void) { return Base(v)->xDlSym(Base(v), h, sym); }
void DlClose(sqlite3_vfs* v, void* h) { Base(v)->xDlClose(Base(v), h); }
int Randomness(sqlite3_vfs* v, int n, char* out) { return Base(v)->xRandomness(Base(v), n, out); }
int Sleep(sqlite3_vfs* v, int us) { return Base(v)->xSleep(Base(v), us); }
int CurrentTime(sqlite3_vfs* v, double* out) { return Base(v)->xCurrentTime(Base(v), out); }
int GetLastError(sqlite3_vfs* v, int n, char* out) { return Base(v)->xGetLastError(Base(v), n, out); }
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) { return Base(v)->xCurrentTimeInt64(Base(v), out); }
int SetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr p)
{
    return Base(v)->xSetSystemCall(Base(v), name, p);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* v, const char* name) { return Base(v)->xGetSystemCall(Base(v), name); }
const char* NextSystemCall(sqlite3_vfs* v, const char* name) { return Base(v)->xNextSystemCall(Base(v), name); }

std::mutex g_layersMutex;
// A function-local static, built on first call.
std::map<std::string, std::unique_ptr<Layer>>& Layers()
{
    static std::map<std::string, std::unique_ptr<Layer>> layers;
    return layers;
}

} // namespace

const char* RegisterJournalVfs(const char* name, size_t memoryLimit)
{
    std::lock_guard<std::mutex> lock(g_layersMutex);
    auto& layers = Layers();
    auto found = layers.find(name);
    // A name already registered keeps its first limit; memoryLimit is then ignored.
    if (found != layers.end())
        return found->second->name.c_str();
    // The default VFS at the time of the call, which this layer forwards to.
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base)
        return nullptr;
    auto layer = std::make_unique<Layer>();
    layer->base = base;
    layer->limit = memoryLimit;
    layer->name = name;
    sqlite3_vfs& v = layer->vfs;
    // This layer fills members up to version 3, so it never claims more.
    v.iVersion = std::min(base->iVersion, 3);
    v.szOsFile = std::max(base->szOsFile, int(sizeof(JournalFile)));
    v.mxPathname = base->mxPathname;
    v.zName = layer->name.c_str();
    v.pAppData = layer.get();
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = Access;
    v.xFullPathname = FullPathname;
    // Optional members stay null when the default VFS lacks them, so SQLite sees the same
    // abilities.
    v.xDlOpen = base->xDlOpen ? DlOpen : nullptr;
    v.xDlError = base->xDlError ? DlError : nullptr;
    v.xDlSym = base->xDlSym ? DlSym : nullptr;
    v.xDlClose = base->xDlClose ? DlClose : nullptr;
    v.xRandomness = Randomness;
    v.xSleep = Sleep;
    v.xCurrentTime = CurrentTime;
    v.xGetLastError = GetLastError;
    if (v.iVersion >= 2)
        v.xCurrentTimeInt64 = base->xCurrentTimeInt64 ? CurrentTimeInt64 : nullptr;
    if (v.iVersion >= 3) {
        v.xSetSystemCall = base->xSetSystemCall ? SetSystemCall : nullptr;
        v.xGetSystemCall = base->xGetSystemCall ? GetSystemCall : nullptr;
        v.xNextSystemCall = base->xNextSystemCall ? NextSystemCall : nullptr;
    }
    // 0 keeps it from becoming the default VFS, so connections must name it; on failure the
    // unique_ptr frees the layer.
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK)
        return nullptr;
    // The pointer stays valid because a Layer is never erased.
    const char* registered = layer->name.c_str();
    layers.emplace(layer->name, std::move(layer));
    return registered;
}

const char* JournalVfsName()
{
    // The static is initialized once, even under concurrent first calls; a failed registration
    // stays nullptr.
    static const char* name = RegisterJournalVfs("qv-journal-in-memory", kDefaultMemoryLimit);
    return name;
}

JournalVfsCounts JournalVfsCountsOf(const char* name)
{
    std::lock_guard<std::mutex> lock(g_layersMutex);
    auto found = Layers().find(name);
    // An unknown name gives zero counts.
    if (found == Layers().end())
        return {};
    return { found->second->opened.load(), found->second->movedToFile.load() };
}

} // namespace qvs
