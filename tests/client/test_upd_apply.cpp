// The updater run as a real process: probe programs stand in for the installed program and the new one, a
// child process for the old program that must end first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "net/u_upd.h"
#include "support/testdirs.h"
#include "support/updkit.h"

namespace {

class UpdApply : public ::testing::Test
{
protected:
    qvt::UpdSandbox box;
    QString install, target, newExe, log;
    QByteArray oldBytes, newBytes;

    void SetUp() override
    {
        install = box.root() + "/install";
        QDir().mkpath(install);
        target = install + "/quorvane";
        newExe = box.root() + "/new/quorvane";
        QDir().mkpath(box.root() + "/new");
        ASSERT_TRUE(qvt::CopyExecutable(qvt::ProbeApp(7), target));
        ASSERT_TRUE(qvt::CopyExecutable(qvt::ProbeApp(8), newExe));
        oldBytes = qvt::ReadAll(target);
        newBytes = qvt::ReadAll(newExe);
        ASSERT_NE(oldBytes, newBytes);
        log = box.root() + "/started.log";
        qputenv("QV_PROBE_LOG", QFile::encodeName(log));
    }
    void TearDown() override { qunsetenv("QV_PROBE_LOG"); }

    // The installed program in updater mode, as the launcher starts it.
    void Start(QProcess& p, const QStringList& args)
    {
        p.setProgram(target);
        p.setArguments(args);
        p.start();
        ASSERT_TRUE(p.waitForStarted(5000));
    }
};

TEST_F(UpdApply, ReplacesOnlyAfterTheOldProgramEnds)
{
    QProcess old;
    old.start("/bin/sleep", { "30" });
    ASSERT_TRUE(old.waitForStarted(5000));

    QProcess upd;
    Start(upd, { "--apply-update", target, newExe, QString::number(old.processId()), "8" });
    ASSERT_TRUE(qvt::WaitFor([&] { return upd.readAllStandardOutput().contains("running"); }, 5000));

    // Longer than the fixed wait after the old program's end: nothing may change while it runs.
    EXPECT_FALSE(qvt::WaitFor([&] { return qvt::ReadAll(target) != oldBytes; }, 1500));
    EXPECT_FALSE(QFileInfo::exists(target + ".bak"));

    old.kill();
    ASSERT_TRUE(old.waitForFinished(5000));
    ASSERT_TRUE(upd.waitForFinished(10000));
    EXPECT_EQ(upd.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(upd.exitCode(), 0);
    EXPECT_EQ(qvt::ReadAll(target), newBytes);
    EXPECT_EQ(qvt::ReadAll(target + ".bak"), oldBytes);
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    // The new program was started, and only it.
    ASSERT_TRUE(qvt::WaitFor([&] { return qvt::ReadAll(log).contains("started"); }, 5000));
    EXPECT_EQ(qvt::ReadAll(log), QByteArray("started 8\n"));
    // No temporary file is left beside the program.
    EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), (QStringList { "quorvane", "quorvane.bak" }));

    const qv::upd::UpdateResult r = qv::upd::TakeUpdateResult(target);
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.version, 8);
    EXPECT_FALSE(qv::upd::TakeUpdateResult(target).present); // read once
}

TEST_F(UpdApply, AProcessAlreadyGoneIsNotWaitedFor)
{
    QProcess gone;
    gone.start("/bin/true");
    ASSERT_TRUE(gone.waitForFinished(5000));

    QProcess upd;
    // Capitals: still the updater run.
    Start(upd, { "--APPLY-UPDATE", target, newExe, QString::number(gone.processId()), "8" });
    ASSERT_TRUE(upd.waitForFinished(10000));
    EXPECT_EQ(upd.exitCode(), 0);
    EXPECT_TRUE(upd.readAllStandardOutput().contains("running"));
    EXPECT_EQ(qvt::ReadAll(target), newBytes);
    ASSERT_TRUE(qvt::WaitFor([&] { return qvt::ReadAll(log) == "started 8\n"; }, 5000));
}

// The old program has ended but its parent (a launcher that never reaps, here a shell that became "sleep")
// has not collected it: it still has a process id, and yet the new program is started long before that
// parent ends.
TEST_F(UpdApply, AnEndedProgramItsParentHasNotReapedIsNotWaitedFor)
{
    QProcess parent;
    parent.start("/bin/sh", { "-c", "/bin/sleep 0.2 & echo $!; exec /bin/sleep 60" });
    ASSERT_TRUE(parent.waitForStarted(5000));
    ASSERT_TRUE(qvt::WaitFor([&] { return parent.canReadLine(); }, 5000));
    const QByteArray oldPid = parent.readLine().trimmed();
    ASSERT_FALSE(oldPid.isEmpty());
    // Ended, unreaped: /proc still lists it as a zombie.
    ASSERT_TRUE(qvt::WaitFor([&] {
        const QByteArray stat = qvt::ReadAll("/proc/" + QString::fromLatin1(oldPid) + "/stat");
        const int paren = stat.lastIndexOf(')');
        return paren > 0 && stat.mid(paren + 2, 1) == "Z";
    }, 5000));

    QProcess upd;
    Start(upd, { "--apply-update", target, newExe, QString::fromLatin1(oldPid), "8" });
    // Well inside the minute the parent keeps the zombie.
    EXPECT_TRUE(upd.waitForFinished(8000));
    EXPECT_EQ(qvt::ReadAll(target), newBytes);
    EXPECT_TRUE(qvt::WaitFor([&] { return qvt::ReadAll(log) == "started 8\n"; }, 5000));
    EXPECT_EQ(parent.state(), QProcess::Running);
    parent.kill();
    parent.waitForFinished(5000);
}

TEST_F(UpdApply, MissingArgumentsEndAtOnceWithoutStartingAnything)
{
    const QStringList cases[] = {
        { "--apply-update" }, { "--apply-update", target }, { "--apply-update", "", newExe, "0", "8" },
        { "--apply-update", target, box.root() + "/missing", "0", "8" },
        { "--apply-update", target, box.root(), "0", "8" }, // a folder is no program
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess upd;
        Start(upd, args);
        ASSERT_TRUE(upd.waitForFinished(5000));
        EXPECT_EQ(upd.exitCode(), 0);
        EXPECT_TRUE(upd.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(qvt::ReadAll(target), oldBytes);
    EXPECT_FALSE(QFileInfo::exists(target + ".bak"));
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_FALSE(qv::upd::TakeUpdateResult(target).present);
}

} // namespace
