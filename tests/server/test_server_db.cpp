// The SQLite layer: statements, transactions, the reader pool and the migration list.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/db/db.h"
#include "server/db/migrations.h"
#include "server/db/savekeys.h"
#include "server/db/settings.h"
#include "server/http/actiontable.h"
#include "server/http/context.h"
#include "server/http/reply.h"
#include "support/testserver.h"
#include "test_server_walwatch.h"
#include "test_server_migrations.h"

namespace {

namespace fs = std::filesystem;

using qvt::MigrationsUpTo;

class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "qvtest-db-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        path = dir + "/t.db";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir, path;
};

TEST_F(DbTest, StatementsBindReadAndReturnToTheCache)
{
    qvs::Database db(path);
    auto w = db.write();
    w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, qty REAL, note TEXT)");
    for (int i = 1; i <= 3; ++i)
        w->prepare("INSERT INTO t (name, qty, note) VALUES (?, ?, ?)")
            .bind("名称" + std::to_string(i), 1.5 * i, nullptr)
            .run();
    EXPECT_EQ(w->lastInsertId(), 3);

    // The same SQL used while an earlier copy is still stepping: both work.
    qvs::Stmt outer = w->prepare("SELECT id, name, qty, note FROM t WHERE id >= ? ORDER BY id");
    outer.bind(2);
    ASSERT_TRUE(outer.step());
    {
        qvs::Stmt inner = w->prepare("SELECT id, name, qty, note FROM t WHERE id >= ? ORDER BY id");
        inner.bind(3);
        ASSERT_TRUE(inner.step());
        EXPECT_EQ(inner.i64(0), 3);
    }
    EXPECT_EQ(outer.i64(0), 2);
    EXPECT_EQ(outer.text(1), "名称2");
    EXPECT_DOUBLE_EQ(outer.f64(2), 3.0);
    EXPECT_TRUE(outer.isNull(3));
    EXPECT_EQ(outer.text(3), "");
    EXPECT_EQ(outer.columnName(1), "name");
}

TEST_F(DbTest, TheStatementCacheStaysBounded)
{
    // Each order of stock grouping keys is a new SQL text; 12000 of them once took 80 MB that never went.
    qvs::Database db(path);
    auto w = db.write();
    const std::string hot = "SELECT 1";
    w->prepare(hot).step();
    for (int i = 0; i < 3000; ++i) {
        qvs::Stmt st = w->prepare("SELECT " + std::to_string(i) + " AS k");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.i64(0), i);
    }
    EXPECT_LE(w->cachedStatements(), qvs::Db::kMaxCachedStatements);
    qvs::Stmt again = w->prepare(hot);
    ASSERT_TRUE(again.step()) << "statements beyond the bound still work";
}

TEST_F(DbTest, BoundTextIsNeverSql)
{
    qvs::Database db(path);
    auto w = db.write();
    w->exec("CREATE TABLE t (name TEXT)");
    std::string evil = "x'); DROP TABLE t; --";
    w->prepare("INSERT INTO t (name) VALUES (?)").bind(evil).run();
    qvs::Stmt st = w->prepare("SELECT name FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), evil);
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted)
{
    qvs::Database db(path);
    auto w = db.write();
    w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
    try {
        qvs::Tx tx(*w);
        w->prepare("INSERT INTO t (name) VALUES (?)").bind("a").run();
        w->prepare("INSERT INTO t (name) VALUES (?)").bind("a").run(); // violates UNIQUE
        tx.commit();
        FAIL() << "the second insert should have thrown";
    } catch (const qvs::DbError& e) {
        EXPECT_TRUE(e.isConstraint()) << e.what();
    }
    {
        qvs::Tx tx(*w);
        w->prepare("INSERT INTO t (name) VALUES (?)").bind("b").run();
        tx.commit();
    }
    qvs::Stmt st = w->prepare("SELECT group_concat(name) FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "b");
}

TEST_F(DbTest, ReadersSeeCommittedRowsAndCannotWrite)
{
    qvs::Database db(path);
    {
        auto w = db.write();
        w->exec("CREATE TABLE t (v INTEGER)");
        w->prepare("INSERT INTO t VALUES (?)").bind(7).run();
    }
    int seen = 0;
    std::thread other([&] {
        auto r = db.read();
        qvs::Stmt st = r->prepare("SELECT v FROM t");
        if (st.step())
            seen = static_cast<int>(st.i64(0));
    });
    other.join();
    EXPECT_EQ(seen, 7);
    auto r = db.read();
    EXPECT_THROW(r->exec("INSERT INTO t VALUES (8)"), qvs::DbError);
    auto w = db.write();
    qvs::Stmt mode = w->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}

// Save keys a server kept before their table became a table of rows stay found, per ledger, after the schema
// step, and a key is still one per ledger.
TEST_F(DbTest, SaveKeysKeptBeforeTheirTableChangedAreFoundAfterIt)
{
    const std::int64_t now = qvs::NowSeconds();
    {
        qvs::Db d(path);
        ASSERT_EQ(qvs::ApplyMigrations(d, MigrationsUpTo(33)), 33);
        d.exec("INSERT INTO ledgers (id, name, created_at) VALUES (1, '', 0), (2, '', 0)");
        d.prepare("INSERT INTO save_keys VALUES (1, 'k1', 'Xbill.save', 'reply one', ?), (2, 'k1', 'Xjz.save', "
                  "'reply two', ?), (1, 'old', 'Xbill.save', 'stale', ?)")
            .bind(now - 10, now - 5, now - qvs::kSaveKeyKeepSeconds - 10)
            .run();
    }
    qvs::Database db(path);
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto w = db.write();
    std::optional<qvs::SaveKeyUse> one = qvs::FindSaveKey(*w, 1, "k1", now);
    std::optional<qvs::SaveKeyUse> two = qvs::FindSaveKey(*w, 2, "k1", now);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->action + "/" + one->reply, "Xbill.save/reply one");
    EXPECT_EQ(two->action + "/" + two->reply, "Xjz.save/reply two");
    EXPECT_FALSE(qvs::FindSaveKey(*w, 1, "old", now));
    EXPECT_FALSE(qvs::FindSaveKey(*w, 1, "k2", now));
    EXPECT_THROW(w->exec("INSERT INTO save_keys (ledger_id, save_key, action, reply, created_at) VALUES (1, 'k1', "
                         "'Xbill.save', 'again', 0)"),
        qvs::DbError);
    qvs::PurgeSaveKeys(*w, now);
    qvs::Stmt left = w->prepare("SELECT group_concat(ledger_id || save_key, ',') FROM save_keys");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.text(0), "1k1,2k1");
}

// The welcome page's steps say what the program does: "保存并打印" opens the preview. A ledger file made before
// gets the new text, unless its operator wrote a text of his own.
TEST_F(DbTest, WelcomeStepsSayThatPrintingGoesThroughThePreview)
{
    const std::string shipped = "第三步：在【销售管理】中开销售出库单，保存后可直接打印";
    const std::string now = "第三步：在【销售管理】中开销售出库单，“保存并打印”保存后打开打印预览";
    auto titles = [](qvs::Db& d) {
        std::vector<std::string> out;
        qvs::Stmt st = d.prepare("SELECT title FROM help_links WHERE sort_no = 40 ORDER BY id");
        while (st.step())
            out.push_back(st.text(0));
        return out;
    };
    {
        qvs::Database fresh(dir + "/fresh.db");
        fresh.migrate();
        auto w = fresh.write();
        EXPECT_EQ(titles(*w), std::vector<std::string> { now });
    }
    {
        qvs::Db d(path);
        ASSERT_EQ(qvs::ApplyMigrations(d, MigrationsUpTo(37)), 37);
        ASSERT_EQ(titles(d), std::vector<std::string> { shipped });
        d.exec("INSERT INTO help_links (sort_no, title) VALUES (40, '第三步：我们自己的说明')");
    }
    qvs::Database db(path);
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto w = db.write();
    EXPECT_EQ(titles(*w), (std::vector<std::string> { now, "第三步：我们自己的说明" }));
}

TEST_F(DbTest, MigrationsRunOnceInOrderAndAFailedStepLeavesNoTrace)
{
    // The shipped list is numbered upwards from 1, each number once (ranges of numbers may be left free).
    const auto& all = qvs::AllMigrations();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].version, 1);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i].version, all[i - 1].version) << all[i].name;

    qvs::Db db(path);
    std::vector<qvs::Migration> steps = {
        { 1, "one", "CREATE TABLE a (x INTEGER);" },
        { 2, "two", "CREATE TABLE b (y INTEGER);", [](qvs::Db& d) { d.exec("INSERT INTO b VALUES (1)"); } },
    };
    EXPECT_EQ(qvs::ApplyMigrations(db, steps), 2);
    EXPECT_EQ(qvs::ApplyMigrations(db, steps), 2); // nothing runs twice

    steps.push_back({ 3, "broken", "CREATE TABLE c (z INTEGER); CREATE TABLE a (x INTEGER);" });
    EXPECT_THROW(qvs::ApplyMigrations(db, steps), qvs::DbError);
    EXPECT_EQ(qvs::SchemaVersion(db), 2);
    EXPECT_FALSE(db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'c'").step());

    // A file from a newer server is refused rather than used half-understood.
    steps.pop_back();
    steps.pop_back();
    EXPECT_THROW(qvs::ApplyMigrations(db, steps), qvs::DbError);
}

TEST_F(DbTest, ServerSchemaHasTheAccountTablesAndSettingsRoundTrip)
{
    qvs::Database db(path);
    EXPECT_EQ(db.migrate(), qvs::AllMigrations().back().version);
    auto w = db.write();
    for (const char* table : { "ledgers", "users", "sessions", "settings", "site_settings", "schema_version" }) {
        qvs::Stmt st = w->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        st.bind(table);
        EXPECT_TRUE(st.step()) << table;
    }
    w->exec("INSERT INTO ledgers (id, name, created_at) VALUES (1, 'a', 0), (2, 'b', 0)");
    qvs::SetLedgerSetting(*w, 1, "qtydec", "3");
    qvs::SetLedgerSetting(*w, 1, "qtydec", "4");
    EXPECT_EQ(qvs::GetLedgerSetting(*w, 1, "qtydec"), "4");
    EXPECT_EQ(qvs::GetLedgerSetting(*w, 2, "qtydec", "2"), "2");
    qvs::SetSiteSetting(*w, "client_ver", "8");
    EXPECT_EQ(qvs::GetSiteSetting(*w, "client_ver"), "8");
}

} // namespace

namespace {

// The group commit: saves from many threads at once each land whole, each holder returns only after its
// commit; a save whose group's commit fails is answered with an error, never "saved".
// A file the server makes gets small pages (each commit writes every page it touched to the log whole); the
// size can only be chosen before the first table, and a file made earlier keeps its own and stays usable.
TEST_F(DbTest, ANewFileGetsSmallPagesAndAnOlderFileKeepsItsOwn)
{
    auto pageSize = [](qvs::Db& d) {
        qvs::Stmt st = d.prepare("PRAGMA page_size");
        return st.step() ? st.i64(0) : 0;
    };
    const std::string older = dir + "/older.db";
    {
        qvs::Db d(older);
        d.exec("PRAGMA page_size=4096; CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')");
    }
    const struct
    {
        std::string file;
        std::int64_t pages;
    } kFiles[] = { { path, 2048 }, { older, 4096 } };
    for (const auto& f : kFiles) {
        qvs::Database db(f.file);
        EXPECT_GT(db.migrate(), 0) << f.file;
        {
            auto w = db.write();
            EXPECT_EQ(pageSize(*w), f.pages) << f.file;
            w->exec("CREATE TABLE IF NOT EXISTS t (v TEXT); INSERT INTO t VALUES ('new')");
        }
        auto r = db.read();
        EXPECT_EQ(pageSize(*r), f.pages) << f.file;
        qvs::Stmt st = r->prepare("SELECT group_concat(v) FROM t");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), f.file == older ? "kept,new" : "new");
    }
}

TEST(GroupCommit, ConcurrentSavesAllLandAndEachSeesItsOwnCommit)
{
    qvt::TestServer server;
    qvs::Database& db = server.database();
    {
        auto w = db.write();
        w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER NOT NULL, n INTEGER NOT NULL)");
    }
    std::atomic<int> seenOwn { 0 };
    std::vector<std::thread> threads;
    for (int who = 0; who < 8; ++who) {
        threads.emplace_back([&, who] {
            for (int n = 0; n < 50; ++n) {
                {
                    auto w = db.write();
                    qvs::Tx tx(*w);
                    w->prepare("INSERT INTO t (who, n) VALUES (?, ?)").bind(who, n).run();
                    if (n % 7 == 3)
                        continue; // left without commit: this save is undone, the group's others are not
                    tx.commit();
                }
                // Back from the writer, the save is committed: any other connection sees it.
                auto r = db.read();
                qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM t WHERE who = ? AND n = ?");
                st.bind(who, n);
                if (st.step() && st.i64(0) == 1)
                    ++seenOwn;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const int kept = 8 * (50 - 7); // n % 7 == 3 for 7 of 0..49
    EXPECT_EQ(seenOwn.load(), kept);
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM t"), std::to_string(kept));
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM t WHERE n % 7 = 3"), "0");
}

TEST(GroupCommit, ASaveWhoseCommitFailsIsAnsweredWithAnError)
{
    qvt::TestServerOptions o;
    o.addActions = [](qvs::ActionTable& t) {
        // A save the commit refuses: a deferred foreign key is only checked at COMMIT.
        t.add("Test.deferredSave", [](qvs::RequestContext& ctx) {
            auto w = ctx.db.write();
            qvs::Tx tx(*w);
            w->prepare("INSERT INTO child (parent) VALUES (?)").bind(ctx.param("parent")).run();
            tx.commit();
            return qvs::Ok(qv::Json::object(), "保存成功");
        });
    };
    qvt::TestServer server(o);
    server.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY); INSERT INTO parent VALUES (1);"
                "CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id) DEFERRABLE "
                "INITIALLY DEFERRED)");
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient client(server.url());
    const std::string token = client.login("boss01", "secret123");
    auto good = client.call("Test.deferredSave", { "parent=1" }, token);
    EXPECT_EQ(good.ret(), "200") << good.text;
    auto bad = client.call("Test.deferredSave", { "parent=99" }, token);
    EXPECT_EQ(bad.ret(), std::to_string(qvs::kRetServerError)) << bad.text;
    EXPECT_NE(bad.msg(), "保存成功");
    EXPECT_EQ(server.queryValue("SELECT group_concat(parent) FROM child"), "1");
    // The writer goes on: the next save is answered and kept.
    EXPECT_EQ(client.call("Test.deferredSave", { "parent=1" }, token).ret(), "200");
    EXPECT_EQ(server.queryValue("SELECT COUNT(*) FROM child"), "2");
}

} // namespace

namespace {

using qvt::WalWatch;

// An answered write is in the synced log: the writer's commits are not synced by SQLite itself, so the server
// must make that sync before a holder of the writer returns.
TEST_F(DbTest, AWriterReturnsOnlyOnceItsCommitIsSynced)
{
    WalWatch watch;
    {
        qvs::Database db(path);
        {
            auto w = db.write();
            w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        }
        for (int i = 0; i < 20; ++i) {
            {
                auto w = db.write();
                qvs::Tx tx(*w);
                w->prepare("INSERT INTO t (v) VALUES (?)").bind(std::string(3000, 'x')).run();
                tx.commit();
            }
            EXPECT_FALSE(qvs::Database::TakeCommitFailure());
            EXPECT_GT(WalWatch::writtenEnd.load(), 0);
            EXPECT_EQ(WalWatch::syncedEnd.load(), WalWatch::writtenEnd.load()) << "write " << i;
        }
        // Holders from many threads: each returns synced as well.
        std::atomic<int> unsynced { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    long long mine = 0;
                    {
                        auto w = db.write();
                        qvs::Tx tx(*w);
                        w->prepare("INSERT INTO t (v) VALUES ('y')").run();
                        tx.commit();
                        mine = WalWatch::writtenEnd.load();
                    }
                    // What was written by the time this save was done is covered once it returns (its own
                    // frames are written at the group's commit, after this point; the sync covers them too).
                    if (WalWatch::syncedEnd.load() < mine)
                        ++unsynced;
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(unsynced.load(), 0);
        EXPECT_EQ(WalWatch::syncedEnd.load(), WalWatch::writtenEnd.load());
    }
}

// A sync the disk refuses: the holder learns its write is not kept, and the writer takes nothing more (the
// system may have dropped what it held for the file), while reads go on.
// Work handed to the writer's own thread: run as a holder, alongside holders on their own threads, each caller
// returning only once its commit is synced; what the work throws comes back to its caller with its savepoint
// undone; a failed sync is the caller's failed write.
TEST_F(DbTest, WorkOnTheWritersThreadReturnsSyncedAndBringsBackItsFailures)
{
    WalWatch watch;
    qvs::Database db(path);
    db.runOnWriter(qvs::Database::Totals::Now,
        [](qvs::Database::Writer& w) { w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"); });
    std::atomic<int> unsynced { 0 }, rows { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                long long mine = 0;
                auto insert = [&](qvs::Database::Writer& w) {
                    qvs::Tx tx(*w);
                    w->prepare("INSERT INTO t (v) VALUES (?)").bind(std::string(500, 'a' + t)).run();
                    tx.commit();
                    mine = WalWatch::writtenEnd.load();
                };
                if (t % 2) {
                    db.runOnWriter(qvs::Database::Totals::Now, insert);
                } else {
                    auto w = db.write();
                    insert(w);
                }
                ++rows;
                if (WalWatch::syncedEnd.load() < mine || qvs::Database::TakeCommitFailure())
                    ++unsynced;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unsynced.load(), 0);
    EXPECT_EQ(WalWatch::syncedEnd.load(), WalWatch::writtenEnd.load());

    // A failure inside the work: thrown here, its rows gone, the writer free for the next.
    EXPECT_THROW(db.runOnWriter(qvs::Database::Totals::Now,
                     [](qvs::Database::Writer& w) {
                         qvs::Tx tx(*w);
                         w->exec("INSERT INTO t (v) VALUES ('half')");
                         w->exec("INSERT INTO missing VALUES (1)");
                         tx.commit();
                     }),
        qvs::DbError);
    auto count = [&](const char* where) {
        auto r = db.read();
        qvs::Stmt st = r->prepare(std::string("SELECT COUNT(*) FROM t WHERE ") + where);
        return st.step() ? st.i64(0) : -1;
    };
    EXPECT_EQ(count("v = 'half'"), 0);
    EXPECT_EQ(count("1"), rows.load());

    WalWatch::failSyncs = true;
    db.runOnWriter(qvs::Database::Totals::Now, [](qvs::Database::Writer& w) {
        qvs::Tx tx(*w);
        w->exec("INSERT INTO t (v) VALUES ('lost')");
        tx.commit();
    });
    EXPECT_TRUE(qvs::Database::TakeCommitFailure());
    WalWatch::failSyncs = false;
    EXPECT_THROW(db.runOnWriter(qvs::Database::Totals::Now, [](qvs::Database::Writer&) {}), qvs::DbError);
}

// Eight clients writing at once commit in two groups of four: the second group works while the first commits
// and syncs, instead of one group of eight after which every client waits for the sync and then all at once
// for the writer.
TEST_F(DbTest, AGroupTakesHalfOfTheClientsThatWrite)
{
    qvs::Database db(path);
    {
        auto w = db.write();
        w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER NOT NULL)");
    }
    std::vector<std::thread> threads;
    std::uint64_t before = 0;
    {
        auto first = db.write();
        before = db.commits();
        first->exec("INSERT INTO t (who) VALUES (0)");
        for (int who = 1; who < 8; ++who)
            threads.emplace_back([&db, who] {
                auto w = db.write();
                w->prepare("INSERT INTO t (who) VALUES (?)").bind(who).run();
            });
        while (db.waitingForWriter() < 7)
            std::this_thread::yield();
    }
    for (std::thread& t : threads)
        t.join();
    // Two groups of four (a holder stalled past the group's wait may commit a group early: more, never one).
    EXPECT_GE(db.commits() - before, 2u);
    auto r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(DISTINCT who) FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 8);
}

TEST_F(DbTest, AFailedSyncIsAFailedWriteAndStopsWriting)
{
    WalWatch watch;
    qvs::Database db(path);
    {
        auto w = db.write();
        w->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    }
    EXPECT_FALSE(qvs::Database::TakeCommitFailure());
    WalWatch::failSyncs = true;
    {
        auto w = db.write();
        qvs::Tx tx(*w);
        w->prepare("INSERT INTO t (v) VALUES ('lost')").run();
        tx.commit();
    }
    EXPECT_TRUE(qvs::Database::TakeCommitFailure());
    WalWatch::failSyncs = false;
    EXPECT_THROW(db.write(), qvs::DbError);
    auto r = db.read();
    qvs::Stmt st = r->prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(st.step());
}

} // namespace
