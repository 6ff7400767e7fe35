/*
 * Wraps SQLite's default file system layer so tests can see how far the write-ahead log has been
 * written and how far a sync has covered, and can make those syncs fail. Constructing a WalWatch
 * registers a copy of the default layer, with only xOpen replaced, as the new default. Each file
 * it opens is a File that holds the real file and passes every method on to it. Write and Sync on
 * log files update the static counters. The destructor makes the old layer the default again. The
 * state is static and shared by every instance, and each constructor resets it.
 */
#pragma once
// A file system layer over SQLite's own for server tests that watch the write-ahead log or make its syncs fail.
#include <atomic>
#include <cstring>
#include <sqlite3.h>

namespace qvt {

// A file system layer over SQLite's own that watches the write-ahead log: how far it was written, how far a
// sync covered, and a switch that makes its syncs fail. Registered as the default while a test runs.
struct WalWatch
{
    // The layer that was the default when the watch was made; Open and the destructor both rely on
    // it.
    static inline sqlite3_vfs* base = nullptr;
    // writtenEnd is the highest end offset written to any log file. syncedEnd is the highest such
    // offset that was written before a sync began. Comparing them shows whether the last write was
    // covered by a sync.
    static inline std::atomic<long long> writtenEnd { 0 }, syncedEnd { 0 };
    static inline std::atomic<int> syncs { 0 };
    static inline std::atomic<bool> failSyncs { false };

    struct File
    {
        sqlite3_file head; // must come first: SQLite sees this
        bool wal;
        sqlite3_file* real;
    };
    // These casts work because SQLite gives each file szOsFile bytes, set to sizeof(File), and
    // head sits at offset zero.
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static bool IsWal(sqlite3_file* f) { return reinterpret_cast<File*>(f)->wal; }

    static int Close(sqlite3_file* f)
    {
        int rc = Real(f)->pMethods->xClose(Real(f));
        // real came from sqlite3_malloc in Open; the wrapper itself belongs to SQLite.
        sqlite3_free(Real(f));
        return rc;
    }
    static int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
    {
        return Real(f)->pMethods->xRead(Real(f), b, n, o);
    }
    static int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
    {
        int rc = Real(f)->pMethods->xWrite(Real(f), b, n, o);
        if (IsWal(f) && rc == SQLITE_OK) {
            long long end = o + n, seen = writtenEnd.load();
            // Raises writtenEnd only when end is larger. A failed compare_exchange_weak reloads
            // seen, so concurrent writes ending at 4096 and 8192 leave 8192 in either order.
            while (end > seen && !writtenEnd.compare_exchange_weak(seen, end)) { }
        }
        return rc;
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); }
    static int Sync(sqlite3_file* f, int flags)
    {
        if (IsWal(f)) {
            // The error returns before the real sync, so neither syncedEnd nor syncs moves.
            if (failSyncs)
                return SQLITE_IOERR_FSYNC;
            // Read before syncing, so only bytes written by then are claimed as covered.
            const long long end = writtenEnd.load();
            int rc = Real(f)->pMethods->xSync(Real(f), flags);
            long long seen = syncedEnd.load();
            while (end > seen && !syncedEnd.compare_exchange_weak(seen, end)) { }
            ++syncs;
            return rc;
        }
        return Real(f)->pMethods->xSync(Real(f), flags);
    }
    static int Size(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
    static int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
    static int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
    static int Check(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
    static int Control(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
    static int Sector(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
    static int Device(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
    static int ShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p)
    {
        return Real(f)->pMethods->xShmMap(Real(f), i, s, e, p);
    }
    static int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
    static void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
    static int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }
    static int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p)
    {
        return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    }
    static int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

    // Version 3 of the methods table, so SQLite also uses the shared-memory and memory-map
    // entries.
    static inline const sqlite3_io_methods kMethods = { 3, Close, Read, Write, Truncate, Sync, Size, Lock, Unlock,
        Check, Control, Sector, Device, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch };

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
    {
        (void)vfs;
        auto* file = reinterpret_cast<File*>(f);
        // Stays null until the real open succeeds, so SQLite does not call Close on a failed open.
        file->head.pMethods = nullptr;
        file->real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
        if (!file->real)
            return SQLITE_NOMEM;
        // Zeroed so that pMethods stays null unless the base open sets it.
        std::memset(file->real, 0, size_t(base->szOsFile));
        int rc = base->xOpen(base, name, file->real, flags, outFlags);
        if (rc != SQLITE_OK || !file->real->pMethods) {
            sqlite3_free(file->real);
            return rc;
        }
        // Only log files are counted by Write and Sync.
        file->wal = (flags & SQLITE_OPEN_WAL) != 0;
        file->head.pMethods = &kMethods;
        return SQLITE_OK;
    }

    // The same as the base layer, with files wrapped; made the default for the life of the object.
    sqlite3_vfs vfs {};
    WalWatch()
    {
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        // SQLite gives every file this many bytes, which makes room for the wrapper.
        vfs.szOsFile = int(sizeof(File));
        vfs.zName = "walwatch";
        vfs.pNext = nullptr;
        vfs.xOpen = Open;
        writtenEnd = syncedEnd = 0;
        syncs = 0;
        failSyncs = false;
        // The 1 makes this layer the default for every connection opened afterwards.
        sqlite3_vfs_register(&vfs, 1);
    }
    ~WalWatch()
    {
        sqlite3_vfs_unregister(&vfs);
        // Unregistering leaves no default of its own choice, so base is registered again as the
        // default.
        sqlite3_vfs_register(base, 1);
    }
};

} // namespace qvt
