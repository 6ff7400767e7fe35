// Statement journals kept in memory by the server's file layer, and moved to a file once they outgrow it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "server/db/db.h"
#include "server/db/journalvfs.h"

namespace {

namespace fs = std::filesystem;

class JournalVfsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "qvtest-jvfs-XXXXXX").string();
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
TEST_F(JournalVfsTest, AJournalKeepsEveryByteInMemoryAndAfterMovingToAFile)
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
        const char* name = qvs::RegisterJournalVfs(c.name, c.limit);
        ASSERT_NE(name, nullptr);
        sqlite3_vfs* vfs = sqlite3_vfs_find(name);
        ASSERT_NE(vfs, nullptr);
        std::vector<char> mem(size_t(vfs->szOsFile));
        auto* f = reinterpret_cast<sqlite3_file*>(mem.data());
        const int flags = SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
            | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;
        int out = 0;
        ASSERT_EQ(vfs->xOpen(vfs, nullptr, f, flags, &out), SQLITE_OK);
        const qvs::JournalVfsCounts before = qvs::JournalVfsCountsOf(name);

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

        const qvs::JournalVfsCounts after = qvs::JournalVfsCountsOf(name);
        EXPECT_EQ(after.movedToFile - before.movedToFile, c.moves ? 1u : 0u);
        EXPECT_EQ(f->pMethods->xClose(f), SQLITE_OK);
    }
}

// Savepoints and failing statements undo their pages from the journal, in memory or moved to a file part way.
TEST_F(JournalVfsTest, SavepointsAndFailedStatementsUndoFromTheJournalWhereverItIs)
{
    for (size_t limit : { size_t(64) << 20, size_t(40) << 10 }) {
        SCOPED_TRACE(limit);
        const std::string vfsName = "qvtest-jvfs-sp-" + std::to_string(limit);
        const char* name = qvs::RegisterJournalVfs(vfsName.c_str(), limit);
        const std::string path = dir + "/sp" + std::to_string(limit) + ".db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, name), SQLITE_OK);
        auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
        auto scalar = [&](const char* sql) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            std::string v = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                                                           : "";
            sqlite3_finalize(st);
            return v;
        };
        ASSERT_EQ(exec("PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL, "
                       "n INTEGER UNIQUE); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < "
                       "3000) INSERT INTO t SELECT i, printf('%0200d', i), i FROM k"),
            SQLITE_OK);
        const std::string original = scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t");
        const qvs::JournalVfsCounts before = qvs::JournalVfsCountsOf(name);

        ASSERT_EQ(exec("BEGIN IMMEDIATE; SAVEPOINT a; UPDATE t SET v = v || 'changed'; INSERT INTO t (v, n) "
                       "VALUES ('new', -1);"),
            SQLITE_OK);
        ASSERT_EQ(exec("ROLLBACK TO a; RELEASE a"), SQLITE_OK);
        EXPECT_EQ(scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t"), original);
        // A statement that fails on its last row leaves every row it changed as it was.
        EXPECT_EQ(exec("SAVEPOINT b; UPDATE t SET n = CASE WHEN id = 3000 THEN -1 ELSE -id END, v = 'x'"),
            SQLITE_CONSTRAINT);
        EXPECT_EQ(scalar("SELECT SUM(length(v)) || '/' || SUM(n) || '/' || MAX(v) FROM t"), original);
        ASSERT_EQ(exec("UPDATE t SET v = 'kept' WHERE id <= 10; RELEASE b; COMMIT"), SQLITE_OK);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM t WHERE v = 'kept'"), "10");
        EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");

        const qvs::JournalVfsCounts after = qvs::JournalVfsCountsOf(name);
        EXPECT_GT(after.opened, before.opened);
        if (limit > (1u << 20))
            EXPECT_EQ(after.movedToFile, before.movedToFile);
        else
            EXPECT_GT(after.movedToFile, before.movedToFile);
        sqlite3_close(db);
    }
}

// The server's connections open their files through the layer: a change of a few hundred KiB, more than SQLite
// keeps in memory itself, journals in the layer's memory.
TEST_F(JournalVfsTest, TheServersWriterJournalsInMemory)
{
    qvs::Database db(dir + "/server.db");
    {
        auto w = db.write();
        qvs::Tx tx(*w);
        w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL); WITH RECURSIVE k(i) AS (SELECT 1 UNION "
                "ALL SELECT i + 1 FROM k WHERE i < 600) INSERT INTO t SELECT i, printf('%0500d', i) FROM k");
        tx.commit();
    }
    const qvs::JournalVfsCounts before = qvs::JournalVfsCountsOf(qvs::JournalVfsName());
    {
        auto w = db.write();
        qvs::Tx tx(*w);
        w->exec("UPDATE t SET v = v || 'x'");
        tx.commit();
    }
    const qvs::JournalVfsCounts after = qvs::JournalVfsCountsOf(qvs::JournalVfsName());
    EXPECT_GT(after.opened, before.opened);
    EXPECT_EQ(after.movedToFile, before.movedToFile);
    auto r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM t WHERE v LIKE '%x'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 600);
}

} // namespace
