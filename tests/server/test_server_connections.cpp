// Slow, idle and oversized clients: they cost connection slots, never the workers, and the memory of a
// request stays a small multiple of its size.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "server/http/reply.h"
#include "support/rawhttp.h"
#include "support/testserver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qvt::ClosedByPeer;
using qvt::SendAll;

std::string Body(const std::string& answer)
{
    size_t p = answer.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : answer.substr(p + 4);
}

const std::string kPing = "GET /xiazai.png HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(ServerConnections, SlowAndIdleClientsDoNotKeepANewClientWaiting)
{
    qvt::TestServerOptions o;
    o.threads = 4; // far fewer workers than slow connections
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");

    std::vector<int> fds;
    // 100 that send only the start of a head and then a byte now and then, and 100 kept alive, each hundred
    // from an address of its own (one address holds at most 100 connections).
    for (int i = 0; i < 100; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
        fds.push_back(fd);
    }
    // 100 kept alive after one answered request, idle.
    for (int i = 0; i < 100; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.3");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, kPing));
        ASSERT_NE(qvt::ReadHttpAnswer(fd).find("200 OK"), std::string::npos);
        fds.push_back(fd);
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < 100; ++i)
            SendAll(fds[i], "a");
        auto t0 = Clock::now();
        qvt::ApiClient c(server.url());
        EXPECT_FALSE(c.login("boss01", "secret123").empty()) << "round " << round;
        // Generous: the point is an answer while every slow connection is still open, not a timing.
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "round " << round;
    }
    EXPECT_GE(server.server().openConnections(), 200u);
    for (int fd : fds)
        close(fd);
}

TEST(ServerConnections, AHeadThatNeverEndsIsCutAtItsDeadline)
{
    qvt::TestServerOptions o;
    o.headSeconds = 1;
    qvt::TestServer server(o);
    int fd = qvt::ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    // A byte every 100 ms keeps the connection busy, so only a deadline for the whole head can end it.
    bool closed = false;
    auto until = Clock::now() + std::chrono::seconds(15);
    while (!closed && Clock::now() < until) {
        if (!SendAll(fd, "a"))
            closed = true;
        else
            closed = ClosedByPeer(fd, 100);
    }
    EXPECT_TRUE(closed);
    close(fd);
}

TEST(ServerConnections, BeyondTheCapANewConnectionIsRefusedWithAMessage)
{
    qvt::TestServerOptions o;
    o.maxConnections = 20;
    qvt::TestServer server(o);
    std::vector<int> fds;
    for (int i = 0; i < 20; ++i) {
        int fd = qvt::ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    for (int i = 0; i < 500 && server.server().openConnections() < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.server().openConnections(), 20u);
    qvt::ApiClient c(server.url());
    auto r = c.get("/xiazai.png");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.msg(), qvs::kMsgServerBusy);
    close(fds.back());
    fds.pop_back();
    bool served = false;
    for (int i = 0; i < 500 && !served; ++i) {
        served = c.get("/xiazai.png").status == 200;
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(served) << "a freed slot is used again";
    for (int fd : fds)
        close(fd);
}

TEST(ServerConnections, ChunkedBodiesHaveTheSameLimit)
{
    qvt::TestServer server;
    const size_t limit = server.server().config().payloadMaxBytes;
    int fd = qvt::ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd,
        "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
    const std::string chunk(1u << 20, 'a');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    ASSERT_TRUE(SendAll(fd, std::string(size) + "s=Xkuser.login&u=" + chunk.substr(17) + "\r\n"));
    bool sent = true;
    for (size_t total = chunk.size(); sent && total <= limit; total += chunk.size())
        sent = SendAll(fd, std::string(size) + chunk + "\r\n");
    ASSERT_TRUE(sent && SendAll(fd, "0\r\n\r\n"));
    std::string answer = qvt::ReadHttpAnswer(fd);
    qv::Json j;
    ASSERT_TRUE(qv::ParseJson(Body(answer), j)) << answer.substr(0, 300);
    EXPECT_EQ(qv::JsonStr(j, "ret"), "413");
    EXPECT_EQ(qv::JsonStr(j, "msg"), qvs::kMsgTooLarge);
    close(fd);
}

// The server as its own process, so its peak memory can be read.
class ServerProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string exe = std::string(QV_BINARY_DIR) + "/server/quorvane-server";
        ASSERT_TRUE(fs::exists(exe));
        std::string templ = (fs::temp_directory_path() / "qvtest-mem-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        {
            qvt::TestServer probe;
            port = probe.port();
        }
        std::vector<std::string> args { exe, "--db", dir + "/ledger.db", "--listen",
            "127.0.0.1:" + std::to_string(port) };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            up = qvt::ApiClient(url()).get("/x").status != 0;
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(up);
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Peak resident memory of the server process in MB.
    long PeakMb() const
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6)) / 1024;
        return -1;
    }
    std::string dir;
    int port = 0;
    pid_t pid = 0;
};

TEST_F(ServerProcess, UnsignedBodiesOfManyFieldsStayWithinAFewTimesTheirSize)
{
    const long before = PeakMb();
    ASSERT_GT(before, 0);
    std::string tiny;
    tiny.reserve(31u << 20);
    while (tiny.size() < (31u << 20))
        tiny += "a&";
    std::vector<std::thread> senders;
    std::vector<qvt::ApiClient::Result> results(2);
    for (size_t i = 0; i < results.size(); ++i)
        senders.emplace_back([&, i] { results[i] = qvt::ApiClient(url()).postBody(tiny); });
    for (auto& t : senders)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r.msg(), qvs::kMsgTooManyParams) << r.text.substr(0, 200);
    const long after = PeakMb();
    // Two bodies of 31 MB at once: what they take must stay near their own size, not grow by the pair.
    EXPECT_LT(after - before, 2 * 31 * 3) << "peak " << before << " MB -> " << after << " MB";
}

} // namespace
