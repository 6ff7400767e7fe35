// Sign-in, sign-up and recovery limits by client address: a guesser is held back where it guesses, and the
// right user signing in from elsewhere is not locked out.
#include <functional>
#include <gtest/gtest.h>

#include "core/sign.h"
#include "core/timeutil.h"
#include "server/actions/accounts.h"
#include "server/http/loginthrottle.h"
#include "server/http/pipeline.h"
#include "support/testserver.h"

namespace {

class Throttle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->exec("UPDATE users SET email = 'boss@example.com' WHERE username = 'boss01'");
    }
    // One request as it arrives from `address`.
    qvs::Reply From(const std::string& address, std::vector<std::string> lines)
    {
        lines.push_back("t=" + qv::ApiTimestamp());
        std::string body = qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
        return qvs::HandleApiRequest(server->server().state(), server->server().actions(), body, address);
    }
    int Login(const std::string& address, const std::string& user, const std::string& password)
    {
        return From(address, { "s=Xkuser.login", "ver=7", "u=" + user, "p=" + password }).ret;
    }
    std::unique_ptr<qvt::TestServer> server;
};

TEST_F(Throttle, WrongTriesLockTheNameOnlyWhereTheyCameFrom)
{
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        EXPECT_EQ(Login("203.0.113.7", "boss01", "guess" + std::to_string(i)), qvs::kRetNeedLogin);
    EXPECT_EQ(Login("203.0.113.7", "boss01", "secret123"), qvs::kRetTooManyTries);
    // Anyone who knows the name could once keep its owner out for good this way.
    EXPECT_EQ(Login("198.51.100.20", "boss01", "secret123"), qvs::kRetOk);
    EXPECT_EQ(Login("2001:db8:1:2::5", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, OneAddressGuessingManyNamesIsHeldBack)
{
    const int limit = qvs::ServerState::kAddressMaxFailures;
    for (int i = 0; i < limit; ++i)
        EXPECT_EQ(Login("2001:db8:aa:1::1", "user" + std::to_string(i), "guess"), qvs::kRetNeedLogin) << i;
    // Another address of the same /64 network is the same holder; a success there wipes nothing.
    EXPECT_EQ(Login("2001:db8:aa:1::99", "boss01", "secret123"), qvs::kRetTooManyTries);
    EXPECT_EQ(Login("2001:db8:aa:2::1", "boss01", "secret123"), qvs::kRetOk);
    EXPECT_EQ(Login("203.0.113.8", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, SignUpsAndRecoveryRequestsAreLimitedPerAddress)
{
    struct Case
    {
        const char* what;
        int perHour;
        std::function<qvs::Reply(const std::string& address, int i)> send;
        int refusedRet;
        const char* refusedMsg;
    } cases[] = {
        { "sign-up", qvs::ServerState::kSignupsPerHour,
            [&](const std::string& a, int i) {
                return From(a,
                    { "u=shop" + std::to_string(i) + a.substr(a.size() - 1), "p=pass1234", "e=", "ch=pc",
                        "s=Xkuser.register" });
            },
            qvs::kRetTooManyTries, qvs::kMsgRegisterTooMany },
        { "recovery", qvs::ServerState::kRecoveriesPerHour,
            [&](const std::string& a, int i) {
                return From(a, { "s=Xkuser.resetPwd", "u=name" + std::to_string(i), "e=x@example.com" });
            },
            qvs::kRetTooManyTries, qvs::kMsgRecoveryTooMany },
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.perHour; ++i)
            EXPECT_NE(c.send("192.0.2.1", i).ret, c.refusedRet) << c.what << " " << i;
        qvs::Reply r = c.send("192.0.2.1", c.perHour);
        EXPECT_EQ(r.ret, c.refusedRet) << c.what;
        EXPECT_EQ(r.msg, c.refusedMsg) << c.what;
        EXPECT_NE(c.send("192.0.2.2", c.perHour + 1).ret, c.refusedRet) << c.what << ": another address";
    }
    EXPECT_EQ(
        server->queryValue("SELECT count(*) FROM ledgers"), std::to_string(1 + qvs::ServerState::kSignupsPerHour + 1));
}

TEST(ThrottleAddress, BehindAProxyTheAddressItSawCountsAndNothingElse)
{
    struct Case
    {
        bool behindProxy;
        const char* forwardedFor;
        const char* counted;
    } cases[] = {
        { false, "203.0.113.7", "127.0.0.1" }, // a client may send the header itself
        { true, "203.0.113.7", "203.0.113.7" },
        { true, "10.9.9.9, 203.0.113.7", "203.0.113.7" }, // what the client claimed comes first
        { true, " 2001:db8::1 ", "2001:db8::1" },
        { true, "", "127.0.0.1" },
    };
    for (const Case& c : cases) {
        qvt::TestServerOptions o;
        o.behindProxy = c.behindProxy;
        qvt::TestServer server(o);
        qvs::HttpRequest req;
        req.peer = "127.0.0.1";
        req.forwardedFor = c.forwardedFor;
        EXPECT_EQ(server.server().clientAddress(req), c.counted) << c.forwardedFor;
    }
}

TEST_F(Throttle, AddressKeys)
{
    struct Case
    {
        const char* in;
        const char* key;
    } cases[] = { { "203.0.113.7", "203.0.113.7" }, { "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64" },
        { "::ffff:203.0.113.7", "203.0.113.7" }, { "", "" }, { "not an address", "not an address" } };
    for (const Case& c : cases)
        EXPECT_EQ(qvs::LoginThrottle::AddressKey(c.in), c.key) << c.in;
}

} // namespace
