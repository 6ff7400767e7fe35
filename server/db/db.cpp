#include "server/db/db.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "server/db/aggregates.h"
#include "server/db/filelayer.h"
#include "server/db/migrations.h"

namespace qvs {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr size_t kMaxIdleReaders = 64;
// Page size of a database file this server makes (SQLite's default is 4096).
constexpr int kNewFilePageSize = 2048;
// A restarting checkpoint that found readers of old snapshots tries again once the log grew by another
// kCheckpointPages, waiting twice as long (at most kMaxReaderWait), so the writer is held back for a bounded
// share of the time.
constexpr auto kFirstReaderWait = std::chrono::milliseconds(100);
constexpr auto kMaxReaderWait = std::chrono::milliseconds(1000);
// A holder waiting for its group's commit takes it over after this long (the holder that should commit is
// itself stuck behind something slow).
constexpr auto kGroupWait = std::chrono::milliseconds(20);
// How long the writer's thread keeps a group open for a client on its way back (see releaseHeld): about the
// time a request spends in its checks before it asks for the writer.
constexpr auto kGroupLinger = std::chrono::microseconds(300);

thread_local bool t_commitFailed = false;
std::atomic<Db::StatementObserver> g_statementObserver { nullptr };

[[noreturn]] void Throw(sqlite3* db, int rc, std::string_view what)
{
    std::string msg(what);
    msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DbError(rc & 0xff, msg);
}

} // namespace

bool DbError::isConstraint() const
{
    return m_code == SQLITE_CONSTRAINT;
}

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- Db

Db::Db(const std::string& path, bool queryOnly)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, FileLayerName());
    if (rc != SQLITE_OK) {
        std::string msg = "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(rc, msg);
    }
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (queryOnly)
        exec("PRAGMA query_only=ON");
}

Db::~Db()
{
    for (auto& [key, st] : m_cache)
        sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
}

void Db::observeStatements(StatementObserver observer)
{
    g_statementObserver = observer;
}

void Db::exec(const std::string& sql)
{
    if (StatementObserver observer = g_statementObserver.load()) {
        // Statement by statement, as sqlite3_exec runs them, each shown to the observer before it runs.
        const char* tail = sql.c_str();
        while (*tail) {
            sqlite3_stmt* st = nullptr;
            const char* start = tail;
            int rc = sqlite3_prepare_v2(m_db, start, -1, &st, &tail);
            if (rc != SQLITE_OK)
                Throw(m_db, rc, "SQL failed");
            if (!st)
                continue; // blanks or a comment
            observer(m_db, std::string_view(start, size_t(tail - start)));
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE)
                Throw(m_db, rc, "SQL failed");
        }
        return;
    }
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc & 0xff, "SQL failed: " + msg);
    }
}

Stmt Db::prepare(std::string_view sql)
{
    std::string key(sql);
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        sqlite3_stmt* st = it->second;
        m_cache.erase(it);
        return Stmt(this, st, std::move(key));
    }
    if (StatementObserver observer = g_statementObserver.load())
        observer(m_db, sql);
    sqlite3_stmt* st = nullptr;
    int rc
        = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK)
        Throw(m_db, rc, "prepare failed");
    return Stmt(this, st, std::move(key));
}

void Db::giveBack(std::string key, sqlite3_stmt* st)
{
    // A second live copy of the same SQL (nested use) is simply finalized, and so is one that finds the cache
    // full: the statements in use all the time were kept long before.
    if (m_cache.size() >= kMaxCachedStatements || !m_cache.emplace(std::move(key), st).second)
        sqlite3_finalize(st);
}

std::int64_t Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const
{
    return sqlite3_changes(m_db);
}

// ---- Stmt

Stmt::Stmt(Db* db, sqlite3_stmt* st, std::string key)
    : m_db(db)
    , m_st(st)
    , m_key(std::move(key))
{
}

Stmt::Stmt(Stmt&& o) noexcept
    : m_db(o.m_db)
    , m_st(o.m_st)
    , m_key(std::move(o.m_key))
{
    o.m_st = nullptr;
}

Stmt::~Stmt()
{
    if (!m_st)
        return;
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    m_db->giveBack(std::move(m_key), m_st);
}

Stmt& Stmt::bindAt(int index, std::int64_t v)
{
    int rc = sqlite3_bind_int64(m_st, index, v);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, double v)
{
    int rc = sqlite3_bind_double(m_st, index, v);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, std::string_view v)
{
    int rc = sqlite3_bind_text64(m_st, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindKept(int index, const std::string& v)
{
    int rc = sqlite3_bind_text64(m_st, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

Stmt& Stmt::bindAt(int index, std::nullptr_t)
{
    int rc = sqlite3_bind_null(m_st, index);
    if (rc != SQLITE_OK)
        Throw(m_db->handle(), rc, "bind failed");
    return *this;
}

bool Stmt::step()
{
    int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    std::string msg = std::string("statement failed: ") + sqlite3_errmsg(m_db->handle());
    sqlite3_reset(m_st);
    throw DbError(rc & 0xff, msg);
}

int Stmt::run()
{
    while (step()) { }
    return m_db->changes();
}

void Stmt::reset()
{
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
}

int Stmt::columnCount() const
{
    return sqlite3_column_count(m_st);
}

std::string Stmt::columnName(int col) const
{
    const char* n = sqlite3_column_name(m_st, col);
    return n ? n : "";
}

bool Stmt::isNull(int col) const
{
    return sqlite3_column_type(m_st, col) == SQLITE_NULL;
}

std::int64_t Stmt::i64(int col) const
{
    return sqlite3_column_int64(m_st, col);
}

double Stmt::f64(int col) const
{
    return sqlite3_column_double(m_st, col);
}

std::string Stmt::text(int col) const
{
    const unsigned char* p = sqlite3_column_text(m_st, col);
    if (!p)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_st, col)));
}

// ---- Tx

Tx::Tx(Db& db)
    : m_db(db)
{
    m_nested = sqlite3_get_autocommit(db.handle()) == 0;
    m_db.prepare(m_nested ? "SAVEPOINT tx" : "BEGIN IMMEDIATE").run();
}

Tx::~Tx()
{
    if (m_done)
        return;
    try {
        if (m_nested) {
            m_db.prepare("ROLLBACK TO tx").run();
            m_db.prepare("RELEASE tx").run();
        } else {
            m_db.prepare("ROLLBACK").run();
        }
    } catch (const DbError&) {
        // SQLite has already rolled back after some errors; nothing is left to undo.
    }
}

void Tx::commit()
{
    m_db.prepare(m_nested ? "RELEASE tx" : "COMMIT").run();
    m_done = true;
}

// ---- ReadSnapshot

ReadSnapshot::ReadSnapshot(Db& db)
    : m_db(db)
{
    m_db.exec("BEGIN");
}

ReadSnapshot::~ReadSnapshot()
{
    try {
        m_db.exec("COMMIT");
    } catch (...) {
    }
}

// ---- Database

void ConfigureSqlite()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Fails harmlessly (SQLITE_MISUSE) when something in the process already used SQLite.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

namespace {
std::atomic<std::uint64_t> g_instances { 0 };
}

Database::Database(std::string path, int restartPages)
    : m_path(std::move(path))
    , m_restartPages(std::max(restartPages, kCheckpointPages))
    , m_instance(++g_instances)
{
    ConfigureSqlite();
    m_writer = std::make_unique<Db>(m_path);
    {
        // A new file gets small pages: a save touches many b-tree pages a few rows each (indexes, running
        // totals, its save key), and each commit writes every page it touched to the log whole. Set before the
        // first table; a file made earlier keeps its page size.
        bool empty = false;
        {
            Stmt st = m_writer->prepare("PRAGMA page_count");
            empty = st.step() && st.i64(0) == 0;
        }
        if (empty)
            m_writer->exec("PRAGMA page_size=" + std::to_string(kNewFilePageSize));
    }
    // The log file is cut back to the restart's size in a file of ours whenever it starts over (it grows past
    // it only while readers hold old snapshots for long): a log that starts over there keeps its file rather
    // than cutting it back and growing it again each time.
    m_writer->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
                   "PRAGMA journal_size_limit="
        + std::to_string(static_cast<long long>(m_restartPages) * kNewFilePageSize));
    {
        Stmt st = m_writer->prepare("PRAGMA page_size");
        m_pageSize = st.step() ? int(st.i64(0)) : 0;
    }
    // Replaces the automatic checkpoint, which would run inside the commit of whichever save crossed the line.
    sqlite3_wal_hook(m_writer->handle(), &Database::OnWalCommit, this);
    m_checkpointer = std::thread([this] { checkpointLoop(); });
    m_writerThread = std::thread([this] { writerLoop(); });
}

Database::~Database()
{
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_stopJobs = true;
    }
    m_jobCv.notify_all();
    m_writerThread.join();
    {
        std::lock_guard<std::mutex> lock(m_ckptMutex);
        m_stopping = true;
    }
    m_ckptCv.notify_all();
    m_checkpointer.join();
    m_ckptDb.reset();
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_groupOpen)
            commitGroup();
    }
    syncThrough(m_group);
    m_readers.clear();
    m_writer.reset();
}

int Database::OnWalCommit(void* self, sqlite3*, const char*, int pages)
{
    auto* d = static_cast<Database*>(self);
    // Called inside the writer's commit: the log grew by the frames past the last commit's (or started over).
    d->m_logFrames += std::uint64_t(pages >= d->m_lastLogFrames ? pages - d->m_lastLogFrames : pages);
    d->m_lastLogFrames = pages;
    // A checkpoint is due once the log grew by kCheckpointPages since the last one (not after every commit
    // while the log stays long: each checkpoint syncs the log and the database file).
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(d->m_ckptMutex);
        if (pages < d->m_walPages)
            d->m_ckptFrom = 0; // the log started over
        d->m_walPages = pages;
        due = pages - d->m_ckptFrom >= kCheckpointPages;
    }
    if (due)
        d->m_ckptCv.notify_one();
    return SQLITE_OK;
}

void Database::checkpointLoop()
{
    int restartAt = m_restartPages;
    std::chrono::milliseconds readerWait = kFirstReaderWait;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_ckptMutex);
            m_ckptCv.wait(lock, [this] { return m_stopping || m_walPages - m_ckptFrom >= kCheckpointPages; });
            if (m_stopping)
                return;
            m_ckptFrom = m_walPages;
        }
        // Copies what it can without holding anyone back; the next write starts the log over when all of it
        // was copied and no reader still reads from it.
        const CheckpointResult passive = passiveCheckpoint();
        if (passive.logPages < restartAt) {
            if (passive.logPages < m_restartPages) {
                restartAt = m_restartPages;
                readerWait = kFirstReaderWait;
            }
            continue;
        }
        // With requests arriving all the time some reader always holds an older snapshot and the log grows
        // without end: this one waits for those readers (new ones read the database file) and copies the rest.
        // What the passive checkpoints copied goes to the disk first, beside the saves: the restart's own sync,
        // made while it holds the writer, is then left with only what the restart copies itself.
        syncDatabaseFile();
        const CheckpointResult full = restartCheckpoint(readerWait);
        if (full.restarted) {
            restartAt = m_restartPages;
            readerWait = kFirstReaderWait;
        } else {
            restartAt = full.logPages + kCheckpointPages;
            readerWait = std::min(readerWait * 2, kMaxReaderWait);
        }
    }
}

Db& Database::checkpointDb()
{
    if (!m_ckptDb) {
        auto db = std::make_unique<Db>(m_path);
        // A connection checkpoints only a log it has opened, and it opens the log with its first read.
        db->prepare("SELECT count(*) FROM sqlite_schema").run();
        m_ckptDb = std::move(db);
    }
    return *m_ckptDb;
}

namespace {

// Busy handler with a deadline, for a checkpoint that waits a bounded time for readers.
struct BusyDeadline
{
    std::chrono::steady_clock::time_point until;
    static int Retry(void* self, int)
    {
        if (std::chrono::steady_clock::now() >= static_cast<BusyDeadline*>(self)->until)
            return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return 1;
    }
};

Database::CheckpointResult RunCheckpoint(sqlite3* db, int mode, std::atomic<std::uint64_t>& failures)
{
    Database::CheckpointResult r;
    int log = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", mode, &log, &copied);
    r.logPages = std::max(log, 0);
    r.copiedPages = std::max(copied, 0);
    if ((rc != SQLITE_OK && rc != SQLITE_BUSY) || log < 0) {
        ++failures;
        std::fprintf(stderr, "quorvane-server: checkpoint failed: %s (log %d, copied %d)\n",
            rc != SQLITE_OK ? sqlite3_errmsg(db) : "the database is not in WAL mode", log, copied);
        return r;
    }
    r.ok = rc == SQLITE_OK && copied == log;
    return r;
}

} // namespace

Database::CheckpointResult Database::passiveCheckpoint()
{
    std::lock_guard<std::mutex> one(m_ckptRunMutex);
    try {
        ++m_passiveCkpts;
        return RunCheckpoint(checkpointDb().handle(), SQLITE_CHECKPOINT_PASSIVE, m_failedCkpts);
    } catch (const DbError& e) {
        ++m_failedCkpts;
        std::fprintf(stderr, "quorvane-server: checkpoint: %s\n", e.what());
        return {};
    }
}

void Database::syncDatabaseFile()
{
    // A descriptor of its own: a failure is then reported here and again to SQLite's own sync of the file in the
    // restart, which fails the restart, so the log never starts over on top of pages the disk did not take.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fdatasync(fd) != 0)
        std::fprintf(stderr, "quorvane-server: the database file could not be written out before the log starts "
                             "over; the restart will try again\n");
    ::close(fd);
}

Database::CheckpointResult Database::restartCheckpoint(std::chrono::milliseconds readerWait)
{
    std::lock_guard<std::mutex> one(m_ckptRunMutex);
    CheckpointResult r;
    std::uint64_t group = 0;
    {
        // Holding the writer: the open group is committed first (its holders still wait for its sync, made
        // below), and no frame is added while the readers of older snapshots finish.
        std::lock_guard<std::mutex> w(m_writeMutex);
        const auto t0 = std::chrono::steady_clock::now();
        if (m_groupOpen)
            commitGroup();
        group = m_group;
        try {
            sqlite3* db = checkpointDb().handle();
            BusyDeadline deadline { std::chrono::steady_clock::now() + readerWait };
            sqlite3_busy_handler(db, &BusyDeadline::Retry, &deadline);
            r = RunCheckpoint(db, SQLITE_CHECKPOINT_RESTART, m_failedCkpts);
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
        } catch (const DbError& e) {
            ++m_failedCkpts;
            std::fprintf(stderr, "quorvane-server: checkpoint: %s\n", e.what());
        }
        const std::uint64_t held = std::uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
        m_restartHeldNs += held;
        if (held > m_restartHeldMaxNs.load())
            m_restartHeldMaxNs = held;
    }
    syncThrough(group);
    r.restarted = r.ok;
    if (r.restarted)
        ++m_restartCkpts;
    return r;
}

Database::CheckpointResult Database::checkpoint(std::chrono::milliseconds readerWait)
{
    return restartCheckpoint(readerWait);
}

Database::CheckpointCounts Database::checkpointCounts() const
{
    return { m_passiveCkpts.load(), m_restartCkpts.load(), m_failedCkpts.load(), m_restartHeldNs.load(),
        m_restartHeldMaxNs.load() };
}

bool Database::Writer::batchTotals() const
{
    return m_batched;
}

void Database::noteInFlight()
{
    const int n = ++m_inFlight;
    const std::int64_t window = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count()
        / kPeakWindowMs;
    std::lock_guard<std::mutex> lock(m_peakMutex);
    if (window != m_peakWindow) {
        m_peakBefore = window == m_peakWindow + 1 ? m_peakNow : 0;
        m_peakNow = 0;
        m_peakWindow = window;
    }
    m_peakNow = std::max(m_peakNow, n);
}

int Database::writersLately()
{
    std::lock_guard<std::mutex> lock(m_peakMutex);
    return std::max(m_peakNow, m_peakBefore);
}

Database::Writer Database::write(Totals totals)
{
    noteInFlight();
    try {
        Writer w = take(totals);
        w.m_counted = true;
        return w;
    } catch (...) {
        --m_inFlight;
        throw;
    }
}

Database::Writer Database::take(Totals totals)
{
    ++m_wanting;
    if (m_lingering.load()) {
        // The writer's thread keeps its group open for whoever comes next: this one.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_jobCv.notify_all();
    }
    m_writeMutex.lock();
    --m_wanting;
    try {
        if (m_syncFailed.load())
            throw WritesStopped(SQLITE_IOERR,
                "the disk refused an earlier sync of the write-ahead log; writes stay refused until the operator "
                "restarts the server");
        if (!m_groupOpen)
            beginGroup();
        if (totals == Totals::Now && m_totalsNoted) {
            // A failure adds none of them: the group's commit adds them, or the group is lost.
            ApplyBatchedTotals(*m_writer);
            m_totalsNoted = false;
        }
    } catch (...) {
        m_writeMutex.unlock();
        throw;
    }
    ++m_groupSize;
    m_heldSince = std::chrono::steady_clock::now();
    // A holder that may owe leaves the group with totals to add (none, if it wrote no new bill: adding is then
    // a look at an empty table).
    if (totals == Totals::Batched)
        m_totalsNoted = true;
    return Writer(this, m_group, totals == Totals::Batched);
}

void Database::beginGroup()
{
    m_writer->prepare("BEGIN IMMEDIATE").run();
    m_groupOpen = true;
    m_groupSize = 0;
    ++m_group;
}

void Database::commitGroup()
{
    bool ok = true;
    if (sqlite3_get_autocommit(m_writer->handle())) {
        ok = false; // an error already rolled the whole group back
    } else {
        try {
            const auto t0 = std::chrono::steady_clock::now();
            if (m_totalsNoted)
                ApplyBatchedTotals(*m_writer);
            m_writer->prepare("COMMIT").run();
            m_commitNs += std::uint64_t(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
        } catch (const DbError& e) {
            std::fprintf(stderr, "quorvane-server: commit failed: %s\n", e.what());
            ok = false;
            try {
                m_writer->prepare("ROLLBACK").run();
            } catch (const DbError&) {
            }
        }
    }
    if (ok && !m_walFile.load()) {
        // The first sync runs here, under the writer, so that the file's one-time set-up (its folder synced
        // once) never races with SQLite's own use of the file.
        sqlite3_file* wal = nullptr;
        sqlite3_file_control(m_writer->handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
        if (wal && wal->pMethods && wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) == SQLITE_OK) {
            m_walFile = wal;
        } else {
            std::fprintf(stderr,
                "quorvane-server: the write-ahead log cannot be synced; writes stop until the operator restarts "
                "the server\n");
            m_syncFailed = true;
            ok = false;
        }
    }
    m_groupOpen = false;
    m_groupSize = 0;
    m_totalsNoted = false;
    ++m_commits;
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        m_doneGroup = m_group;
        if (!ok) {
            m_lostGroups.push_back(m_group);
            if (m_lostGroups.size() > 256)
                m_lostGroups.erase(m_lostGroups.begin());
        }
    }
    // Holders wait for their group to be synced or lost; a commit alone settles nobody, and waking every waiter
    // at each commit only cost the writer's thread the wake-ups.
    if (!ok)
        m_doneCv.notify_all();
}

struct Database::WriterJob
{
    Totals totals;
    const std::function<void(Writer&)>* work;
    std::uint64_t group = 0;
    bool committed = false;
    std::exception_ptr error;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cv;
};

void Database::runOnWriter(Totals totals, const std::function<void(Writer&)>& work)
{
    noteInFlight();
    struct Counted
    {
        std::atomic<int>& n;
        ~Counted() { --n; }
    } counted { m_inFlight };
    WriterJob job;
    job.totals = totals;
    job.work = &work;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        // Counted as waiting for the writer from now: the holder before it leaves the group open for it.
        ++m_wanting;
        m_jobs.push_back(&job);
    }
    m_jobCv.notify_one();
    {
        std::unique_lock<std::mutex> lock(job.mutex);
        job.cv.wait(lock, [&] { return job.done; });
    }
    if (job.group)
        awaitDurable(job.group, job.committed);
    if (job.error)
        std::rethrow_exception(job.error);
}

void Database::writerLoop()
{
    for (;;) {
        WriterJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_jobMutex);
            m_jobCv.wait(lock, [&] { return m_stopJobs || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        try {
            std::optional<Writer> w;
            try {
                w.emplace(take(job->totals));
            } catch (...) {
                --m_wanting;
                throw;
            }
            --m_wanting;
            job->group = w->m_batch;
            w->m_committedOut = &job->committed;
            (*job->work)(*w);
        } catch (...) {
            job->error = std::current_exception();
        }
        // Notified under the job's lock: the job lives on its requester's stack, and a requester that finds it
        // done (it had not begun to wait, or woke by itself) returns and takes it away as soon as it can lock.
        std::lock_guard<std::mutex> lock(job->mutex);
        job->done = true;
        job->cv.notify_one();
    }
}

void Database::release(std::uint64_t group)
{
    awaitDurable(group, releaseHeld());
}

bool Database::releaseHeld(bool onWritersThread)
{
    ++m_holds;
    m_heldNs += std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_heldSince).count());
    bool committed = false;
    if (m_groupOpen) {
        // The last in line commits; a holder that is followed by others leaves its work to them. A group takes
        // at most half of the clients that write: the other half works while this one commits and syncs,
        // instead of everyone waiting for one sync and then all at once for the writer.
        const int writers = writersLately();
        const int cap = std::min(kMaxGroup, std::max(1, (writers + 1) / 2));
        if (onWritersThread && m_wanting.load() == 0 && m_groupSize < cap && writers > m_inFlight.load()) {
            // Clients seen writing lately that have no write in flight now are on their way back (a reply going
            // out, the next request in its checks): the group stays open a moment for them rather than commit
            // without them and leave them a group of their own.
            m_lingering = true;
            {
                std::unique_lock<std::mutex> lock(m_jobMutex);
                m_jobCv.wait_for(lock, kGroupLinger, [&] { return m_wanting.load() > 0 || m_stopJobs; });
            }
            m_lingering = false;
        }
        if (m_wanting.load() == 0 || m_groupSize >= cap || sqlite3_get_autocommit(m_writer->handle())) {
            commitGroup();
            committed = true;
        }
    }
    m_writeMutex.unlock();
    return committed;
}

void Database::awaitDurable(std::uint64_t group, bool committed)
{
    // The sync runs without the writer, so the next group works while this one reaches the disk.
    if (committed)
        syncThrough(group);
    std::unique_lock<std::mutex> lock(m_doneMutex);
    auto settled = [&] {
        return m_durableGroup >= group
            || std::find(m_lostGroups.begin(), m_lostGroups.end(), group) != m_lostGroups.end();
    };
    while (!settled()) {
        if (m_doneCv.wait_for(lock, kGroupWait, settled))
            break;
        lock.unlock();
        {
            std::lock_guard<std::mutex> w(m_writeMutex);
            if (m_groupOpen && m_group == group)
                commitGroup();
        }
        syncThrough(group);
        lock.lock();
    }
    if (std::find(m_lostGroups.begin(), m_lostGroups.end(), group) != m_lostGroups.end())
        t_commitFailed = true;
}

void Database::syncThrough(std::uint64_t group)
{
    // One sync at a time; whoever waited for it finds its group covered when it committed before the sync began.
    std::lock_guard<std::mutex> one(m_syncMutex);
    std::uint64_t target = 0;
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        if (m_durableGroup >= group || m_doneGroup < group)
            return;
        target = m_doneGroup;
    }
    sqlite3_file* wal = m_walFile.load();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = wal ? SyncLog(wal, SQLITE_SYNC_NORMAL) : SQLITE_OK;
    ++m_syncs;
    m_syncNs += std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        if (rc == SQLITE_OK) {
            m_durableGroup = std::max(m_durableGroup, target);
        } else {
            // After a failed sync the system may have dropped what it held for the file: nothing committed since
            // the last good sync is promised, and nothing more is taken until the server starts again.
            std::fprintf(stderr,
                "quorvane-server: syncing the write-ahead log failed (%d); writes stop until the operator restarts "
                "the server\n",
                rc);
            m_syncFailed = true;
            for (std::uint64_t g = m_durableGroup + 1; g <= target; ++g)
                m_lostGroups.push_back(g);
            while (m_lostGroups.size() > 256)
                m_lostGroups.erase(m_lostGroups.begin());
            m_durableGroup = std::max(m_durableGroup, target);
        }
    }
    m_doneCv.notify_all();
}

Database::Writer::~Writer()
{
    if (!m_owner)
        return;
    if (m_committedOut) {
        *m_committedOut = m_owner->releaseHeld(true);
        return;
    }
    m_owner->release(m_batch);
    if (m_counted)
        --m_owner->m_inFlight;
}

Database::WriterTimes Database::writerTimes() const
{
    return { m_holds.load(), double(m_heldNs.load()) / 1e9, double(m_commitNs.load()) / 1e9, m_syncs.load(),
        double(m_syncNs.load()) / 1e9, m_logFrames.load(), m_pageSize };
}

bool Database::TakeCommitFailure()
{
    const bool failed = t_commitFailed;
    t_commitFailed = false;
    return failed;
}

Database::Reader Database::read()
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (!m_readers.empty()) {
            std::unique_ptr<Db> db = std::move(m_readers.back());
            m_readers.pop_back();
            return Reader(this, std::move(db));
        }
    }
    return Reader(this, std::make_unique<Db>(m_path, true));
}

Database::Reader::~Reader()
{
    if (!m_db)
        return;
    std::lock_guard<std::mutex> lock(m_owner->m_poolMutex);
    if (m_owner->m_readers.size() < kMaxIdleReaders)
        m_owner->m_readers.push_back(std::move(m_db));
}

int Database::migrate()
{
    Writer w = write();
    return ApplyMigrations(*w);
}

} // namespace qvs
