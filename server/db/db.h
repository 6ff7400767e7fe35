#pragma once
// Thin SQLite wrapper shared by every action: one connection (Db), a prepared statement (Stmt) that goes
// back to its connection's cache reset, a transaction guard (Tx), and the server's set of connections
// (Database): one writer behind a mutex and a pool of query-only readers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_file;
struct sqlite3_stmt;

namespace qvs {

class DbError : public std::runtime_error
{
public:
    DbError(int code, const std::string& what)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    // The SQLite primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY...).
    int code() const { return m_code; }
    bool isConstraint() const;

private:
    int m_code;
};

// Thrown by Database::write() once a sync of the log has failed: what was committed since the last good sync
// may be gone, and nothing more is written until the operator restarts the server.
class WritesStopped : public DbError
{
public:
    using DbError::DbError;
};

class Stmt;

class Db
{
public:
    // Opens (creating when missing) the file with busy_timeout set; `queryOnly` refuses every write.
    explicit Db(const std::string& path, bool queryOnly = false);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements without parameters (schema, pragmas).
    void exec(const std::string& sql);
    // A statement from the connection's cache, prepared on first use. The cache keeps at most
    // kMaxCachedStatements texts: SQL built from a request (a column order) must not grow it for ever.
    Stmt prepare(std::string_view sql);
    static constexpr size_t kMaxCachedStatements = 256;
    size_t cachedStatements() const { return m_cache.size(); }

    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

    // Called with each statement a connection prepares for its cache and each one exec runs, on that connection
    // before the statement runs (so with the schema it runs against): lets a test read the plans of every
    // statement the server uses. One for the process; nullptr (the default) turns it off.
    using StatementObserver = void (*)(sqlite3* db, std::string_view sql);
    static void observeStatements(StatementObserver observer);

private:
    friend class Stmt;
    void giveBack(std::string key, sqlite3_stmt* st);

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// Parameters are bound by position from 1; bind(a, b, c) binds all three at once. The statement is reset and
// its bindings cleared when the object goes, so a cached statement never holds a read snapshot open.
class Stmt
{
public:
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    ~Stmt();

    Stmt& bindAt(int index, std::int64_t v);
    Stmt& bindAt(int index, int v) { return bindAt(index, static_cast<std::int64_t>(v)); }
    Stmt& bindAt(int index, double v);
    Stmt& bindAt(int index, std::string_view v);
    Stmt& bindAt(int index, const std::string& v) { return bindAt(index, std::string_view(v)); }
    Stmt& bindAt(int index, const char* v) { return bindAt(index, std::string_view(v)); }
    Stmt& bindAt(int index, std::nullptr_t);
    // Text SQLite reads where it lies instead of copying it: the caller keeps it alive and unchanged for as long as
    // this object lives (it clears its bindings when it goes). For the many texts of a bill's lines.
    Stmt& bindKept(int index, const std::string& v);
    Stmt& bindKept(int index, std::string&&) = delete;

    template <class... A> Stmt& bind(const A&... values)
    {
        int i = 0;
        (bindAt(++i, values), ...);
        return *this;
    }

    // Advances to the next row: true while there is one. Throws DbError on failure.
    bool step();
    // Runs a statement that returns no rows; gives sqlite3_changes.
    int run();
    // Makes the statement reusable with new bindings within the same scope.
    void reset();

    int columnCount() const;
    std::string columnName(int col) const;
    bool isNull(int col) const;
    std::int64_t i64(int col) const;
    double f64(int col) const;
    std::string text(int col) const;

private:
    friend class Db;
    Stmt(Db* db, sqlite3_stmt* st, std::string key);

    Db* m_db;
    sqlite3_stmt* m_st;
    std::string m_key; // cache key; empty when the statement is not cached
};

// BEGIN IMMEDIATE on construction (takes the write lock of the file at once, so a transaction never fails
// half-way on a lock upgrade), ROLLBACK on destruction unless commit() ran. Inside an open transaction (the
// writer's group commit) it is a savepoint instead: all or nothing all the same, made durable with its group.
class Tx
{
public:
    explicit Tx(Db& db);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit();

private:
    Db& m_db;
    bool m_nested = false;
    bool m_done = false;
};

// One read snapshot for the queries of a reply, so that a save in between cannot make a count disagree with
// the rows.
class ReadSnapshot
{
public:
    explicit ReadSnapshot(Db& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Db& m_db;
};

// The server's connections to one database file.
//
// Durability: every holder of the writer leaves only once the commit that holds its work is in the synced WAL.
// Group commit keeps that fast: holders work inside one open transaction, each change its own savepoint (Tx);
// the last holder in line commits for all of them, or the holder that fills the group to half of the clients
// that write (the other half works meanwhile, see releaseHeld). The writer runs with synchronous=NORMAL and
// the commit's sync is made after the writer is let go (one sync covers every group committed before it
// began), so the next group works while the last one reaches the disk. Checkpoints run on their own thread (they sync the
// WAL before copying it), never on a save's path: a passive one once the log passes kCheckpointPages, and
// when the log still grows past kRestartPages (readers kept the passive ones from starting it over) one
// that holds the writer back for a bounded moment, waits for the readers of old snapshots and starts the log
// over.
class Database
{
public:
    // Opens the writer (journal_mode=WAL, synchronous=NORMAL with the sync above, foreign_keys=ON). Throws DbError.
    // `restartPages`: where the log starts over under steady writes (kRestartPages; tests use less).
    explicit Database(std::string path, int restartPages = kRestartPages);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Exclusive use of the one writer connection while the object lives; its destructor returns once what was
    // written through it is durable (or known lost: see TakeCommitFailure).
    class Writer
    {
    public:
        Writer(Writer&& o) noexcept
            : m_owner(o.m_owner)
            , m_batch(o.m_batch)
            , m_batched(o.m_batched)
            , m_counted(o.m_counted)
        {
            o.m_owner = nullptr;
        }
        ~Writer();
        Db& operator*() const { return *m_owner->m_writer; }
        Db* operator->() const { return m_owner->m_writer.get(); }

        // True when this holder took the writer with Totals::Batched: a new bill it writes under a BatchedTotals
        // (billstore.h) leaves its running totals owed, for the group's commit to add.
        bool batchTotals() const;

    private:
        friend class Database;
        Writer(Database* owner, std::uint64_t batch, bool batched)
            : m_owner(owner)
            , m_batch(batch)
            , m_batched(batched)
        {
        }
        Database* m_owner;
        std::uint64_t m_batch;
        bool m_batched = false;
        bool* m_committedOut = nullptr; // set: on the writer's own thread, whose requester waits for the sync
        bool m_counted = false; // counted in m_inFlight until durable
    };

    // A query-only connection from the pool, returned when the object goes.
    class Reader
    {
    public:
        Reader(Reader&& o) noexcept
            : m_owner(o.m_owner)
            , m_db(std::move(o.m_db))
        {
        }
        ~Reader();
        Db& operator*() const { return *m_db; }
        Db* operator->() const { return m_db.get(); }

    private:
        friend class Database;
        Reader(Database* owner, std::unique_ptr<Db> db)
            : m_owner(owner)
            , m_db(std::move(db))
        {
        }
        Database* m_owner;
        std::unique_ptr<Db> m_db;
    };

    // Whether the holder may leave a new bill's running totals owed, for the group's commit to add. A holder that
    // takes the writer with Now finds every owed total of its group added first, so whatever it reads or writes sees
    // exact totals.
    enum class Totals { Now, Batched };
    Writer write(Totals totals = Totals::Now);
    // Runs `work` under the writer on the writer's own thread, as a holder of `totals` taking `write()` would, and
    // returns once the commit that holds it is synced; what `work` throws is thrown here. Saves handed one after
    // another to one busy thread run about twice as fast as on the threads of their own requests, which sleep
    // until their turn and start on a cold processor.
    void runOnWriter(Totals totals, const std::function<void(Writer&)>& work);
    Reader read();

    // Applies the pending migrations; gives the schema version.
    int migrate();
    const std::string& path() const { return m_path; }

    // True once after a writer of this thread saw the commit of its group fail (the disk full, an I/O error):
    // what it wrote is gone, and a reply that claimed success must not leave.
    static bool TakeCommitFailure();
    // True once a sync of the log has failed: from then on write() throws WritesStopped, and what reads show
    // of the writes since the last good sync (a save key's recorded reply too) is not promised.
    bool writesStopped() const { return m_syncFailed.load(); }

    // Changes after every commit of the writer: a result read after taking this number (in a snapshot begun
    // after it) stays good while the number does not move. The server is its file's only writer.
    std::uint64_t commits() const { return m_commits.load(); }
    // Threads waiting for the writer at this moment.
    int waitingForWriter() const { return m_wanting.load(); }
    // Time the writer was held by its holders, spent in COMMIT and in the log's syncs, for benchmarks.
    struct WriterTimes
    {
        std::uint64_t holds = 0;
        double heldSeconds = 0;
        double commitSeconds = 0;
        std::uint64_t syncs = 0;
        double syncSeconds = 0;
        std::uint64_t logFrames = 0; // pages written to the log by the writer's commits
        int pageSize = 0;
    };
    WriterTimes writerTimes() const;
    // Tells this object apart from any other Database of the process, present or past.
    std::uint64_t instance() const { return m_instance; }

    // Most holders a group commits for at once, so that one group's reply latency stays bounded.
    static constexpr int kMaxGroup = 64;

    // Log pages after which a passive checkpoint copies the log into the database file.
    static constexpr int kCheckpointPages = 2000;
    // Log pages after which the checkpointer starts the log over even while requests keep coming. Starting it
    // over holds every save back while the pages committed since the last passive checkpoint are copied and
    // synced (the rest of the file is written out just before, without the writer: 16 ms on average and up to
    // about 50 ms at this size), so it must not come often under steady saving: at 8 clients saving 20-line
    // bills the log grows by some 150 MB a second.
    static constexpr int kRestartPages = 131072;

    // What one checkpoint did, from SQLite's own counts.
    struct CheckpointResult
    {
        bool ok = false; // every frame of the log is in the database file
        int logPages = 0; // frames in the log when it ran
        int copiedPages = 0; // of those, frames now in the database file
        bool restarted = false; // the next write starts the log over from its beginning
    };
    // Copies the whole log into the database file now and lets the next write start the log over, holding
    // the writer back meanwhile and waiting at most `readerWait` for readers of older snapshots.
    CheckpointResult checkpoint(std::chrono::milliseconds readerWait = std::chrono::milliseconds(1000));
    // Checkpoints done by the checkpointer thread and checkpoint(): passive, restarting, and failed ones.
    struct CheckpointCounts
    {
        std::uint64_t passive = 0, restarts = 0, failures = 0;
        // How long restarting checkpoints held the writer, in all and at the longest.
        std::uint64_t restartHeldNs = 0, restartHeldMaxNs = 0;
    };
    CheckpointCounts checkpointCounts() const;

private:
    void beginGroup();
    // write() without counting the holder in flight (the writer's thread, whose requester counts itself).
    Writer take(Totals totals);
    void release(std::uint64_t batch);
    // The two halves of release(): letting the writer go (committing the group when nobody waits), and waiting
    // for the sync that covers the group.
    bool releaseHeld(bool onWritersThread = false);
    void awaitDurable(std::uint64_t batch, bool committed);
    struct WriterJob;
    void writerLoop();
    std::mutex m_jobMutex;
    std::condition_variable m_jobCv;
    std::deque<WriterJob*> m_jobs;
    bool m_stopJobs = false;
    std::atomic<bool> m_lingering { false }; // the writer's thread holds its group open for a client on its way
    std::thread m_writerThread;
    // With the write mutex held: commits the open group (not yet synced) and wakes its holders.
    void commitGroup();
    // Without the write mutex: returns once every group up to `group` that committed is synced (or lost).
    void syncThrough(std::uint64_t group);
    void checkpointLoop();
    // With m_ckptRunMutex held: the checkpoint connection, opened and reading the log.
    Db& checkpointDb();
    CheckpointResult passiveCheckpoint();
    CheckpointResult restartCheckpoint(std::chrono::milliseconds readerWait);
    void syncDatabaseFile();
    static int OnWalCommit(void* self, sqlite3*, const char*, int pages);

    std::string m_path;
    const int m_restartPages;
    std::mutex m_writeMutex;
    std::unique_ptr<Db> m_writer;
    // Guarded by m_writeMutex.
    bool m_groupOpen = false;
    int m_groupSize = 0;
    bool m_totalsNoted = false; // a holder of the open group took the writer with Totals::Batched
    std::uint64_t m_group = 0; // number of the open (or last) group
    std::atomic<int> m_wanting { 0 }; // threads waiting for the writer
    std::atomic<int> m_inFlight { 0 }; // writes from asking for the writer until their sync (or failure)
    // Counts one more write in flight. The most in flight at once, over this window of kPeakWindowMs and the
    // one before (writersLately), is the number of clients writing: a window is long beside one client's round
    // from save to save (a few ms), so it sees them all, and short enough to follow a change.
    void noteInFlight();
    int writersLately();
    static constexpr int kPeakWindowMs = 50;
    std::mutex m_peakMutex;
    std::int64_t m_peakWindow = 0; // guarded by m_peakMutex, as are the two below
    int m_peakNow = 0, m_peakBefore = 0;
    std::atomic<std::uint64_t> m_commits { 0 };
    std::chrono::steady_clock::time_point m_heldSince; // guarded by m_writeMutex
    std::atomic<std::uint64_t> m_holds { 0 }, m_heldNs { 0 }, m_commitNs { 0 }, m_syncs { 0 }, m_syncNs { 0 };
    std::atomic<std::uint64_t> m_logFrames { 0 };
    int m_lastLogFrames = 0; // the log's frames after the last commit; guarded by m_writeMutex
    int m_pageSize = 0;
    const std::uint64_t m_instance;
    // Guarded by m_doneMutex: the groups finished (committed or lost) and the lost ones still of interest.
    std::mutex m_doneMutex;
    std::condition_variable m_doneCv;
    std::uint64_t m_doneGroup = 0; // committed (or lost), maybe not yet synced
    std::uint64_t m_durableGroup = 0; // synced
    std::vector<std::uint64_t> m_lostGroups;
    std::mutex m_syncMutex;
    std::atomic<sqlite3_file*> m_walFile { nullptr }; // the writer's write-ahead log, once it has one
    std::atomic<bool> m_syncFailed { false };

    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Db>> m_readers;

    std::mutex m_ckptMutex;
    std::condition_variable m_ckptCv;
    int m_walPages = 0; // the log's pages after the last commit
    int m_ckptFrom = 0; // the log's pages when the last checkpoint was due
    bool m_stopping = false;
    std::mutex m_ckptRunMutex; // one checkpoint at a time; guards m_ckptDb
    std::unique_ptr<Db> m_ckptDb;
    std::atomic<std::uint64_t> m_passiveCkpts { 0 }, m_restartCkpts { 0 }, m_failedCkpts { 0 };
    std::atomic<std::uint64_t> m_restartHeldNs { 0 }, m_restartHeldMaxNs { 0 };
    std::thread m_checkpointer;
};

// Process-wide SQLite settings that must come before the first connection (memory statistics off: their one
// global lock serialises every connection's allocations). Idempotent; Database calls it.
void ConfigureSqlite();

// Wall-clock Unix seconds, the unit of every timestamp column.
std::int64_t NowSeconds();

} // namespace qvs
