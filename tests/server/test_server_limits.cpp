// What one client may take of the server: a share of the connections per address, idle keep-alive
// connections making room when the server is full, memory budgets for bodies and replies, and a body framed
// one way only.
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "core/sign.h"
#include "server/http/addressshare.h"
#include "server/http/httplistener.h"
#include "server/http/memorybudget.h"
#include "server/http/reply.h"
#include "support/rawhttp.h"
#include "support/testserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvt::ClosedByPeer;
using qvt::SendAll;

const std::string kPing = "GET /xiazai.png HTTP/1.1\r\nHost: x\r\n\r\n";

// True once `done()` holds, checked every 10 ms for at most 10 s.
template <class Pred> bool WaitFor(Pred done)
{
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

struct Answer
{
    int status = 0;
    qv::Json json;
    std::string msg() const { return qv::JsonStr(json, "msg"); }
};

Answer ParseAnswer(const std::string& text)
{
    Answer a;
    if (text.rfind("HTTP/1.1 ", 0) == 0)
        a.status = std::atoi(text.c_str() + 9);
    size_t body = text.find("\r\n\r\n");
    if (body != std::string::npos)
        qv::ParseJson(text.substr(body + 4), a.json);
    return a;
}

// Sends `request` on `fd` and reads one answer.
Answer Exchange(int fd, const std::string& request)
{
    if (!SendAll(fd, request))
        return {};
    return ParseAnswer(qvt::ReadHttpAnswer(fd, 10000));
}

std::string Post(const std::string& body)
{
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string SignedBody(const std::vector<std::string>& lines)
{
    return qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
}

struct Fds
{
    std::vector<int> fds;
    ~Fds()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

qvt::TestServerOptions WithConfig(std::function<void(qvs::ServerConfig&)> configure)
{
    qvt::TestServerOptions o;
    o.configure = std::move(configure);
    return o;
}

TEST(ServerShares, OneAddressHoldsItsShareAndEveryOtherAddressIsServed)
{
    struct Case
    {
        const char* what;
        bool behindProxy;
        bool sixthRefused;
    };
    const Case cases[] = {
        { "direct: the sixth connection of one address is refused", false, true },
        // Every connection of a proxy comes from its own address: a share would cap the proxy.
        { "behind a proxy: no share per connection", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvt::TestServerOptions o = WithConfig([](qvs::ServerConfig& cfg) { cfg.connectionsPerAddress = 5; });
        o.behindProxy = c.behindProxy;
        qvt::TestServer server(o);
        server.createAdmin("boss01", "secret123");
        Fds held;
        for (int i = 0; i < 5; ++i) {
            int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
            ASSERT_GE(fd, 0);
            held.fds.push_back(fd);
        }
        if (!c.behindProxy) {
            ASSERT_TRUE(WaitFor([&] { return server.server().openConnectionsFrom("127.0.0.2") == 5; }));
            // Counted by the sign-in throttle's address key: the same address seen through IPv6 is the same.
            EXPECT_EQ(server.server().openConnectionsFrom("::ffff:127.0.0.2"), 5u);
        }
        int sixth = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
        ASSERT_GE(sixth, 0);
        held.fds.push_back(sixth);
        const Answer a = Exchange(sixth, kPing);
        if (c.sixthRefused) {
            EXPECT_EQ(a.status, 503);
            EXPECT_EQ(a.msg(), qvs::kMsgAddressBusy);
        } else {
            EXPECT_EQ(a.status, 200);
        }
        // Another address is served, raw and through a sign-in.
        int other = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.3");
        ASSERT_GE(other, 0);
        held.fds.push_back(other);
        EXPECT_EQ(Exchange(other, kPing).status, 200);
        EXPECT_FALSE(qvt::ApiClient(server.url()).login("boss01", "secret123").empty());
        if (!c.sixthRefused)
            continue;
        // A closed connection gives its place back to its address.
        close(held.fds[0]);
        held.fds[0] = -1;
        bool served = false;
        for (int i = 0; i < 500 && !served; ++i) {
            int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
            served = fd >= 0 && Exchange(fd, kPing).status == 200;
            if (fd >= 0)
                close(fd);
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(served);
    }
}

TEST(ServerShares, NearTheCapTheBiggestAddressGivesRoomToASmallerOne)
{
    // A cap of 32, 12 a share; a connection without a request head may go at once when room is needed.
    qvt::TestServerOptions o = WithConfig([](qvs::ServerConfig& cfg) {
        cfg.connectionsPerAddress = 12;
        cfg.freshGraceMs = 0;
        cfg.busyHeadSeconds = 600; // a slow machine must not cut the silent connections under the test's feet
    });
    o.maxConnections = 32;
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");
    // Silent connections: 10 from each of two addresses, then 12 from a third. The server is full (the third
    // is the biggest from its eleventh on, so it takes no room from the others). The third starts once the
    // server holds the first 20: the reading loops accept side by side, and one of the first 20 counted after
    // the third's eleventh would, rightly, push one of the third's out.
    Fds big, mid, small;
    size_t expected = 0;
    for (auto [fds, from, n] : { std::tuple { &mid, "127.0.0.3", 10 }, std::tuple { &small, "127.0.0.4", 10 },
             std::tuple { &big, "127.0.0.2", 12 } }) {
        if (fds == &big) {
            ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == expected; }));
        }
        for (int i = 0; i < n; ++i) {
            int fd = qvt::ConnectLoopbackFrom(server.port(), from);
            ASSERT_GE(fd, 0);
            fds->fds.push_back(fd);
        }
        expected += size_t(n);
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 32; }));

    // Clients of other addresses are served, a sign-in and a ping kept alive: for each, one connection of the
    // biggest address went (the longest waiting one of the reading loop that took the newcomer).
    EXPECT_FALSE(qvt::ApiClient(server.url()).login("boss01", "secret123").empty());
    int other = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.9");
    ASSERT_GE(other, 0);
    Fds kept { { other } };
    EXPECT_EQ(Exchange(other, kPing).status, 200);
    auto closed = [](const Fds& fds) {
        int n = 0;
        for (int fd : fds.fds) {
            pollfd p { fd, POLLIN, 0 };
            char c;
            n += poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return closed(big) == 2; })) << closed(big);
    EXPECT_EQ(closed(mid), 0);
    EXPECT_EQ(closed(small), 0);

    // An address no smaller than every other cannot push the others out: the cap refuses it.
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 31; }));
    int extra = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.3");
    ASSERT_GE(extra, 0);
    kept.fds.push_back(extra);
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 32; }));
    int late = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.4");
    ASSERT_GE(late, 0);
    kept.fds.push_back(late);
    const Answer a = Exchange(late, kPing);
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.msg(), qvs::kMsgServerBusy);
}

TEST(ServerShares, NearTheCapARequestHeadMustComeWithinSeconds)
{
    qvt::TestServerOptions o = WithConfig([](qvs::ServerConfig& cfg) { cfg.busyHeadSeconds = 1; });
    o.maxConnections = 16;
    qvt::TestServer server(o);
    // 15 connections (15/16 of the cap) that send a head a byte at a time, far within the usual 30 s.
    Fds slow;
    for (int i = 0; i < 15; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        slow.fds.push_back(fd);
        ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 15; }));
    // Closed until the server is no longer near its cap.
    bool cut = false;
    for (int round = 0; round < 100 && !cut; ++round) {
        for (int fd : slow.fds)
            SendAll(fd, "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cut = server.server().openConnections() < 15;
    }
    EXPECT_TRUE(cut) << "all still open after 10 s";
}

TEST(ServerShares, NearTheCapIdleKeepAliveConnectionsMakeRoomFirst)
{
    // A cap of 16: from 15 open connections on, a new one closes the longest idle kept-alive connection.
    qvt::TestServerOptions o = WithConfig([](qvs::ServerConfig& cfg) {
        cfg.connectionsPerAddress = 0;
        cfg.busyHeadSeconds = 600;
    });
    o.maxConnections = 16;
    qvt::TestServer server(o);
    Fds busy;
    Fds idle;
    // 4 kept alive after an answer, oldest first, then 11 in the middle of a request head.
    for (int i = 0; i < 4; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        idle.fds.push_back(fd);
        ASSERT_EQ(Exchange(fd, kPing).status, 200);
    }
    for (int i = 0; i < 11; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        busy.fds.push_back(fd);
        ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 15; }));

    // Each newcomer is served and one idle connection goes for it; a newcomer kept alive after its answer is
    // idle itself, the newest. (The order is not asserted: each reading loop keeps its idle connections in
    // order, and the oldest of all is read from the loops while they move.)
    std::vector<int> parked = idle.fds; // every idle keep-alive connection, newcomers added as they come
    std::vector<bool> gone;
    auto goneCount = [&] {
        gone.resize(parked.size(), false);
        size_t count = 0;
        for (size_t i = 0; i < parked.size(); ++i) {
            char c;
            if (!gone[i])
                gone[i] = recv(parked[i], &c, 1, MSG_DONTWAIT) == 0;
            count += gone[i] ? 1 : 0;
        }
        return count;
    };
    Fds newcomers;
    for (size_t n = 0; n < idle.fds.size(); ++n) {
        SCOPED_TRACE("newcomer " + std::to_string(n));
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.3");
        ASSERT_GE(fd, 0);
        newcomers.fds.push_back(fd);
        EXPECT_EQ(Exchange(fd, kPing).status, 200);
        EXPECT_TRUE(WaitFor([&] { return goneCount() >= n + 1; }));
        EXPECT_EQ(goneCount(), n + 1) << "one idle connection for each newcomer";
        parked.push_back(fd);
    }
    // The connections in the middle of a request are never the ones closed.
    for (int fd : busy.fds)
        EXPECT_FALSE(ClosedByPeer(fd, 10));
    // With nothing idle left, the cap refuses.
    for (int& fd : newcomers.fds) {
        close(fd);
        fd = -1;
    }
    for (int& fd : idle.fds) {
        close(fd);
        fd = -1;
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 11; }));
    Fds more;
    for (int i = 0; i < 5; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.4");
        ASSERT_GE(fd, 0);
        more.fds.push_back(fd);
        ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().openConnections() == 16; }));
    int late = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.3");
    ASSERT_GE(late, 0);
    const Answer a = Exchange(late, kPing);
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.msg(), qvs::kMsgServerBusy);
    close(late);
}

TEST(ServerBudget, ABodyBeyondTheBodyBudgetIsRefusedWithAClearMessage)
{
    struct Case
    {
        const char* what;
        bool chunked;
    };
    for (const Case& c : { Case { "announced length", false }, Case { "chunked", true } }) {
        SCOPED_TRACE(c.what);
        qvt::TestServer server(WithConfig([](qvs::ServerConfig& cfg) { cfg.bodyBudgetBytes = 1u << 20; }));
        // A client of an address that has signed in announces 800 KB and sends only part of it: the budget holds
        // what it announced.
        server.createAdmin("boss01", "secret123");
        ASSERT_FALSE(qvt::ApiClient(server.url()).login("boss01", "secret123").empty());
        int first = qvt::ConnectLoopback(server.port());
        ASSERT_GE(first, 0);
        ASSERT_TRUE(SendAll(first, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 800000\r\n\r\nabc"));
        ASSERT_TRUE(WaitFor([&] { return server.server().bodyBytesHeld() >= 800000; }));

        int second = qvt::ConnectLoopback(server.port());
        ASSERT_GE(second, 0);
        Answer a;
        if (c.chunked) {
            // Counted as it comes: past the budget it is read and dropped, and the answer says why.
            std::string request = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
            const std::string chunk(100000, 'a');
            for (int i = 0; i < 5; ++i)
                request += "186a0\r\n" + chunk + "\r\n";
            a = Exchange(second, request + "0\r\n\r\n");
        } else {
            a = Exchange(second, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500000\r\n\r\n");
            EXPECT_TRUE(ClosedByPeer(second, 5000)) << "the body is not read";
        }
        EXPECT_EQ(a.status, 503);
        EXPECT_EQ(a.msg(), qvs::kMsgMemoryBusy);
        close(second);

        // The first client gone, its bytes are given back and the same body goes through.
        close(first);
        ASSERT_TRUE(WaitFor([&] { return server.server().bodyBytesHeld() == 0; }));
        int third = qvt::ConnectLoopback(server.port());
        ASSERT_GE(third, 0);
        const Answer b = Exchange(third, Post("s=" + std::string(500000, 'x')));
        EXPECT_EQ(b.status, 200);
        EXPECT_EQ(b.msg(), qvs::kMsgUnknownAction);
        close(third);
    }
}

TEST(ServerBudget, BodiesOfAddressesNotSignedInShareAPartOfTheBudgetAndMustKeepComing)
{
    // 4 MB for bodies, of which those of addresses without a signed-in request share 2 MB.
    qvt::TestServer server(WithConfig([](qvs::ServerConfig& cfg) {
        cfg.bodyBudgetBytes = 4u << 20;
        cfg.bodyGraceSeconds = 2;
    }));
    server.createAdmin("boss01", "secret123");
    const std::string token = qvt::ApiClient(server.url()).login("boss01", "secret123"); // from 127.0.0.1
    ASSERT_FALSE(token.empty());
    auto head = [](size_t length) {
        return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    auto signedPost = [&](size_t size) {
        return Post(SignedBody({ "s=Xgoods.page", "page=1", "token=" + token, "pad=" + std::string(size, 'x') }));
    };

    // Eight strangers announce 1 MB each and send a byte now and then: they hold what they sent, not 4 MB.
    Fds dribblers;
    for (int i = 0; i < 8; ++i) {
        int fd = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.7");
        ASSERT_GE(fd, 0);
        dribblers.fds.push_back(fd);
        ASSERT_TRUE(SendAll(fd, head(1u << 20) + "s=x"));
    }
    // The signed-in client's 300 KB save goes through beside them.
    {
        int fd = qvt::ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        const Answer a = Exchange(fd, signedPost(300000));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(qv::JsonStr(a.json, "ret"), "200") << a.msg();
        close(fd);
    }
    // A body that stops coming is cut once its first seconds are over (a byte now and then does not help).
    for (int round = 0; round < 100 && !ClosedByPeer(dribblers.fds[0], 100); ++round)
        SendAll(dribblers.fds[0], "a");
    EXPECT_TRUE(ClosedByPeer(dribblers.fds[0], 100)) << "still open after 10 s";
    for (int& fd : dribblers.fds) {
        close(fd);
        fd = -1;
    }
    ASSERT_TRUE(WaitFor([&] { return server.server().bodyBytesHeld() == 0; }));

    // A stranger sends 1.5 MB of a 2 MB body and waits; a second stranger's 1 MB body does not fit in what the
    // strangers share, and is read, dropped and answered; the signed-in client's 2 MB still fit.
    int first = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.7");
    ASSERT_GE(first, 0);
    Fds held { { first } };
    ASSERT_TRUE(SendAll(first, head(2u << 20) + std::string(1500000, 'x')));
    ASSERT_TRUE(WaitFor([&] { return server.server().bodyBytesHeld() >= 1500000; }));
    int second = qvt::ConnectLoopbackFrom(server.port(), "127.0.0.8");
    ASSERT_GE(second, 0);
    held.fds.push_back(second);
    const Answer refused = Exchange(second, head(1u << 20) + std::string(1u << 20, 'x'));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.msg(), qvs::kMsgMemoryBusy);
    int own = qvt::ConnectLoopback(server.port());
    ASSERT_GE(own, 0);
    held.fds.push_back(own);
    const Answer served = Exchange(own, signedPost(2u << 20));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(qv::JsonStr(served.json, "ret"), "200") << served.msg();
}

TEST(ServerBudget, RepliesNobodyReadsHoldTheBudgetAndLargeOnesWaitOrAreRefused)
{
    const std::string big(8u << 20, 'x');
    qvt::TestServerOptions o = WithConfig([](qvs::ServerConfig& cfg) { cfg.workBudgetBytes = 12u << 20; });
    o.addActions = [&big](qvs::ActionTable& t) {
        t.add("Test.big", [&big](qvs::RequestContext&) { return qvs::Ok(qv::Json { { "text", big } }); });
        t.add("Test.small", [](qvs::RequestContext&) { return qvs::Ok(); });
    };
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");
    const std::string token = qvt::ApiClient(server.url()).login("boss01", "secret123");
    ASSERT_FALSE(token.empty());
    auto request = [&token](const char* action) {
        return Post(SignedBody({ std::string("s=") + action, "token=" + token, "t=1", "r=1" }));
    };

    // A client that asks for 8 MB and reads almost nothing: a small window keeps the reply in the server.
    int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(SendAll(stalled, request("Test.big")));
    ASSERT_TRUE(WaitFor([&] { return server.server().workBytesHeld() >= big.size(); }));

    // A second large reply does not fit beside it; small ones still go out.
    qvt::ApiClient c(server.url());
    EXPECT_EQ(c.call("Test.big", {}, token).msg(), qvs::kMsgMemoryBusy);
    EXPECT_EQ(c.call("Test.small", {}, token).ret(), "200");

    // Once the stalled client is gone its reply's bytes come back, and the large reply goes out.
    close(stalled);
    ASSERT_TRUE(WaitFor([&] { return server.server().workBytesHeld() == 0; }));
    auto r = c.call("Test.big", {}, token);
    EXPECT_EQ(r.ret(), "200");
    EXPECT_EQ(qv::JsonStr(r.data(), "text").size(), big.size());
}

TEST(ServerBudget, TakesWaitForRoomOnlyWhileFewWait)
{
    qvs::MemoryBudget budget(100);
    EXPECT_TRUE(budget.tryTake(60));
    EXPECT_FALSE(budget.tryTake(50));
    EXPECT_FALSE(budget.take(101, 1000, 4)) << "more than the whole budget never waits";
    std::thread giver([&] {
        // Gives back once the taker below is waiting (held stays 60 until then).
        while (budget.held() != 60)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        budget.give(60);
    });
    EXPECT_TRUE(budget.take(50, 10000, 4));
    giver.join();
    EXPECT_EQ(budget.held(), 50u);
    EXPECT_FALSE(budget.take(60, 10000, 0)) << "no room for another waiter: refused at once";
    budget.force(80);
    EXPECT_EQ(budget.held(), 130u);
    budget.give(130);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(ServerFraming, ABodyFramedTwoWaysIsRefusedAndNothingAfterItRuns)
{
    struct Case
    {
        const char* what;
        std::string head;
        bool refused;
    };
    // The bytes after the head: a chunked body that ends at once, then a second request.
    const std::string rest = "0\r\n\r\nGET /xiazai.png HTTP/1.1\r\nHost: x\r\n\r\n";
    const Case cases[] = {
        { "length, then transfer encoding", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", true },
        { "transfer encoding, then length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", true },
        { "two different lengths", "Content-Length: 5\r\nContent-Length: 44\r\n", true },
        // Lines HTTP/1.1 forbids, which a proxy in front may read as a length of 5.
        { "a blank before the colon", "Content-Length : 5\r\n", true },
        { "a tab before the colon", "Content-Length\t: 5\r\n", true },
        { "a folded length", "Content-Length:\r\n 5\r\n", true },
        { "a length folded after its first digit", "Content-Length: 5\r\n\t0\r\n", true },
        { "a folded line of another header", "X-Note: a\r\n b\r\nContent-Length: 5\r\n", true },
        { "a folded first line", " Content-Length: 5\r\n", true },
        { "chunked alone", "Transfer-Encoding: chunked\r\n", false },
        { "blanks and tabs around values, an empty value",
            "X-Empty:\r\nX-Tabbed:\t \tv \r\nX-Spaced:    w\r\nTransfer-Encoding: chunked\r\n", false },
    };
    qvt::TestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = qvt::ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\n" + c.head + "\r\n" + rest));
        const std::string text = qvt::ReadHttpAnswer(fd, 10000);
        const Answer first = ParseAnswer(text);
        if (c.refused) {
            EXPECT_EQ(first.status, 400);
            EXPECT_EQ(first.msg(), qvs::kMsgBadFraming);
            // Closed, and the request hidden behind the body never answered.
            std::string after;
            char buf[4096];
            for (;;) {
                pollfd p { fd, POLLIN, 0 };
                if (poll(&p, 1, 5000) <= 0)
                    break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                after.append(buf, static_cast<size_t>(n));
            }
            EXPECT_EQ(after.find("HTTP/1.1"), std::string::npos) << after.substr(0, 200);
            EXPECT_TRUE(ClosedByPeer(fd, 100));
        } else {
            // The empty body is an API request of its own; the second request is served next (its answer may
            // have come with the first).
            EXPECT_EQ(first.status, 200);
            EXPECT_NE(text.find(qvs::kMsgEmptyBody), std::string::npos);
            std::string both = text;
            for (int i = 0; i < 100 && both.find("HTTP/1.1 200", 12) == std::string::npos; ++i)
                both += qvt::ReadHttpAnswer(fd, 100);
            EXPECT_NE(both.find("HTTP/1.1 200", 12), std::string::npos);
        }
        close(fd);
    }
}

} // namespace
