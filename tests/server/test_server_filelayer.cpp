// The server's file layer: statement journals kept in memory (moved to a file once they outgrow it), and a
// commit's writes to the write-ahead log gathered.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "server/db/db.h"
#include "server/db/filelayer.h"

namespace {

namespace fs = std::filesystem;

class FileLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "qvtest-layer-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

std::vector<char> Pattern(size_t n, int seed)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = char((i * 31 + size_t(seed) * 7) & 0xff);
    return v;
}

// The journal as SQLite uses it: written at growing offsets, rewritten from the start, cut back, read again.
// Moving to a file must keep every byte, whatever the size when it moves (the default layer writes a piece
// whose size is a multiple of 128 KiB as nothing and calls the disk full).
TEST_F(FileLayerTest, AJournalKeepsEveryByteInMemoryAndAfterMovingToAFile)
{
    struct Case
    {
        const char* name;
        size_t limit, firstWrite;
        bool moves;
    };
    const Case cases[] = {
        { "qvtest-jvfs-mem", 1u << 20, 300000, false },
        { "qvtest-jvfs-128k", 128u << 10, 128u << 10, true }, // exactly 128 KiB in memory when it moves
        { "qvtest-jvfs-256k", 256u << 10, 256u << 10, true },
        { "qvtest-jvfs-odd", 100000, 99001, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* name = qvs::RegisterFileLayer(c.name, c.limit);
        ASSERT_NE(name, nullptr);
        sqlite3_vfs* vfs = sqlite3_vfs_find(name);
        ASSERT_NE(vfs, nullptr);
        std::vector<char> mem(size_t(vfs->szOsFile));
        auto* f = reinterpret_cast<sqlite3_file*>(mem.data());
        const int flags = SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE
            | SQLITE_OPEN_DELETEONCLOSE;
        int out = 0;
        ASSERT_EQ(vfs->xOpen(vfs, nullptr, f, flags, &out), SQLITE_OK);
        const qvs::FileLayerCounts before = qvs::FileLayerCountsOf(name);

        std::vector<char> expect = Pattern(c.firstWrite, 1);
        ASSERT_EQ(f->pMethods->xWrite(f, expect.data(), int(expect.size()), 0), SQLITE_OK);
        // A record past the end, as the next page of the journal.
        const std::vector<char> more = Pattern(2052, 2);
        ASSERT_EQ(f->pMethods->xWrite(f, more.data(), int(more.size()), sqlite3_int64(expect.size())), SQLITE_OK);
        expect.insert(expect.end(), more.begin(), more.end());
        // Rewritten from the start after a savepoint ended, then cut back.
        const std::vector<char> head = Pattern(4100, 3);
        ASSERT_EQ(f->pMethods->xWrite(f, head.data(), int(head.size()), 0), SQLITE_OK);
        std::memcpy(expect.data(), head.data(), head.size());

        sqlite3_int64 size = 0;
        ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
        EXPECT_EQ(size_t(size), expect.size());
        std::vector<char> back(expect.size());
        ASSERT_EQ(f->pMethods->xRead(f, back.data(), int(back.size()), 0), SQLITE_OK);
        EXPECT_TRUE(back == expect);

        ASSERT_EQ(f->pMethods->xTruncate(f, 5000), SQLITE_OK);
        ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
        EXPECT_EQ(size, 5000);
        // Reading past the end: what is there, zeroes after it, and a short read.
        std::vector<char> tail(200, 'x');
        EXPECT_EQ(f->pMethods->xRead(f, tail.data(), 200, 4900), SQLITE_IOERR_SHORT_READ);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 100, expect.begin() + 4900));
        EXPECT_EQ(std::count(tail.begin() + 100, tail.end(), 0), 100);

        const qvs::FileLayerCounts after = qvs::FileLayerCountsOf(name);
        EXPECT_EQ(after.journalsMovedToFile - before.journalsMovedToFile, c.moves ? 1u : 0u);
        EXPECT_EQ(f->pMethods->xClose(f), SQLITE_OK);

        // The next journal (which may take over the room of the last one) starts empty.
        ASSERT_EQ(vfs->xOpen(vfs, nullptr, f, flags, &out), SQLITE_OK);
        ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
        EXPECT_EQ(size, 0);
        std::vector<char> first(100, 'x');
        EXPECT_EQ(f->pMethods->xRead(f, first.data(), 100, 0), SQLITE_IOERR_SHORT_READ);
        EXPECT_EQ(std::count(first.begin(), first.end(), 0), 100);
        ASSERT_EQ(f->pMethods->xWrite(f, more.data(), int(more.size()), 0), SQLITE_OK);
        back.assign(more.size(), 0);
        ASSERT_EQ(f->pMethods->xRead(f, back.data(), int(back.size()), 0), SQLITE_OK);
        EXPECT_TRUE(back == more);
        EXPECT_EQ(f->pMethods->xClose(f), SQLITE_OK);
    }
}

// Savepoints and failing statements undo their pages from the journal, in memory or moved to a file part way.
TEST_F(FileLayerTest, SavepointsAndFailedStatementsUndoFromTheJournalWhereverItIs)
{
    for (size_t limit : { size_t(64) << 20, size_t(40) << 10 }) {
        SCOPED_TRACE(limit);
        const std::string vfsName = "qvtest-jvfs-sp-" + std::to_string(limit);
        const char* name = qvs::RegisterFileLayer(vfsName.c_str(), limit);
        const std::string path = dir + "/sp" + std::to_string(limit) + ".db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, name), SQLITE_OK);
        auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
        auto scalar = [&](const char* sql) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            std::string v
                = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
            sqlite3_finalize(st);
            return v;
        };
        ASSERT_EQ(exec("PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL, "
                       "n INTEGER UNIQUE); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < "
                       "3000) INSERT INTO t SELECT i, printf('%0200d', i), i FROM k"),
            SQLITE_OK);
        const std::string original = scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t");
        const qvs::FileLayerCounts before = qvs::FileLayerCountsOf(name);

        ASSERT_EQ(exec("BEGIN IMMEDIATE; SAVEPOINT a; UPDATE t SET v = v || 'changed'; INSERT INTO t (v, n) "
                       "VALUES ('new', -1);"),
            SQLITE_OK);
        ASSERT_EQ(exec("ROLLBACK TO a; RELEASE a"), SQLITE_OK);
        EXPECT_EQ(scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t"), original);
        // A statement that fails on its last row leaves every row it changed as it was.
        EXPECT_EQ(
            exec("SAVEPOINT b; UPDATE t SET n = CASE WHEN id = 3000 THEN -1 ELSE -id END, v = 'x'"), SQLITE_CONSTRAINT);
        EXPECT_EQ(scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t"), original);
        ASSERT_EQ(exec("UPDATE t SET v = 'kept' WHERE id <= 10; RELEASE b; COMMIT"), SQLITE_OK);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM t WHERE v = 'kept'"), "10");
        EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");

        const qvs::FileLayerCounts after = qvs::FileLayerCountsOf(name);
        EXPECT_GT(after.journals, before.journals);
        if (limit > (1u << 20))
            EXPECT_EQ(after.journalsMovedToFile, before.journalsMovedToFile);
        else
            EXPECT_GT(after.journalsMovedToFile, before.journalsMovedToFile);
        sqlite3_close(db);
    }
}

// The server's connections open their files through the layer: a change of a few hundred KiB, more than SQLite
// keeps in memory itself, journals in the layer's memory.
TEST_F(FileLayerTest, TheServersWriterJournalsInMemory)
{
    qvs::Database db(dir + "/server.db");
    {
        auto w = db.write();
        qvs::Tx tx(*w);
        w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL); WITH RECURSIVE k(i) AS (SELECT 1 UNION "
                "ALL SELECT i + 1 FROM k WHERE i < 600) INSERT INTO t SELECT i, printf('%0500d', i) FROM k");
        tx.commit();
    }
    const qvs::FileLayerCounts before = qvs::FileLayerCountsOf(qvs::FileLayerName());
    {
        auto w = db.write();
        qvs::Tx tx(*w);
        w->exec("UPDATE t SET v = v || 'x'");
        tx.commit();
    }
    const qvs::FileLayerCounts after = qvs::FileLayerCountsOf(qvs::FileLayerName());
    EXPECT_GT(after.journals, before.journals);
    EXPECT_EQ(after.journalsMovedToFile, before.journalsMovedToFile);
    auto r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM t WHERE v LIKE '%x'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 600);
}

// A plain connection of SQLite's own, for reading what the layer wrote as any other program would.
struct Plain
{
    explicit Plain(const std::string& path, const char* vfs = nullptr)
    {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
    }
    ~Plain() { sqlite3_close(db); }
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string text(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        std::string v;
        if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* db = nullptr;
};

const char* kRowsSummary = "SELECT COUNT(*) || '/' || COALESCE(SUM(n), 0) || '/' || COALESCE(SUM(length(v)), 0) FROM t";

std::string Summary(int rows, long long sumN, long long bytes)
{
    return std::to_string(rows) + "/" + std::to_string(sumN) + "/" + std::to_string(bytes);
}

// Commits written together: another connection reads each one as soon as it is committed, a transaction that
// spilled pages to the log and was undone leaves nothing behind, the log starting over is written right, and a
// copy of the files taken as they stand (as after a crash) recovers every commit.
TEST_F(FileLayerTest, CommitsWrittenTogetherAreReadAndRecoveredAsWritten)
{
    const char* name = qvs::RegisterFileLayer("qvtest-layer-log", 4u << 20);
    const std::string path = dir + "/log.db";
    Plain w(path, name);
    ASSERT_EQ(w.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=20; CREATE TABLE t (id "
                     "INTEGER PRIMARY KEY, n INTEGER NOT NULL, v TEXT NOT NULL)"),
        SQLITE_OK);
    Plain r(path);
    const qvs::FileLayerCounts before = qvs::FileLayerCountsOf(name);
    int rows = 0;
    long long sumN = 0, bytes = 0;
    auto commitRows = [&](int count) {
        ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        for (int i = 0; i < count; ++i) {
            ++rows;
            sumN += rows;
            bytes += 300;
            ASSERT_EQ(
                w.exec("INSERT INTO t (n, v) VALUES (" + std::to_string(rows) + ", printf('%0300d', 7))"), SQLITE_OK);
        }
        ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
        EXPECT_EQ(r.text(kRowsSummary), Summary(rows, sumN, bytes));
    };
    for (int c = 0; c < 10; ++c)
        commitRows(40);
    // Larger than the writer's cache: pages go to the log before the commit, and are undone with it.
    ASSERT_EQ(w.exec("BEGIN IMMEDIATE; UPDATE t SET v = v || v; INSERT INTO t (n, v) SELECT n, v FROM t"), SQLITE_OK);
    ASSERT_EQ(w.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(r.text(kRowsSummary), Summary(rows, sumN, bytes));
    commitRows(500);
    // The log starts over from its beginning once a checkpoint copied all of it.
    ASSERT_EQ(w.exec("PRAGMA wal_checkpoint(RESTART)"), SQLITE_OK);
    for (int c = 0; c < 5; ++c)
        commitRows(40);

    const qvs::FileLayerCounts after = qvs::FileLayerCountsOf(name);
    EXPECT_LT((after.logWritesMade - before.logWritesMade) * 10, after.logWrites - before.logWrites);

    const std::string copy = dir + "/copy";
    fs::create_directory(copy);
    fs::copy_file(path, copy + "/log.db");
    fs::copy_file(path + "-wal", copy + "/log.db-wal");
    Plain recovered(copy + "/log.db");
    EXPECT_EQ(recovered.text(kRowsSummary), Summary(rows, sumN, bytes));
    EXPECT_EQ(recovered.text("PRAGMA integrity_check"), "ok");
}

// The system's pwrite, failing while `g_failLargeWrites` is set for writes of more than two pages: only the
// layer's gathered log writes are that large.
bool g_failLargeWrites = false;
sqlite3_syscall_ptr g_pwrite = nullptr;
ssize_t FailingPwrite(int fd, const void* buf, size_t n, off_t at)
{
    if (g_failLargeWrites && n > 8192) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_pwrite)(fd, buf, n, at);
}

// A commit whose gathered writes fail is a failed commit: nobody reads it, nothing of it is recovered, and the
// next commit works.
TEST_F(FileLayerTest, ACommitWhoseGatheredWritesFailFailsAndNobodySeesIt)
{
    sqlite3_vfs* unix = sqlite3_vfs_find(nullptr);
    ASSERT_NE(unix, nullptr);
    ASSERT_GE(unix->iVersion, 3);
    // The default layer writes with pwrite64 or pwrite, as SQLite was built.
    const char* call = unix->xGetSystemCall(unix, "pwrite64") ? "pwrite64" : "pwrite";
    g_pwrite = unix->xGetSystemCall(unix, call);
    ASSERT_NE(g_pwrite, nullptr);
    ASSERT_EQ(unix->xSetSystemCall(unix, call, reinterpret_cast<sqlite3_syscall_ptr>(FailingPwrite)), SQLITE_OK);
    struct Restore
    {
        sqlite3_vfs* v;
        const char* call;
        ~Restore()
        {
            g_failLargeWrites = false;
            v->xSetSystemCall(v, call, nullptr);
        }
    } restore { unix, call };

    const char* name = qvs::RegisterFileLayer("qvtest-layer-fail", 4u << 20);
    const std::string path = dir + "/fail.db";
    Plain w(path, name);
    ASSERT_EQ(w.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t (id INTEGER PRIMARY KEY, n "
                     "INTEGER NOT NULL, v TEXT NOT NULL); INSERT INTO t (n, v) SELECT value, printf('%0300d', 1) FROM "
                     "(WITH RECURSIVE k(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM k WHERE value < 100) "
                     "SELECT value FROM k)"),
        SQLITE_OK);
    Plain r(path);
    const std::string first = r.text(kRowsSummary);
    EXPECT_EQ(first, Summary(100, 5050, 30000));

    g_failLargeWrites = true;
    EXPECT_NE(w.exec("BEGIN IMMEDIATE; INSERT INTO t (n, v) SELECT n + 1000, v FROM t; COMMIT"), SQLITE_OK);
    g_failLargeWrites = false;
    if (!sqlite3_get_autocommit(w.db))
        w.exec("ROLLBACK");
    EXPECT_EQ(r.text(kRowsSummary), first);
    EXPECT_EQ(w.text(kRowsSummary), first);

    ASSERT_EQ(w.exec("BEGIN IMMEDIATE; INSERT INTO t (n, v) SELECT n + 2000, v FROM t; COMMIT"), SQLITE_OK);
    const std::string second = Summary(200, 5050 * 2 + 200000, 60000);
    EXPECT_EQ(r.text(kRowsSummary), second);
    const std::string copy = dir + "/copy";
    fs::create_directory(copy);
    fs::copy_file(path, copy + "/fail.db");
    fs::copy_file(path + "-wal", copy + "/fail.db-wal");
    Plain recovered(copy + "/fail.db");
    EXPECT_EQ(recovered.text(kRowsSummary), second);
    EXPECT_EQ(recovered.text("PRAGMA integrity_check"), "ok");
}

} // namespace
