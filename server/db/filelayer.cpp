#include "server/db/filelayer.h"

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
constexpr size_t kDefaultJournalLimit = 4u << 20;
// The most log bytes gathered before they are written anyway (a group's commit is a few hundred KiB).
constexpr size_t kGatherLimit = 2u << 20;
// The default layer writes at most 128 KiB less one byte per system call, and a piece whose size is a multiple
// of 128 KiB as nothing (reporting the disk full): bytes go to it in pieces of this size.
constexpr size_t kPiece = 120u << 10;
// A frame header of the write-ahead log: 24 bytes, the commit's size in pages at bytes 4-7 (0 if the frame does
// not end a commit).
constexpr int kFrameHeader = 24;

struct Layer
{
    sqlite3_vfs vfs {};
    sqlite3_vfs* fixedBase = nullptr; // null: whichever layer is SQLite's default when a file opens
    size_t journalLimit = 0;
    std::string name;
    std::atomic<unsigned long> journals { 0 }, journalsMoved { 0 }, logWrites { 0 }, logWritesMade { 0 };
    // Emptied bytes of closed journals, their room kept for the next: a group's journal grows to a few hundred
    // KiB, and giving that back to the system at every commit (and faulting it in again) cost the writer more
    // than the journal's own copying.
    std::mutex spareMutex;
    std::vector<std::unique_ptr<std::vector<char>>> spare;
};
constexpr size_t kSpareJournals = 2;

std::vector<char>* TakeJournalBytes(Layer* layer)
{
    {
        std::lock_guard<std::mutex> lock(layer->spareMutex);
        if (!layer->spare.empty()) {
            std::vector<char>* bytes = layer->spare.back().release();
            layer->spare.pop_back();
            return bytes;
        }
    }
    return new (std::nothrow) std::vector<char>();
}

void GiveBackJournalBytes(Layer* layer, std::vector<char>* bytes)
{
    std::unique_ptr<std::vector<char>> kept(bytes);
    if (!kept || kept->capacity() > layer->journalLimit)
        return;
    kept->clear();
    std::lock_guard<std::mutex> lock(layer->spareMutex);
    if (layer->spare.size() < kSpareJournals)
        layer->spare.push_back(std::move(kept));
}

// The layer underneath: a test may make a watching layer the default after the server's layer was registered.
sqlite3_vfs* BaseOf(const Layer* layer)
{
    return layer->fixedBase ? layer->fixedBase : sqlite3_vfs_find(nullptr);
}

int WriteInPieces(sqlite3_file* real, const char* bytes, size_t n, sqlite3_int64 at)
{
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(kPiece, n - done);
        if (int rc = real->pMethods->xWrite(real, bytes + done, int(piece), at + sqlite3_int64(done)); rc != SQLITE_OK)
            return rc;
        done += piece;
    }
    return SQLITE_OK;
}

// ---- Statement journals: bytes in memory, or (after outgrowing the limit) the temporary file that holds them.

struct JournalFile
{
    sqlite3_file file; // first: SQLite sees this
    Layer* layer;
    sqlite3_vfs* base; // the layer underneath when the journal opened
    int flags;
    std::vector<char>* bytes;
    sqlite3_file* onDisk;
};

JournalFile* Journal(sqlite3_file* f)
{
    return reinterpret_cast<JournalFile*>(f);
}

int MoveToFile(JournalFile* j)
{
    sqlite3_vfs* base = j->base;
    auto* real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
    if (!real)
        return SQLITE_IOERR_NOMEM;
    std::memset(real, 0, size_t(base->szOsFile));
    int out = 0;
    int rc = base->xOpen(base, nullptr, real, j->flags, &out);
    if (rc == SQLITE_OK)
        rc = WriteInPieces(real, j->bytes->data(), j->bytes->size(), 0);
    if (rc != SQLITE_OK) {
        // The journal stays in memory as it was; the write that needed the room fails.
        if (real->pMethods)
            real->pMethods->xClose(real);
        sqlite3_free(real);
        return rc;
    }
    j->onDisk = real;
    GiveBackJournalBytes(j->layer, j->bytes);
    j->bytes = nullptr;
    ++j->layer->journalsMoved;
    return SQLITE_OK;
}

int JournalClose(sqlite3_file* f)
{
    JournalFile* j = Journal(f);
    int rc = SQLITE_OK;
    if (j->onDisk) {
        rc = j->onDisk->pMethods->xClose(j->onDisk);
        sqlite3_free(j->onDisk);
        j->onDisk = nullptr;
    }
    GiveBackJournalBytes(j->layer, j->bytes);
    j->bytes = nullptr;
    j->file.pMethods = nullptr;
    return rc;
}

int JournalRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    JournalFile* j = Journal(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xRead(j->onDisk, out, amount, offset);
    const size_t size = j->bytes->size();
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

int JournalWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    JournalFile* j = Journal(f);
    if (!j->onDisk && size_t(offset) + size_t(amount) > j->layer->journalLimit) {
        if (int rc = MoveToFile(j); rc != SQLITE_OK)
            return rc;
    }
    if (j->onDisk)
        return j->onDisk->pMethods->xWrite(j->onDisk, in, amount, offset);
    try {
        const size_t end = size_t(offset) + size_t(amount);
        if (end > j->bytes->size())
            j->bytes->resize(end);
    } catch (const std::bad_alloc&) {
        return SQLITE_IOERR_NOMEM;
    }
    std::memcpy(j->bytes->data() + offset, in, size_t(amount));
    return SQLITE_OK;
}

int JournalTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    JournalFile* j = Journal(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xTruncate(j->onDisk, size);
    if (size_t(size) < j->bytes->size())
        j->bytes->resize(size_t(size));
    return SQLITE_OK;
}

int JournalSync(sqlite3_file* f, int flags)
{
    JournalFile* j = Journal(f);
    return j->onDisk ? j->onDisk->pMethods->xSync(j->onDisk, flags) : SQLITE_OK;
}

int JournalFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    JournalFile* j = Journal(f);
    if (j->onDisk)
        return j->onDisk->pMethods->xFileSize(j->onDisk, size);
    *size = sqlite3_int64(j->bytes->size());
    return SQLITE_OK;
}

int JournalLock(sqlite3_file*, int)
{
    return SQLITE_OK;
}
int JournalCheckReservedLock(sqlite3_file*, int* out)
{
    *out = 0;
    return SQLITE_OK;
}
int JournalFileControl(sqlite3_file* f, int op, void* arg)
{
    JournalFile* j = Journal(f);
    return j->onDisk ? j->onDisk->pMethods->xFileControl(j->onDisk, op, arg) : SQLITE_NOTFOUND;
}
int JournalSectorSize(sqlite3_file*)
{
    return 512;
}
int JournalDeviceCharacteristics(sqlite3_file*)
{
    return 0;
}

const sqlite3_io_methods kJournalMethods = { 1, JournalClose, JournalRead, JournalWrite, JournalTruncate, JournalSync,
    JournalFileSize, JournalLock, JournalLock, JournalCheckReservedLock, JournalFileControl, JournalSectorSize,
    JournalDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };

// ---- The write-ahead log: the default layer's file, with writes that follow one another gathered.

struct LogFile
{
    sqlite3_file file; // first: SQLite sees this
    Layer* layer = nullptr;
    sqlite3_file* real = nullptr; // in the same block, after this object
    std::vector<char> gathered; // to be written at gatheredAt
    sqlite3_int64 gatheredAt = 0;
    sqlite3_int64 commitPageAt = -1; // where the page of a commit frame whose header was gathered goes
};

LogFile* Log(sqlite3_file* f)
{
    return reinterpret_cast<LogFile*>(f);
}

// Where the default layer's file lies in the block SQLite gives for a log file.
constexpr size_t LogRealOffset()
{
    return (sizeof(LogFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// Writes what was gathered. Whatever the outcome it is no longer held: a failure fails the SQLite call that
// caused the writing, and SQLite then undoes the transaction those bytes belong to (bytes of a commit are never
// held past its last frame).
int WriteGathered(LogFile* l)
{
    if (l->gathered.empty())
        return SQLITE_OK;
    const int rc = WriteInPieces(l->real, l->gathered.data(), l->gathered.size(), l->gatheredAt);
    ++l->layer->logWritesMade;
    l->gathered.clear();
    l->commitPageAt = -1;
    return rc;
}

int LogClose(sqlite3_file* f)
{
    LogFile* l = Log(f);
    const int rc = WriteGathered(l);
    const int closed = l->real->pMethods ? l->real->pMethods->xClose(l->real) : SQLITE_OK;
    l->~LogFile();
    f->pMethods = nullptr;
    return rc == SQLITE_OK ? closed : rc;
}

// SQLite uses a connection's files from one thread at a time, so nothing here needs a lock. The server's own
// sync of the log (SyncLog) runs beside the writer and touches nothing gathered.
int LogWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    LogFile* l = Log(f);
    ++l->layer->logWrites;
    const bool endsCommit = amount != kFrameHeader && offset == l->commitPageAt;
    const bool follows = !l->gathered.empty() && offset == l->gatheredAt + sqlite3_int64(l->gathered.size());
    if (!follows || l->gathered.size() + size_t(amount) > kGatherLimit) {
        if (int rc = WriteGathered(l); rc != SQLITE_OK)
            return rc;
        l->gatheredAt = offset;
    }
    try {
        const char* bytes = static_cast<const char*>(in);
        l->gathered.insert(l->gathered.end(), bytes, bytes + amount);
    } catch (const std::bad_alloc&) {
        // What was gathered is written, then this write on its own.
        if (int rc = WriteGathered(l); rc != SQLITE_OK)
            return rc;
        return WriteInPieces(l->real, static_cast<const char*>(in), size_t(amount), offset);
    }
    if (endsCommit) {
        // The commit's last frame: everything gathered goes out before SQLite shows the commit to anyone.
        return WriteGathered(l);
    }
    if (amount == kFrameHeader) {
        const unsigned char* h = static_cast<const unsigned char*>(in);
        if (h[4] | h[5] | h[6] | h[7])
            l->commitPageAt = offset + kFrameHeader;
    }
    return SQLITE_OK;
}

// Every other use of the log goes to the default layer's file, writing what was gathered first.
template <class Method> struct ToLog;
template <class... A> struct ToLog<int (*)(sqlite3_file*, A...)>
{
    template <int (*sqlite3_io_methods::*M)(sqlite3_file*, A...), bool kWriteFirst = true>
    static int Call(sqlite3_file* f, A... a)
    {
        LogFile* l = Log(f);
        if constexpr (kWriteFirst) {
            if (int rc = WriteGathered(l); rc != SQLITE_OK)
                return rc;
        }
        return (l->real->pMethods->*M)(l->real, a...);
    }
};
#define QV_TO_LOG(method, ...)                                                                                         \
    ToLog<decltype(sqlite3_io_methods::method)>::Call<&sqlite3_io_methods::method, ##__VA_ARGS__>

// SQLite maps no shared memory of, and fetches no pages from, a log file.
const sqlite3_io_methods kLogMethods = { 1, LogClose, QV_TO_LOG(xRead), LogWrite, QV_TO_LOG(xTruncate),
    QV_TO_LOG(xSync), QV_TO_LOG(xFileSize), QV_TO_LOG(xLock), QV_TO_LOG(xUnlock), QV_TO_LOG(xCheckReservedLock),
    QV_TO_LOG(xFileControl), QV_TO_LOG(xSectorSize, false), QV_TO_LOG(xDeviceCharacteristics, false), nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr };
#undef QV_TO_LOG

// ---- The layer

sqlite3_vfs* Base(sqlite3_vfs* v)
{
    return BaseOf(static_cast<Layer*>(v->pAppData));
}

int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    Layer* layer = static_cast<Layer*>(v->pAppData);
    sqlite3_vfs* base = BaseOf(layer);
    f->pMethods = nullptr;
    if (!base || base == v || LogRealOffset() + size_t(base->szOsFile) > size_t(v->szOsFile))
        return SQLITE_CANTOPEN;
    if (flags & SQLITE_OPEN_SUBJOURNAL) {
        JournalFile* j = Journal(f);
        std::memset(j, 0, sizeof *j);
        j->bytes = TakeJournalBytes(layer);
        if (!j->bytes)
            return SQLITE_NOMEM;
        j->layer = layer;
        j->base = base;
        j->flags = flags;
        j->file.pMethods = &kJournalMethods;
        if (outFlags)
            *outFlags = flags;
        ++layer->journals;
        return SQLITE_OK;
    }
    if (flags & SQLITE_OPEN_WAL) {
        auto* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + LogRealOffset());
        std::memset(real, 0, size_t(base->szOsFile));
        const int rc = base->xOpen(base, name, real, flags, outFlags);
        if (rc != SQLITE_OK) {
            if (real->pMethods)
                real->pMethods->xClose(real);
            return rc;
        }
        LogFile* l = new (f) LogFile();
        l->layer = layer;
        l->real = real;
        l->file.pMethods = &kLogMethods;
        return SQLITE_OK;
    }
    return base->xOpen(base, name, f, flags, outFlags);
}

// Everything else is the default layer's own.
int Delete(sqlite3_vfs* v, const char* name, int syncDir)
{
    return Base(v)->xDelete(Base(v), name, syncDir);
}
int Access(sqlite3_vfs* v, const char* name, int flags, int* out)
{
    return Base(v)->xAccess(Base(v), name, flags, out);
}
int FullPathname(sqlite3_vfs* v, const char* name, int n, char* out)
{
    return Base(v)->xFullPathname(Base(v), name, n, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name)
{
    return Base(v)->xDlOpen(Base(v), name);
}
void DlError(sqlite3_vfs* v, int n, char* out)
{
    Base(v)->xDlError(Base(v), n, out);
}
void (*DlSym(sqlite3_vfs* v, void* h, const char* sym))(void)
{
    return Base(v)->xDlSym(Base(v), h, sym);
}
void DlClose(sqlite3_vfs* v, void* h)
{
    Base(v)->xDlClose(Base(v), h);
}
int Randomness(sqlite3_vfs* v, int n, char* out)
{
    return Base(v)->xRandomness(Base(v), n, out);
}
int Sleep(sqlite3_vfs* v, int us)
{
    return Base(v)->xSleep(Base(v), us);
}
int CurrentTime(sqlite3_vfs* v, double* out)
{
    return Base(v)->xCurrentTime(Base(v), out);
}
int GetLastError(sqlite3_vfs* v, int n, char* out)
{
    return Base(v)->xGetLastError(Base(v), n, out);
}
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out)
{
    return Base(v)->xCurrentTimeInt64(Base(v), out);
}
int SetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr p)
{
    return Base(v)->xSetSystemCall(Base(v), name, p);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* v, const char* name)
{
    return Base(v)->xGetSystemCall(Base(v), name);
}
const char* NextSystemCall(sqlite3_vfs* v, const char* name)
{
    return Base(v)->xNextSystemCall(Base(v), name);
}

std::mutex g_layersMutex;
std::map<std::string, std::unique_ptr<Layer>>& Layers()
{
    static std::map<std::string, std::unique_ptr<Layer>> layers;
    return layers;
}

} // namespace

const char* RegisterFileLayer(const char* name, size_t journalMemoryLimit, const char* baseName)
{
    std::lock_guard<std::mutex> lock(g_layersMutex);
    auto& layers = Layers();
    auto found = layers.find(name);
    if (found != layers.end())
        return found->second->name.c_str();
    sqlite3_vfs* base = sqlite3_vfs_find(baseName);
    if (!base)
        return nullptr;
    auto layer = std::make_unique<Layer>();
    layer->fixedBase = baseName ? base : nullptr;
    layer->journalLimit = journalMemoryLimit;
    layer->name = name;
    sqlite3_vfs& v = layer->vfs;
    v.iVersion = std::min(base->iVersion, 3);
    // Room for a layer underneath larger than today's default one (a watching layer in tests is smaller).
    v.szOsFile = std::max(int(sizeof(JournalFile)), int(LogRealOffset()) + std::max(base->szOsFile, 1024));
    v.mxPathname = base->mxPathname;
    v.zName = layer->name.c_str();
    v.pAppData = layer.get();
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = Access;
    v.xFullPathname = FullPathname;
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
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK)
        return nullptr;
    const char* registered = layer->name.c_str();
    layers.emplace(layer->name, std::move(layer));
    return registered;
}

const char* FileLayerName()
{
    static const char* name = RegisterFileLayer("qv-layer", kDefaultJournalLimit);
    return name;
}

int SyncLog(sqlite3_file* log, int flags)
{
    if (log->pMethods == &kLogMethods)
        log = Log(log)->real;
    return log->pMethods->xSync(log, flags);
}

FileLayerCounts FileLayerCountsOf(const char* name)
{
    std::lock_guard<std::mutex> lock(g_layersMutex);
    auto found = Layers().find(name);
    if (found == Layers().end())
        return {};
    const Layer& l = *found->second;
    return { l.journals.load(), l.journalsMoved.load(), l.logWrites.load(), l.logWritesMade.load() };
}

} // namespace qvs
