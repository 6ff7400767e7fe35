// An update shipped the operator's way and installed the user's way: a signed package under the real
// server's static folder, the offer set with quorvane-server --offer-update, sign-in, the prompt's
// "立即升级", the installed program replaced and started, the result recorded, no prompt at the next sign-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include "client/test_shell_fixture.h"
#include "controls/myspbutton.h"
#include "net/u_upd.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "shell/u_winup.h"
#include "support/testserver.h"
#include "support/updkit.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

int RunServerTool(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(QString(QV_BINARY_DIR "/server/quorvane-server"), args);
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
}

// Signs in through the login dialog; counts the update prompts the main window opens, and runs `onPrompt`
// inside the first one.
struct SignInRun
{
    int prompts = 0;
    std::function<void(Tf_winup&)> onPrompt;

    void operator()(const QString& user, const QString& pwd)
    {
        qv::shell::Dialogs().openUpdate = [this](QWidget* parent, bool repair) {
            ++prompts;
            Tf_winup dlg(parent);
            dlg.SetRepairMode(repair);
            if (onPrompt)
                QTimer::singleShot(0, &dlg, [this, &dlg] { onPrompt(dlg); });
            dlg.exec();
        };
        Tf_main mainWindow;
        Tf_login dlg;
        dlg.show();
        dlg.s_user->clear();
        dlg.s_pwd->clear();
        QTest::keyClicks(dlg.s_user, user);
        QTest::keyClicks(dlg.s_pwd, pwd);
        QTest::mouseClick(dlg.btn_save, Qt::LeftButton);
        ASSERT_TRUE(qvt::WaitFor([&] { return mainWindow.isVisible(); }));
        QTest::qWait(50); // the prompt is opened right after the first showing
    }
};

TEST(E2EUpdate, OfferedSignedUpdateReplacesTheProgramOnce)
{
    qvt::UpdSandbox box;
    const QString staticDir = box.root() + "/static";
    QDir().mkpath(staticDir + "/update");
    qvt::TestServerOptions opts;
    opts.staticDir = staticDir.toStdString();
    qvt::TestServer server(opts);
    server.createAdmin("zhangsan", "secret123");

    // The operator's part.
    const QString pkg = staticDir + "/update/quorvane-8.zip";
    ASSERT_TRUE(qvt::WriteZip(pkg, { qvt::ZipEntry { "quorvane", qvt::ReadAll(qvt::ProbeApp(8)), 0100755 } }));
    qvt::SignPackage(pkg, 8, box.keys());
    const QString url = QString::fromStdString(server.url()) + "/update/quorvane-8.zip";
    QString out;
    ASSERT_EQ(
        RunServerTool(
            { "--db", QString::fromStdString(server.dbPath()), "--offer-update", "8", url, U("修复了打印问题") }, &out),
        0)
        << out.toStdString();

    // The user's installed program, and a process standing in for it while it runs.
    const QString target = box.root() + "/install/quorvane";
    QDir().mkpath(box.root() + "/install");
    ASSERT_TRUE(qvt::CopyExecutable(qvt::ProbeApp(7), target));
    const QString log = box.root() + "/started.log";
    qputenv("QV_PROBE_LOG", QFile::encodeName(log));
    QProcess old;
    old.start("/bin/sleep", { "30" });
    ASSERT_TRUE(old.waitForStarted(5000));
    std::int64_t updater = 0;
    int terminated = 0;
    qv::upd::Setup& setup = qv::upd::CurrentSetup();
    setup.targetExe = target;
    setup.waitPid = old.processId();
    setup.launched = [&](std::int64_t pid) { updater = pid; };
    setup.terminate = [&] {
        ++terminated;
        old.kill();
        old.waitForFinished(5000);
    };

    shelltest::Session ss;
    ss.sys().ApiUrl = QString::fromStdString(server.url());
    SignInRun signIn;
    QString subtitle, memo, pctAfter;
    signIn.onPrompt = [&](Tf_winup& dlg) {
        subtitle = dlg.lab_sub->text();
        memo = dlg.memo_msg->toPlainText();
        QTest::mouseClick(dlg.btn_up, Qt::LeftButton);
    };
    signIn("zhangsan", "secret123");
    EXPECT_EQ(signIn.prompts, 1);
    EXPECT_EQ(subtitle, U("最新版本 v8，建议升级以获得更稳定的使用体验"));
    EXPECT_EQ(memo, U("修复了打印问题"));
    EXPECT_TRUE(ss.messages.isEmpty()) << ss.messages.join('\n').toStdString();
    EXPECT_EQ(terminated, 1);
    ASSERT_GT(updater, 0);
    int status = -1;
    ASSERT_TRUE(qvt::WaitFor([&] { return ::waitpid(static_cast<pid_t>(updater), &status, WNOHANG) > 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qvt::ReadAll(target), qvt::ReadAll(qvt::ProbeApp(8)));
    EXPECT_EQ(qvt::ReadAll(target + ".bak"), qvt::ReadAll(qvt::ProbeApp(7)));
    EXPECT_TRUE(qvt::WaitFor([&] { return qvt::ReadAll(log) == "started 8\n"; }));
    qunsetenv("QV_PROBE_LOG");

    // The new program's start records the version; from then on the offer prompts no more.
    Tf_winup::TakeUpdateResult(nullptr);
    EXPECT_EQ(ss.ini().ReadInteger("upd", "ver", 0), 8);
    SignInRun again;
    again("zhangsan", "secret123");
    EXPECT_EQ(again.prompts, 0);
    EXPECT_EQ(ss.sys().UpVer, 8);

    // Withdrawn: nothing is offered at all.
    ASSERT_EQ(RunServerTool({ "--db", QString::fromStdString(server.dbPath()), "--withdraw-update" }), 0);
    qvt::ApiClient api(server.url());
    qvt::ApiClient::Result reply;
    ASSERT_FALSE(api.login("zhangsan", "secret123", &reply).empty());
    EXPECT_EQ(qv::JsonStr(reply.data(), "svermsg"), "0");
    EXPECT_EQ(qv::JsonStr(reply.data(), "upurl"), "");
}

TEST(E2EUpdate, PackageScriptSignsWhatTheClientTrusts)
{
    // The operator's script on an already built program, its keys made by the server.
    qvt::UpdSandbox box;
    const QString staticDir = box.root() + "/static";
    QDir().mkpath(staticDir);
    qvt::TestServer server;
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QString(QV_SOURCE_DIR) + "/scripts/make-update-package",
        { "--program", qvt::ProbeApp(8), "--static", staticDir, "--keys", box.root() + "/keys", "--db",
            QString::fromStdString(server.dbPath()), "--url", "http://example.test:8848", "--server",
            QString(QV_BINARY_DIR "/server/quorvane-server"), "8", U("新版本") });
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
    EXPECT_EQ(server.queryValue("SELECT value FROM site_settings WHERE key = 'client_url'"),
        "http://example.test:8848/update/quorvane-8.zip");
    EXPECT_EQ(server.queryValue("SELECT value FROM site_settings WHERE key = 'client_ver'"), "8");

    // The key the script signed with is the one a client build would compile in.
    const QByteArray pubHex = qvt::ReadAll(box.root() + "/keys/update-key.pub").trimmed();
    qv::upd::CurrentSetup().publicKey = QByteArray::fromHex(pubHex);
    const QString pkg = staticDir + "/update/quorvane-8.zip";
    int version = 0;
    QString error, exe;
    ASSERT_TRUE(qv::upd::VerifyPackage(pkg, pkg + ".sig", qv::upd::VerifyMode::Update, 8, version, error))
        << error.toStdString();
    EXPECT_EQ(version, 8);
    ASSERT_TRUE(qv::upd::PreparePackage(pkg, box.root() + "/new", exe, error)) << error.toStdString();
    EXPECT_TRUE(qv::upd::CheckNewProgram(exe, 8, error));

    // A program that reports another version is not shipped.
    script.start(QString(QV_SOURCE_DIR) + "/scripts/make-update-package",
        { "--program", qvt::ProbeApp(7), "--static", staticDir, "--keys", box.root() + "/keys", "--server",
            QString(QV_BINARY_DIR "/server/quorvane-server"), "--no-offer", "9" });
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_NE(script.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(staticDir + "/update/quorvane-9.zip"));
}

} // namespace
