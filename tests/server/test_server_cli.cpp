// The quorvane-server executable: options, --create-admin, and a clean stop on SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "server/db/db.h"
#include "support/testserver.h"

// Runs the built server executable as a child process and checks it from outside. Short runs go
// through the shell with Run, which quotes each argument, sends both output streams to one file
// and returns the exit code; they cover option errors, --help and --create-admin. The long-running
// case starts the server with posix_spawn, polls its login until it answers, sends SIGTERM, then
// reads the database the stopped server leaves behind. Each test works in its own temporary folder
// made in SetUp and removed in TearDown, and environ is handed to posix_spawn as the child's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ServerExe()
{
    return std::string(QV_BINARY_DIR) + "/server/quorvane-server";
}

class Cli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(ServerExe())) << "build the quorvane-server target first";
        // mkdtemp fills in the six X characters in place, so the template must be a writable
        // buffer; a null result means no folder was made and the test stops there.
        std::string templ = (fs::temp_directory_path() / "qvtest-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the server with `args`, waits for it; gives the exit code, output in `out`.
    int Run(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        // Each argument is wrapped in single quotes so spaces and shell characters reach the
        // server unchanged.
        std::string cmd = "'" + ServerExe() + "'";
        for (const auto& a : args)
            cmd += " '" + a + "'";
        std::string log = dir + "/out.txt";
        // Both streams go to one file that every Run overwrites, so out holds only the latest
        // run's text.
        cmd += " > '" + log + "' 2>&1";
        int st = std::system(cmd.c_str());
        if (out) {
            std::ifstream in(log);
            *out = std::string(std::istreambuf_iterator<char>(in), {});
        }
        // std::system gives a wait status; a run ended by a signal becomes -1, which matches no
        // expected exit code.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string dir;
};

TEST_F(Cli, BadOptionsGiveAMessageAndExitCode2)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        { { "--bogus" }, "unknown option" },
        { { "--listen" }, "needs a value" },
        { { "--listen", "nohostport" }, "HOST:PORT" },
        { { "--listen", "127.0.0.1:99999" }, "bad port" },
        { { "--tls-cert", "a.pem" }, "go together" },
        { { "--create-admin", "onlyname" }, "needs 2 values" },
        { { "--threads", "0" }, "--threads" },
        { { "--public-url", "192.168.1.5:8848" }, "http://" },
        { { "--public-url", "http://a.cn/?x" }, "'?'" },
        { { "--static", "/nonexistent/folder" }, "not a folder" },
        { { "--tls-cert", "/nonexistent/c.pem", "--tls-key", "/nonexistent/k.pem" }, "not found" },
        { { "--db", "DB", "--create-admin", "abc", "secret123" }, "用户名太短啦" },
        { { "--db", "DB", "--create-admin", "abcdef", "123" }, "密码太短啦" },
        { { "--smtp", "smtp://127.0.0.1:25" }, "go together" },
        { { "--smtp", "smtps://u:pw@mail.example.com", "--smtp-from", "a@b.cn" }, "no password in the URL" },
        { { "--smtp", "mail.example.com", "--smtp-from", "a@b.cn" }, "smtp://" },
        { { "--check-db", "--db", "/nonexistent/ledger.db" }, "not found" },
    };
    for (Case& k : cases) {
        // The DB marker becomes a path inside the test folder, so the user name and password
        // checks run against a writable location.
        for (auto& a : k.args)
            if (a == "DB")
                a = dir + "/x.db";
        std::string out;
        EXPECT_EQ(Run(k.args, &out), 2) << k.args[0];
        EXPECT_NE(out.find(k.says), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(Run({ "--help" }, &out), 0);
    EXPECT_NE(out.find("--create-admin"), std::string::npos);
}

TEST_F(Cli, CreateAdminMakesTheFolderAndLeavesAnExistingUserAlone)
{
    std::string db = dir + "/sub/folder/ledger.db";
    std::string out;
    // Neither sub nor folder exists yet, so a 0 exit shows the run made the whole path.
    ASSERT_EQ(Run({ "--db", db, "--create-admin", "admin01", "secret123" }, &out), 0) << out;
    std::string hash;
    {
        qvs::Db d(db);
        qvs::Stmt st = d.prepare("SELECT password_hash, role FROM users WHERE username = 'admin01'");
        ASSERT_TRUE(st.step());
        hash = st.text(0);
        EXPECT_EQ(st.text(1), "1");
    }
    // A second run for the same name still exits 0 but reports that the user exists; the unchanged
    // hash and the single row below show the new password was ignored.
    EXPECT_EQ(Run({ "--db", db, "--create-admin", "admin01", "other-password" }, &out), 0);
    EXPECT_NE(out.find("already exists"), std::string::npos) << out;
    qvs::Db d(db);
    qvs::Stmt st = d.prepare("SELECT password_hash, (SELECT count(*) FROM users) FROM users");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), hash);
    EXPECT_EQ(st.i64(1), 1);
}

TEST_F(Cli, ServesUntilSigtermThenStopsCleanly)
{
    std::string db = dir + "/ledger.db";
    ASSERT_EQ(Run({ "--db", db, "--create-admin", "admin01", "secret123" }), 0);

    // A free port: bind one, note it, let it go.
    int port = 0;
    {
        // The probe server binds a port and frees it when it goes out of scope, leaving the number
        // for the spawned server.
        qvt::TestServer probe;
        port = probe.port();
    }
    std::string listen = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args { ServerExe(), "--db", db, "--listen", listen, "--static", dir };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const std::string outFile = dir + "/serve.txt";
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    // Only descriptor 1 is redirected, so the warning checked later must be printed on standard
    // output; standard error stays with the test.
    posix_spawn_file_actions_addopen(&io, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&io);

    qvt::ApiClient c("http://" + listen);
    std::string token;
    // Up to 500 tries 10 ms apart, about 5 s, for the child to start answering logins.
    for (int i = 0; i < 500 && token.empty(); ++i) {
        token = c.login("admin01", "secret123");
        if (token.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(token.empty()) << "the server did not answer";

    kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, giving the server about 10 s to
    // exit.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        // The blocking wait after SIGKILL reaps the child before the test fails.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the server did not stop on SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    {
        // Without --public-url the operator is told that phones cannot reach the QR codes' address.
        std::ifstream in(outFile);
        const std::string out(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(out.find("QR codes carry http://" + listen + ", which phones cannot reach"), std::string::npos)
            << out;
    }
    // The session written while serving is in the file, and the write-ahead log was folded in on close.
    EXPECT_FALSE(fs::exists(db + "-wal") && fs::file_size(db + "-wal") > 0);
    // Opened only after the server exited; the one login above must have left exactly one session
    // row.
    qvs::Db d(db);
    qvs::Stmt st = d.prepare("SELECT count(*) FROM sessions");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 1);
}

} // namespace
