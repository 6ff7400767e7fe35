/*
 * Tests the settings loaded from zorvexset.ini, the IniFile reader and writer, the rights checks,
 * the number helpers and the single-instance guard. DataModule stands a fresh Tf_data over a
 * temporary folder in for the process-wide f_data, so sysmain() and the qv helpers read that
 * folder's settings until it is destroyed. GuardProbes copies the probe program into a temporary
 * folder, starts copies with a shared lock folder as their argument and reads the one line each
 * prints to tell whether it got the guard. Every process it starts is stopped when it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/inifile.h"
#include "app/msgbox.h"
#include "app/u_data.h"
#include "support/testdirs.h"

namespace {

// An ASSERT in a void helper returns only from the helper, so the test goes on after a failed
// open. The QFile closes at the end of the scope, so the bytes are on disk before a data module
// reads them.
void WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened reads as empty, so checks on its text fail instead of crashing.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A data module over a settings folder, standing in as the process-wide one for the test.
struct DataModule
{
    // The current f_data is kept and nulled before the new module is built. The destructor frees
    // the module first and only then puts the kept pointer back, so f_data ends as it was before
    // the test.
    explicit DataModule(const QString& dir)
    {
        saved = f_data;
        f_data = nullptr;
        data = std::make_unique<Tf_data>(dir);
    }
    ~DataModule()
    {
        data.reset();
        f_data = saved;
    }
    // The process-wide module in place before the test, possibly null, restored on destruction.
    Tf_data* saved;
    std::unique_ptr<Tf_data> data;
};

} // namespace

TEST(Settings, NoFileGivesDefaults)
{
    qvt::TempDir dir;
    DataModule dm(dir.path());
    const Tsysmain* s = sysmain();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ApiUrl, kDefaultApiUrl);
    EXPECT_EQ(s->PerPage, "20");
    EXPECT_EQ(s->QtyDec, 2);
    EXPECT_EQ(s->PriceDec, 2);
    EXPECT_EQ(s->DateSet, 0);
    EXPECT_EQ(s->ClientChannel, "newpc");
    EXPECT_TRUE(s->Token.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file("zorvexset.ini"))) << "reading never creates the file";
}

// In these cases numdec sets both counts unless a key of its own overrides it (numdec=4 with
// qtydec=2 gives 2 and 4). Values of 5 and 1, and text that is not a number, give the default of
// 2. Section and key names match in any case.
TEST(Settings, DecimalsFromTheFile)
{
    struct Case
    {
        const char* ini;
        int qty, price;
    } cases[] = {
        { "[myset]\nnumdec=3\n", 3, 3 },
        { "[myset]\nqtydec=5\npricedec=1\n", 2, 2 },
        { "[myset]\nnumdec=4\nqtydec=2\n", 2, 4 },
        { "[myset]\nnumdec=abc\nqtydec=x3\n", 2, 2 },
        { "[MYSET]\nQtyDec=3\n", 3, 2 },
    };
    // Each case gets its own folder and module, so no value from an earlier case carries over.
    for (const auto& c : cases) {
        qvt::TempDir dir;
        WriteFile(dir.file("zorvexset.ini"), c.ini);
        DataModule dm(dir.path());
        EXPECT_EQ(sysmain()->QtyDec, c.qty) << c.ini;
        EXPECT_EQ(sysmain()->PriceDec, c.price) << c.ini;
        EXPECT_EQ(qv::QtyDecimals(), c.qty);
    }
}

TEST(Settings, ApiUrlAndNonNumbers)
{
    qvt::TempDir dir;
    // A UTF-8 byte order mark, CRLF line ends and spaces around the '=' must all be tolerated. The
    // trailing slash of the address is kept as written.
    WriteFile(dir.file("zorvexset.ini"),
        "\xEF\xBB\xBF[api]\r\napiurl = https://example.test/api/ \r\n[myset]\r\ndateset=two\r\nperpage= 50 \r\n");
    DataModule dm(dir.path());
    EXPECT_EQ(sysmain()->ApiUrl, "https://example.test/api/") << "nothing appended, BOM and CRLF read";
    EXPECT_EQ(sysmain()->DateSet, 0) << "a non-number integer key gives its default";
    EXPECT_EQ(sysmain()->PerPage, "50");
}

// Each Write goes to disk at once. Keys with Chinese names are stored as plain UTF-8 text, true is
// stored as 1, and section names are found in any case.
TEST(IniFile, WriteThroughKeepsChineseNamesReadable)
{
    qvt::TempDir dir;
    const QString path = dir.file("gridset.ini");
    {
        IniFile ini(path);
        ini.WriteString("gridsetbill", "单据编号", "120");
        ini.WriteBool("myset", "xbar_财务", true);
        ini.WriteInteger("myset", "winwidth", 1300);
    }
    const QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.contains("单据编号=120")) << text.constData();
    EXPECT_TRUE(text.contains("xbar_财务=1"));
    IniFile again(path);
    EXPECT_EQ(again.ReadString("GRIDSETBILL", "单据编号", ""), "120");
    EXPECT_TRUE(again.ReadBool("myset", "xbar_财务", false));
    EXPECT_EQ(again.ReadInteger("myset", "winwidth", 0), 1300);
    EXPECT_EQ(again.ReadInteger("myset", "missing", 7), 7);
    // The checks after the erase use fresh IniFile objects, so they see what reached the disk
    // rather than what one object has in memory.
    again.EraseSection("gridsetbill");
    EXPECT_FALSE(IniFile(path).SectionExists("gridsetbill"));
    EXPECT_TRUE(IniFile(path).ValueExists("myset", "winwidth")) << "other sections stay";
}

TEST(IniFile, BatchedWritesAndCommentsSurvive)
{
    qvt::TempDir dir;
    const QString path = dir.file("a.ini");
    WriteFile(path, "; kept\n[s]\na=1\n");
    IniFile ini(path);
    // Between BeginUpdate and EndUpdate the 50 writes stay in memory. EndUpdate writes them in one
    // pass and keeps the leading comment line.
    ini.BeginUpdate();
    for (int i = 0; i < 50; ++i)
        ini.WriteInteger("cols", QString("c%1").arg(i), i);
    EXPECT_FALSE(ReadFile(path).contains("c49")) << "not written before EndUpdate";
    ini.EndUpdate();
    const QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.startsWith("; kept\n"));
    EXPECT_TRUE(text.contains("c49=49"));
    EXPECT_EQ(IniFile(path).ReadSection("cols").size(), 50);
}

// Permissions match in any case ("XS:VIEW" grants xs/view). Module access is granted by any
// permission of that module. Each refusal shows exactly one message. With Roles set to "99", a
// pair that is not in the list still passes.
TEST(Rights, CheckModuleAccessAndCheckPermissionShowTheRefusal)
{
    qvt::TempDir dir;
    DataModule dm(dir.path());
    QStringList shown;
    // The hook collects the text instead of showing a box. It is cleared at the end so later tests
    // show messages normally.
    qv::SetMessageHook([&](qv::MsgKind, const QString& t) {
        shown << t;
        return true;
    });
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "jc:del", "XS:VIEW" };
    EXPECT_TRUE(qv::CheckModuleAccess("jc"));
    EXPECT_TRUE(qv::CheckPermission("xs", "view"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(qv::CheckModuleAccess("cg"));
    EXPECT_FALSE(qv::CheckPermission("xs", "del"));
    EXPECT_EQ(shown, QStringList({ "无权限操作，请联系账本管理员", "无权限操作，请联系账本管理员" }));
    sysmain()->Roles = { "99" };
    EXPECT_TRUE(qv::CheckPermission("cw", "edit"));
    qv::SetMessageHook(nullptr);
}

// With qtydec=3, quantities drop trailing zeros: 1.5 stays "1.5", 2 gives "2", 0.0004 gives "0"
// and 1.23456 gives "1.235". Prices use 4 places, so 0.00005 rounds up to 0.0001. A money value
// that rounds to zero prints without a minus sign.
TEST(NumberHelpers, FollowTheSettings)
{
    qvt::TempDir dir;
    WriteFile(dir.file("zorvexset.ini"), "[myset]\nqtydec=3\npricedec=4\n");
    DataModule dm(dir.path());
    EXPECT_EQ(qv::FormatQty(1.5), "1.5");
    EXPECT_EQ(qv::FormatQty(2), "2");
    EXPECT_EQ(qv::FormatQty(0.0004), "0");
    EXPECT_EQ(qv::FormatQty(1.23456), "1.235");
    EXPECT_EQ(qv::FormatPrice(1.23456), "1.2346");
    EXPECT_DOUBLE_EQ(qv::RoundPrice(0.00005), 0.0001);
    EXPECT_EQ(qv::FormatMoneyQ(-0.004), "0.00");
}

namespace {

// Copies of the guard probe under their own names, each run with the lock files in one test folder.
struct GuardProbes
{
    GuardProbes()
    {
        const QString probe = QString(QV_BINARY_DIR) + "/tests/probe_guard";
        EXPECT_TRUE(QFile::exists(probe)) << probe.toStdString();
        // The copy carries the test's process id in its name, and the lock file is named after the
        // program's file name, so runs do not share a lock.
        exe = dir.file(QString("probe_guard_%1").arg(QCoreApplication::applicationPid()));
        EXPECT_TRUE(QFile::copy(probe, exe));
        lockDir = dir.file("locks");
        QDir().mkpath(lockDir);
        // As the shared temporary folder: everyone may write, only owners remove their files.
        ::chmod(lockDir.toLocal8Bit().constData(), 01777);
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    }
    // Closing a probe's input lets it end normally, as end() relies on. A probe still running
    // after 10 seconds is killed, and every QProcess is deleted, including those the test no
    // longer points to.
    ~GuardProbes()
    {
        for (QProcess* p : started) {
            p->closeWriteChannel();
            if (!p->waitForFinished(10000))
                kill(p);
        }
        qDeleteAll(started);
    }
    // Only the file name of the program goes into the lock name, so a renamed copy has a lock file
    // of its own.
    QString lockFile(const QString& program) const
    {
        return QDir(lockDir).filePath("tuniqueinstance_" + QFileInfo(program).fileName() + ".lock");
    }
    // Starts `program`; `uid` other than -1 runs it as that user (two users of one machine).
    QProcess* start(const QString& program, int uid = -1)
    {
        // Kept in started before it runs, so the destructor stops it even when a check fails.
        auto* p = new QProcess;
        started << p;
        if (uid >= 0) {
            // This runs in the child before the probe starts. Supplementary groups are dropped
            // first, then the group and then the user are set, because after setuid the other
            // calls could no longer succeed. Any failure ends the child with 99, so the probe
            // never runs under the wrong user and role() reads an empty line.
            p->setChildProcessModifier([uid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                    ::_exit(99);
            });
        }
        p->start(program, { lockDir });
        p->waitForStarted(10000);
        return p;
    }
    // "first" or "second", as the probe says.
    QByteArray role(QProcess* p)
    {
        // Waits for output only when no whole line is buffered yet. An empty result means the
        // probe printed nothing in time.
        if (!p->canReadLine())
            p->waitForReadyRead(20000);
        return p->readLine().trimmed();
    }
    // Counts as a success only if the probe ends within 20 seconds with exit code 0.
    static bool end(QProcess* p)
    {
        p->closeWriteChannel();
        return p->waitForFinished(20000) && p->exitCode() == 0;
    }
    // A kill gives the probe no chance to clean up. The tests use this to leave a lock file
    // behind.
    static void kill(QProcess* p)
    {
        p->kill();
        p->waitForFinished(20000);
    }

    qvt::TempDir dir;
    QString exe;
    QString lockDir;
    QList<QProcess*> started;
};

} // namespace

TEST(SingleInstance, SecondCopyEndsOtherNameRunsLockReleasedAtAnyEnd)
{
    GuardProbes g;
    const QString other = g.exe + "_renamed";
    ASSERT_TRUE(QFile::copy(g.exe, other));

    QProcess* first = g.start(g.exe);
    EXPECT_EQ(g.role(first), "first");
    QProcess* second = g.start(g.exe);
    // The second copy ends by itself, with exit code 0, once it has reported that it is not the
    // first.
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->readAll().trimmed(), "second");
    QProcess* renamed = g.start(other);
    EXPECT_EQ(g.role(renamed), "first") << "another file name is another program";

    EXPECT_TRUE(QFile::exists(g.lockFile(g.exe)));
    EXPECT_TRUE(g.end(first));
    EXPECT_TRUE(g.end(renamed));
    EXPECT_FALSE(QFile::exists(g.lockFile(g.exe))) << "a normal end removes the lock file";
    EXPECT_FALSE(QFile::exists(g.lockFile(other)));
    QProcess* after = g.start(g.exe);
    EXPECT_EQ(g.role(after), "first") << "runs again after the first ended";
    EXPECT_TRUE(g.end(after));

    // A holder that was killed leaves its file behind, but not its lock.
    QProcess* crashed = g.start(g.exe);
    EXPECT_EQ(g.role(crashed), "first");
    GuardProbes::kill(crashed);
    EXPECT_TRUE(QFile::exists(g.lockFile(g.exe)));
    // A copy started after the kill becomes first even though the old lock file is still there,
    // and holds the guard against the copy started next.
    QProcess* next = g.start(g.exe);
    EXPECT_EQ(g.role(next), "first");
    EXPECT_EQ(g.role(g.start(g.exe)), "second");
    EXPECT_TRUE(g.end(next));
    EXPECT_FALSE(QFile::exists(g.lockFile(g.exe)));
}

TEST(SingleInstance, OneGuardForTwoUsersAndAFileLeftByEitherNeverBlocks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the probe as a second user";
    // Used as both user id and group id of the second user in start().
    const int nobody = 65534;
    GuardProbes g;
    // User A runs; user B is refused while A runs (one guard for the whole machine).
    QProcess* a = g.start(g.exe);
    EXPECT_EQ(g.role(a), "first");
    QProcess* b = g.start(g.exe, nobody);
    EXPECT_EQ(g.role(b), "second");
    // A ends without cleaning up: its file (which B may not remove) stays and B starts all the same.
    GuardProbes::kill(a);
    ASSERT_TRUE(QFile::exists(g.lockFile(g.exe)));
    // Reassigning b drops only the pointer. The earlier process stays in started and is stopped by
    // the destructor.
    b = g.start(g.exe, nobody);
    EXPECT_EQ(g.role(b), "first") << "a file left by another user does not block";
    EXPECT_EQ(g.role(g.start(g.exe)), "second") << "B holds the guard against A";
    EXPECT_TRUE(g.end(b));
    // And the other way round: after B's normal end, A starts (with or without B's file).
    a = g.start(g.exe);
    EXPECT_EQ(g.role(a), "first");
    EXPECT_TRUE(g.end(a));

    // B made the file and ended normally, A made one and a B-started copy was killed: A still starts.
    b = g.start(g.exe, nobody);
    EXPECT_EQ(g.role(b), "first");
    GuardProbes::kill(b);
    a = g.start(g.exe);
    EXPECT_EQ(g.role(a), "first");
    EXPECT_TRUE(g.end(a));
}
