// The update and repair dialog: its texts and layout, a busy run that nothing closes, what each failure
// leaves on screen, the repair run from the main window's item, and the result read at the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include "client/test_shell_fixture.h"
#include "client/test_xhttp_server.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "controls/xpbar.h"
#include "net/u_upd.h"
#include "net/u_upd_files.h"
#include "shell/u_main.h"
#include "shell/u_winup.h"
#include "support/updkit.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each row sets the server's version message and offered version, then the mode. The memo shows
// the message trimmed, but falls back to the reinstall text when it trims to nothing or to "0".
// The subtitle quotes the version only outside repair mode: row 1 with 12 gives "v12", while row 3
// with 3 in repair mode gives the repair subtitle.
TEST(WinupDialog, TextsOfBothModes)
{
    // The first two fields feed SverMsg and UpVer; the last three are the expected title, subtitle
    // and memo.
    const struct
    {
        const char* sver;
        int upVer;
        bool repair;
        const char* title;
        const char* sub;
        const char* memo;
    } cases[] = {
        { "修复了打印问题", 12, false, "发现新版本", "最新版本 v12，建议升级以获得更稳定的使用体验", "修复了打印问题" },
        { " 0 ", 0, false, "发现新版本", "建议升级到最新版本，以获得更稳定的使用体验",
            "将重新下载并安装最新版本，用于修复程序异常。" },
        { "  ", 3, true, "软件修复", "重新下载并安装最新版本，修复程序异常",
            "将重新下载并安装最新版本，用于修复程序异常。" },
        { " 新功能 ", 12, true, "软件修复", "重新下载并安装最新版本，修复程序异常", "新功能" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A session per row, so one row's SverMsg and UpVer do not carry into the next.
        shelltest::Session ss;
        ss.sys().SverMsg = U(c.sver);
        ss.sys().UpVer = c.upVer;
        Tf_winup dlg;
        dlg.SetRepairMode(c.repair);
        EXPECT_EQ(dlg.lab_title->text(), U(c.title));
        EXPECT_EQ(dlg.lab_sub->text(), U(c.sub));
        EXPECT_EQ(dlg.memo_msg->toPlainText(), U(c.memo));
        // The tip, the empty percentage and the bar at 0 are the same in both modes before any
        // download.
        EXPECT_EQ(dlg.lab_tip->text(), U("点击「立即升级」将自动下载并安装，完成后软件会自动重新启动"));
        EXPECT_TRUE(dlg.lab_pct->text().isEmpty());
        EXPECT_EQ(dlg.pb_down->value(), 0);
        // Leaving repair mode on the same dialog must bring back the update title.
        dlg.SetRepairMode(false);
        EXPECT_EQ(dlg.lab_title->text(), U("发现新版本"));
    }
}

// Pins the fixed layout: a 570×460 client area under a 48-pixel title. "稍后再说" spans 316 to 426 and
// "立即升级" starts at 436, a 10-pixel gap on one 40-pixel row at y 364. The memo and the bar share x
// 26 and width 518, so they end at 544, 26 from the right edge.
TEST(WinupDialog, FormAsLaidOut)
{
    shelltest::Session ss;
    Tf_winup dlg;
    EXPECT_EQ(dlg.windowTitle(), U("软件升级"));
    EXPECT_EQ(dlg.title()->titleHeight(), 48);
    EXPECT_EQ(dlg.clientArea()->size(), QSize(570, 460));
    EXPECT_EQ(dlg.memo_msg->geometry(), QRect(26, 100, 518, 168));
    EXPECT_TRUE(dlg.memo_msg->isReadOnly());
    EXPECT_EQ(dlg.pb_down->geometry(), QRect(26, 336, 518, 18));
    EXPECT_EQ(dlg.btn_later->geometry(), QRect(316, 364, 110, 40));
    EXPECT_EQ(dlg.btn_up->geometry(), QRect(436, 364, 108, 40));
    EXPECT_EQ(dlg.btn_up->text(), U("立即升级"));
    EXPECT_EQ(dlg.btn_later->text(), U("稍后再说"));
    EXPECT_EQ(dlg.btn_up->color(), QColor("#FF8000"));
    EXPECT_EQ(dlg.lab_title->pos(), QPoint(26, 24));
    EXPECT_TRUE(dlg.lab_title->font().bold());
    EXPECT_EQ(dlg.lab_sub->pos(), QPoint(28, 64));
    EXPECT_EQ(dlg.lab_pct->pos(), QPoint(26, 306));
}

TEST(WinupDialog, ProgressTexts)
{
    shelltest::Session ss;
    Tf_winup dlg;
    // With a known percentage the label joins the percent and the size with three spaces, and the
    // bar follows the percent.
    dlg.DownloadProgress(45, "30 KB");
    EXPECT_EQ(dlg.lab_pct->text(), U("正在下载 45%   30 KB"));
    EXPECT_EQ(dlg.pb_down->value(), 45);
    // -1 means the total is unknown: the label shows only the size, and the bar keeps its 45.
    dlg.DownloadProgress(-1, "120 KB");
    EXPECT_EQ(dlg.lab_pct->text(), U("正在下载 120 KB"));
    EXPECT_EQ(dlg.pb_down->value(), 45) << "an unknown size leaves the bar";
}

// An address of only spaces counts as none: one message, no run, and the button stays usable.
TEST(WinupDialog, NoAddressSaysSoAndStaysIdle)
{
    shelltest::Session ss;
    ss.sys().UpUrl = "  ";
    Tf_winup dlg;
    QTest::mouseClick(dlg.btn_up, Qt::LeftButton);
    EXPECT_EQ(ss.messages, QStringList { U("未获取到升级地址，请联系客服") });
    EXPECT_FALSE(dlg.Busy());
    EXPECT_TRUE(dlg.btn_up->isEnabled());
}

TEST(WinupDialog, AProgramFolderThatCannotBeWrittenIsToldBeforeDownloading)
{
    shelltest::Session ss;
    qvt::UpdSandbox box;
    qvt::ScriptedServer server;
    ss.sys().UpUrl = QString::fromStdString(server.url("/update/q.zip"));
    qv::upd::CurrentSetup().targetExe = "/proc/quorvane"; // nobody creates files there, root neither
    Tf_winup dlg;
    QTest::mouseClick(dlg.btn_up, Qt::LeftButton);
    EXPECT_EQ(ss.messages, QStringList { U("程序所在目录不可写，无法自动升级") });
    // The folder check comes before any request, so the server sees none.
    EXPECT_EQ(server.count(), 0u);
    EXPECT_TRUE(dlg.btn_up->isEnabled());
}

TEST(WinupDialog, BusyRunCannotBeClosedAndAFailedDownloadResetsTheBar)
{
    shelltest::Session ss;
    qvt::UpdSandbox box;
    // A 30 s stall limit leaves room for the request to sit at the closed server until the poll
    // below reopens it.
    qv::upd::CurrentLimits().stallSeconds = 30;
    // Every request gets a 404, and Close() keeps the first one waiting, so the busy state can be
    // observed.
    qvt::ScriptedServer server([](const qvt::RawRequest&) { return qvt::HttpResponse(404, "gone", "text/html"); });
    server.Close();
    ss.sys().UpUrl = QString::fromStdString(server.url("/update/q.zip"));
    Tf_winup dlg;
    dlg.show();
    // Starting the bar at 40 makes the later check for 0 show that a failure resets it rather than
    // leaving it alone.
    dlg.pb_down->setValue(40);

    // Looked at once the request waits at the server, from inside the run's own event loop.
    bool checked = false;
    // mouseClick returns only after the run has ended, so the busy checks must come from this
    // timer; `checked` limits them to one pass.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        // Acts only on the first tick at which exactly one request is held at the server.
        if (server.waiting() != 1 || checked)
            return;
        checked = true;
        EXPECT_TRUE(dlg.Busy());
        EXPECT_FALSE(dlg.btn_up->isEnabled());
        EXPECT_FALSE(dlg.btn_later->isEnabled());
        EXPECT_EQ(dlg.lab_pct->text(), U("正在连接服务器..."));
        // Neither "稍后再说", nor Esc, nor the close button ends a busy run.
        dlg.btn_laterClick();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        dlg.reject();
        EXPECT_TRUE(dlg.isVisible());
        // Reopening lets the held request get its 404, which ends the run.
        server.Open();
    });
    poll.start();
    QTest::mouseClick(dlg.btn_up, Qt::LeftButton);
    EXPECT_TRUE(checked);
    // The failure message carries the HTTP status; the bar and label reset while the dialog stays
    // open.
    EXPECT_EQ(ss.messages, QStringList { U("下载失败：HTTP 404") });
    EXPECT_EQ(dlg.pb_down->value(), 0);
    EXPECT_TRUE(dlg.lab_pct->text().isEmpty());
    EXPECT_FALSE(dlg.Busy());
    EXPECT_TRUE(dlg.btn_up->isEnabled());
    EXPECT_TRUE(dlg.btn_later->isEnabled());
    EXPECT_TRUE(dlg.isVisible());
    // Idle again: "稍后再说" closes.
    QTest::mouseClick(dlg.btn_later, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

// A package served with its signature file: a ZIP holding `program` as "quorvane".
struct Served
{
    qvt::ScriptedServer server;
    QByteArray zip, sig;
    Served(const qvt::UpdSandbox& box, const QString& program, int signedVersion)
    {
        const QString file = box.root() + "/served.zip";
        // Mode 0100755 marks a regular file with rwxr-xr-x, so the unpacked program stays
        // executable.
        qvt::WriteZip(file, { qvt::ZipEntry { "quorvane", qvt::ReadAll(program), 0100755 } });
        qvt::SignPackage(file, signedVersion, box.keys());
        zip = qvt::ReadAll(file);
        sig = qvt::ReadAll(file + ".sig");
        server.setHandler([this](const qvt::RawRequest& req) {
            // The trailing space matches the end of the path before the protocol in the request
            // line, so only the ".sig" path gets the signature; every other request gets the ZIP.
            if (req.requestLine.find(".zip.sig ") != std::string::npos)
                return qvt::HttpResponse(200, sig.toStdString(), "application/json");
            return qvt::HttpResponse(200, zip.toStdString(), "application/zip");
        });
    }
    QString url() const { return QString::fromStdString(server.url("/update/quorvane-8.zip")); }
};

TEST(WinupDialog, RefusedPackageKeepsTheBarAndTheOldProgram)
{
    shelltest::Session ss;
    qvt::UpdSandbox box;
    // Signed as another version than the one offered.
    Served served(box, qvt::ProbeApp(8), 9);
    ss.sys().UpUrl = served.url();
    ss.sys().UpVer = 8;
    Tf_winup dlg;
    QTest::mouseClick(dlg.btn_up, Qt::LeftButton);
    EXPECT_EQ(ss.messages, QStringList { U("升级包校验失败，请联系客服") });
    // The refusal comes after the whole download, so the bar stays at 100 while the label clears
    // and no staged package is left behind.
    EXPECT_EQ(dlg.pb_down->value(), 100);
    EXPECT_TRUE(dlg.lab_pct->text().isEmpty());
    EXPECT_TRUE(dlg.btn_up->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(box.privateFolder() + "/up.pkg"));
}

TEST(WinupDialog, RepairFromTheMainWindowReinstallsAndEnds)
{
    shelltest::Session ss;
    qvt::UpdSandbox box;
    const QString install = box.root() + "/install";
    QDir().mkpath(install);
    const QString target = install + "/quorvane";
    // Version 7 is installed first and then damaged below; the repair must restore its exact
    // bytes.
    ASSERT_TRUE(qvt::CopyExecutable(qvt::ProbeApp(7), target));
    const QString log = box.root() + "/started.log";
    // The probe writes its start line to this file, which the final check reads to see that
    // version 7 was launched.
    qputenv("QV_PROBE_LOG", QFile::encodeName(log));

    // The same version again: a repair.
    Served served(box, qvt::ProbeApp(7), 7);
    // The copy must be owner-writable before the extra bytes can be appended.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qvt::WriteBytes(target, qvt::ReadAll(qvt::ProbeApp(7)) + QByteArray("damaged"));

    QProcess old; // stands in for this program, which the updater waits for
    old.start("/bin/sleep", { "30" });
    ASSERT_TRUE(old.waitForStarted(5000));
    int terminated = 0;
    std::int64_t updater = 0;
    qv::upd::Setup& setup = qv::upd::CurrentSetup();
    setup.targetExe = target;
    setup.waitPid = old.processId();
    setup.terminate = [&] {
        ++terminated;
        old.kill();
        old.waitForFinished(5000);
    };
    // The updater's pid is kept for waitpid below; that call succeeds only for a child of this
    // process.
    setup.launched = [&](std::int64_t pid) { updater = pid; };

    ss.sys().UpUrl = served.url();
    ss.sys().UpVer = 7;
    ss.sys().SverMsg = "0";
    // Routes the main window's item to the real dialog in repair mode.
    qv::shell::Dialogs().openUpdate = [](QWidget* parent, bool repair) { Tf_winup::Execute(parent, repair); };
    Tf_main m;
    QString title;
    // clickItem blocks while the modal dialog runs, so this zero-delay shot runs inside that
    // dialog's loop and clicks its button.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tf_winup*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->lab_title->text();
        QTest::mouseClick(dlg->btn_up, Qt::LeftButton);
    });
    // Returns only after the dialog has finished.
    m.bar_left->clickItem(2); // 软件修复
    EXPECT_EQ(title, U("软件修复"));
    EXPECT_TRUE(ss.messages.isEmpty()) << ss.messages.join('\n').toStdString();
    // The old program is stopped exactly once, and no modal window is left open.
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_GT(updater, 0);
    int status = -1;
    // WNOHANG keeps each check from blocking, so WaitFor can give up; a status of 0 means the
    // updater exited with code 0.
    ASSERT_TRUE(qvt::WaitFor([&] { return ::waitpid(static_cast<pid_t>(updater), &status, WNOHANG) > 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qvt::ReadAll(target), qvt::ReadAll(qvt::ProbeApp(7)));
    EXPECT_TRUE(qvt::WaitFor([&] { return qvt::ReadAll(log) == "started 7\n"; }));
    qunsetenv("QV_PROBE_LOG");

    // The next start records the version.
    EXPECT_EQ(ss.ini().ReadInteger("upd", "ver", 0), 0);
    Tf_winup::TakeUpdateResult(nullptr);
    EXPECT_EQ(ss.ini().ReadInteger("upd", "ver", 0), 7);
}

TEST(WinupDialog, StartUpReadsWhatTheUpdaterLeft)
{
    shelltest::Session ss;
    qvt::UpdSandbox box;
    qv::upd::CurrentSetup().targetExe = box.root() + "/quorvane";
    qvt::WriteBytes(box.root() + "/quorvane", "x");
    // TargetExe is read back after targetExe is set, so the result file goes where
    // TakeUpdateResult looks.
    const std::string target = qv::upd::TargetExe().toStdString();

    Tf_winup::TakeUpdateResult(nullptr); // nothing left: nothing happens
    EXPECT_TRUE(ss.messages.isEmpty());

    // A failure line shows one message and leaves the version at 0, so the same update is offered
    // again.
    ASSERT_TRUE(qv::upd::fs::WriteResult(target, "failed rename: Permission denied"));
    Tf_winup::TakeUpdateResult(nullptr);
    EXPECT_EQ(ss.messages, QStringList { U("自动升级未完成，已保留原版本") });
    EXPECT_EQ(ss.ini().ReadInteger("upd", "ver", 0), 0) << "a failed update is offered again";

    // "ok 9" records version 9 and adds no message, so the count stays 1.
    ASSERT_TRUE(qv::upd::fs::WriteResult(target, "ok 9"));
    Tf_winup::TakeUpdateResult(nullptr);
    EXPECT_EQ(ss.ini().ReadInteger("upd", "ver", 0), 9);
    EXPECT_EQ(ss.messages.size(), 1);
    Tf_winup::TakeUpdateResult(nullptr); // read once
    EXPECT_EQ(ss.messages.size(), 1);
}

} // namespace
