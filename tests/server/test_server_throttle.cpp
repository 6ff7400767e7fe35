// Sign-in, sign-up and recovery limits by client address: a guesser is held back where it guesses, and the
// right user signing in from elsewhere is not locked out.
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "core/sign.h"
#include "core/timeutil.h"
#include "server/actions/accounts.h"
#include "server/actions/wxlogin.h"
#include "server/db/passwords.h"
#include "server/http/loginthrottle.h"
#include "server/http/passwordturns.h"
#include "server/http/pipeline.h"
#include "server/http/signinrate.h"
#include "support/testdirs.h"
#include "support/testserver.h"

namespace {

// Sets the waiting budget of the server's password turns for a test, and restores it.
struct TurnBudget
{
    // Sets the budget on the process-wide PasswordTurns, so it reaches every server in the process
    // until the destructor runs. The destructor always writes -1, not the value that was there
    // before.
    explicit TurnBudget(std::int64_t ms) { qvs::PasswordTurns::Global().setWaitBudgetMs(ms); }
    ~TurnBudget() { qvs::PasswordTurns::Global().setWaitBudgetMs(-1); }
};

class Throttle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh server for each test, so failure counts, rate windows and sessions from one test
        // never reach the next. The e-mail set below is the one the recovery case of the
        // password-busy test sends for boss01.
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->exec("UPDATE users SET email = 'boss@example.com' WHERE username = 'boss01'");
    }
    // One request as it arrives from `address`.
    qvs::Reply From(const std::string& address, std::vector<std::string> lines)
    {
        // The timestamp is added before signing, so the signature covers it along with every other
        // line. The address goes straight to the handler and stands for the peer the request came
        // from.
        lines.push_back("t=" + qv::ApiTimestamp());
        std::string body = qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
        return qvs::HandleApiRequest(server->server().state(), server->server().actions(), body, address);
    }
    int Login(const std::string& address, const std::string& user, const std::string& password)
    {
        // Keeps only the return code; tests that need the message or the token call From directly.
        return From(address, { "s=Xkuser.login", "ver=7", "u=" + user, "p=" + password }).ret;
    }
    std::unique_ptr<qvt::TestServer> server;
};

TEST_F(Throttle, WrongTriesLockTheNameOnlyWhereTheyCameFrom)
{
    // Each wrong password for one name from one address gets kRetNeedLogin, the ordinary answer.
    // After kMaxFailures of them, the next try there is refused even with the right password.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        EXPECT_EQ(Login("203.0.113.7", "boss01", "guess" + std::to_string(i)), qvs::kRetNeedLogin);
    EXPECT_EQ(Login("203.0.113.7", "boss01", "secret123"), qvs::kRetTooManyTries);
    // Anyone who knows the name could once keep its owner out for good this way.
    EXPECT_EQ(Login("198.51.100.20", "boss01", "secret123"), qvs::kRetOk);
    // IPv4 and IPv6 sign-ins from elsewhere both get in, so the lock is keyed on the name and the
    // address together, not on the name alone.
    EXPECT_EQ(Login("2001:db8:1:2::5", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, OneAddressGuessingManyNamesIsHeldBack)
{
    // Each try uses a new name, so no per-name count reaches its limit; only the per-address count
    // can explain the refusal that follows.
    const int limit = qvs::ServerState::kAddressMaxFailures;
    for (int i = 0; i < limit; ++i)
        EXPECT_EQ(Login("2001:db8:aa:1::1", "user" + std::to_string(i), "guess"), qvs::kRetNeedLogin) << i;
    // Another address of the same /64 network is the same holder; a success there wipes nothing.
    EXPECT_EQ(Login("2001:db8:aa:1::99", "boss01", "secret123"), qvs::kRetTooManyTries);
    // This address differs within the first 64 bits, so it is keyed apart and the right password
    // gets in. IPv4 is keyed by the whole address.
    EXPECT_EQ(Login("2001:db8:aa:2::1", "boss01", "secret123"), qvs::kRetOk);
    EXPECT_EQ(Login("203.0.113.8", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, SignUpsAndRecoveryRequestsAreLimitedPerAddress)
{
    // Each case sends perHour requests that must not be refused, one more from the same address
    // that must be, and one from a second address that must not.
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
                // The address's last character is added to the name, so the same index sent from
                // two addresses still gives two different names.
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
        // The index perHour + 1 keeps this name apart from every earlier one, so a refusal here
        // could only come from the per-address limit.
        EXPECT_NE(c.send("192.0.2.2", c.perHour + 1).ret, c.refusedRet) << c.what << ": another address";
    }
    // Ledgers expected: one for the admin made in SetUp, perHour accepted sign-ups from the first
    // address and one from the second. With kSignupsPerHour at 3 that is 5, and the refused
    // attempt must have left none.
    EXPECT_EQ(
        server->queryValue("SELECT count(*) FROM ledgers"), std::to_string(1 + qvs::ServerState::kSignupsPerHour + 1));
}

// The address that counts comes from the forwarded header only when the server sits behind a
// proxy. It is then the header's last entry, trimmed of spaces. An empty header falls back to the
// peer.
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
        // One server per case, because behindProxy is fixed when the server is built.
        qvt::TestServerOptions o;
        o.behindProxy = c.behindProxy;
        qvt::TestServer server(o);
        qvs::HttpRequest req;
        // The peer stands for the proxy's own connection; whenever it is what comes back, the
        // header was ignored.
        req.peer = "127.0.0.1";
        req.forwardedFor = c.forwardedFor;
        EXPECT_EQ(server.server().clientAddress(req), c.counted) << c.forwardedFor;
    }
}

// AddressKey folds an address into the key that failures count under. IPv4 stays as it is, IPv6 is
// cut to its /64 network, and an IPv4-mapped IPv6 address becomes its IPv4 form. Empty or
// unparsable text comes back unchanged.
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

TEST_F(Throttle, EveryPasswordActionIsRefusedClearlyWhenThePasswordWorkIsFull)
{
    // The member-edit case needs this member's id. The member is made before the snapshot, so it
    // is part of what must stay unchanged.
    server->createMember("boss01", "clerk01", "secret456", { "xs:view" });
    const std::string clerkId = server->queryValue("SELECT id FROM users WHERE username = 'clerk01'");
    // Signed in before the turns are taken, so this session is counted in the snapshot and its
    // token authorises the cases that change accounts.
    const qvs::Reply login = From("192.0.2.30", { "s=Xkuser.login", "ver=7", "u=boss01", "p=secret123" });
    ASSERT_EQ(login.ret, qvs::kRetOk);
    const std::string token = "token=" + qv::JsonStr(login.data, "token");
    // A pending QR sign-in whose id the confirm page gets below, so that page's password check is
    // tried too.
    const std::string xid = server->server().state().qrLogins.create("192.0.2.31");
    // The user count, the session count and every password hash in one string. It is compared
    // after the refusals to show that no row was added and no hash changed.
    const std::string before
        = server->queryValue("SELECT (SELECT count(*) FROM users) || '/' || (SELECT count(*) FROM sessions) || '/' || "
                             "(SELECT group_concat(password_hash) FROM users)");

    // Every turn taken, as by requests hashing, and none may wait.
    std::vector<std::unique_ptr<qvs::PasswordTicket>> held;
    // Each ticket holds one turn for as long as it lives. Taking as many as PasswordWorkRunning
    // reports leaves none free, and the ASSERT checks that each ticket really got its turn.
    for (unsigned i = 0; i < qvs::PasswordWorkRunning(); ++i) {
        held.push_back(std::make_unique<qvs::PasswordTicket>());
        ASSERT_TRUE(*held.back());
    }
    // Held through a pointer so it can be reset before the test ends, letting the last sign-in
    // wait as usual.
    auto budget = std::make_unique<TurnBudget>(0);

    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {
        { "sign-in", { "s=Xkuser.login", "ver=7", "u=boss01", "p=secret123" } },
        { "sign-up", { "s=Xkuser.register", "u=newshop01", "p=pass1234", "e=", "ch=pc" } },
        { "recovery", { "s=Xkuser.resetPwd", "u=boss01", "e=boss@example.com" } },
        { "password change", { "s=Xkuser.changePwd", "old_pwd=secret123", "new_pwd=secret999", token } },
        { "e-mail change", { "s=Xkuser.setEmail", "e=new@example.com", "old_pwd=secret123", token } },
        { "new member", { "s=Xkuser.addUser", "u=clerk02", "p=secret789", "n=", "ps=", token } },
        { "member's new password", { "s=Xkuser.editUser", "uid=" + clerkId, "p=secret000", "n=", "ps=", token } },
    };
    for (const Case& c : cases) {
        const qvs::Reply r = From("192.0.2.32", c.lines);
        // Every password action gets the same answer, a server error with the busy message, so a
        // busy server never looks like a wrong password.
        EXPECT_EQ(r.ret, qvs::kRetServerError) << c.what;
        EXPECT_EQ(r.msg, qvs::kMsgPasswordBusy) << c.what;
    }
    const qvs::PageReply page = qvs::WxConfirmPage(server->server().state(),
        { "POST", qvs::kWxConfirmPath, "xid=" + xid + "&u=boss01&p=secret123", false, "192.0.2.33" });
    // The web page's form of the same refusal is HTTP 503 with the busy message in its body.
    EXPECT_EQ(page.status, 503);
    EXPECT_NE(page.body.find(qvs::kMsgPasswordBusy), std::string::npos);

    // Nothing was half done, and a request that checks no password goes on as ever.
    EXPECT_EQ(server->queryValue("SELECT (SELECT count(*) FROM users) || '/' || (SELECT count(*) FROM sessions) || "
                                 "'/' || (SELECT group_concat(password_hash) FROM users)"),
        before);
    // listUsers checks no password, so it takes no turn and the held tickets do not stop it.
    EXPECT_EQ(From("192.0.2.32", { "s=Xkuser.listUsers", token }).ret, qvs::kRetOk);
    // A refusal counts against the address, not against the name.
    held.clear();
    budget.reset();
    EXPECT_EQ(Login("192.0.2.32", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, RefusalsForWantOfATurnCountAgainstTheAddress)
{
    // As in the test above, every turn is held and waiting is off, so every sign-in below is
    // refused before any password is checked.
    std::vector<std::unique_ptr<qvs::PasswordTicket>> held;
    for (unsigned i = 0; i < qvs::PasswordWorkRunning(); ++i)
        held.push_back(std::make_unique<qvs::PasswordTicket>());
    auto budget = std::make_unique<TurnBudget>(0);
    // A flood of guesses that gets no turn at all still reaches its lock.
    for (int i = 0; i < qvs::ServerState::kAddressMaxFailures; ++i) {
        const qvs::Reply r
            = From("198.51.100.77", { "s=Xkuser.login", "ver=7", "u=nouser" + std::to_string(i), "p=guess1" });
        // The names are new each time, so only the address's count can build up.
        EXPECT_EQ(r.ret, qvs::kRetServerError) << i;
        EXPECT_EQ(r.msg, qvs::kMsgPasswordBusy) << i;
    }
    held.clear();
    budget.reset();
    // With turns free again, the right password from the flooding address is still refused, while
    // a neighbouring address gets in. So refusals for lack of a turn were counted as failures of
    // the address.
    EXPECT_EQ(Login("198.51.100.77", "boss01", "secret123"), qvs::kRetTooManyTries);
    EXPECT_EQ(Login("198.51.100.78", "boss01", "secret123"), qvs::kRetOk);
}

TEST_F(Throttle, OneClerksMistakesDoNotLockTheShopOut)
{
    // A shop of 25 behind one address, each clerk signed in there before.
    const std::string shop = "203.0.113.50";
    std::vector<std::string> clerks;
    // Each clerk signs in once at the shop's address first. That success is what later lets the
    // clerk past the address lock.
    for (int i = 0; i < 25; ++i) {
        clerks.push_back("clerk" + std::to_string(100 + i));
        server->createMember("boss01", clerks.back(), "secret456", { "xs:view" });
        ASSERT_EQ(Login(shop, clerks.back(), "secret456"), qvs::kRetOk);
    }
    // The next morning 20 of them mistype once: as many failures as hold an address back.
    for (int i = 0; i < qvs::ServerState::kAddressMaxFailures; ++i)
        EXPECT_EQ(Login(shop, clerks[static_cast<size_t>(i)], "mistyped"), qvs::kRetNeedLogin) << i;
    // Every clerk still gets in after the address count is full, the five who made no mistake
    // included.
    for (const std::string& clerk : clerks)
        EXPECT_EQ(Login(shop, clerk, "secret456"), qvs::kRetOk) << clerk;
    // A name that never signed in there is held back, and so is one signed in elsewhere only.
    EXPECT_EQ(Login(shop, "boss01", "secret123"), qvs::kRetTooManyTries);
    EXPECT_EQ(Login("203.0.113.51", "boss01", "secret123"), qvs::kRetOk);
    // A success at another address does not make the name known at the shop's address, so the
    // refusal stands.
    EXPECT_EQ(Login(shop, "boss01", "secret123"), qvs::kRetTooManyTries);
    // A clerk's own failures still lock that clerk.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        EXPECT_EQ(Login(shop, clerks[0], "guess" + std::to_string(i)), qvs::kRetNeedLogin) << i;
    // kMaxFailures failures of clerks[0] lock only that name at the shop; clerks[1] is untouched.
    EXPECT_EQ(Login(shop, clerks[0], "secret456"), qvs::kRetTooManyTries);
    EXPECT_EQ(Login(shop, clerks[1], "secret456"), qvs::kRetOk);

    // Spraying names from one address is stopped as before: after 20 failures every name is refused.
    int answered = 0;
    // 100 new names from a fresh address. The first kAddressMaxFailures get kRetNeedLogin and the
    // rest are refused, so answered equals that limit.
    for (int i = 0; i < 100; ++i)
        if (Login("203.0.113.60", "nouser" + std::to_string(i), "guess1") == qvs::kRetNeedLogin)
            ++answered;
    EXPECT_EQ(answered, qvs::ServerState::kAddressMaxFailures);
}

TEST_F(Throttle, StaffSigningInTogetherAreLetIn)
{
    const int staff = 50;
    std::vector<std::string> names;
    for (int i = 0; i < staff; ++i) {
        names.push_back("staff" + std::to_string(100 + i));
        server->createMember("boss01", names.back(), "secret456", { "xs:view" });
    }
    struct Case
    {
        const char* what;
        std::function<std::string(int)> address;
    } cases[] = {
        { "one address", [](int) { return std::string("192.0.2.80"); } },
        { "fifty addresses", [](int i) { return "198.18.0." + std::to_string(i + 1); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One slot per thread, written only by that thread and read only after the joins.
        std::vector<int> rets(staff);
        std::vector<std::thread> threads;
        // A start barrier: each thread counts itself in and spins until all the staff threads
        // exist, so the sign-ins arrive together rather than one by one.
        std::atomic<int> ready { 0 };
        for (int i = 0; i < staff; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < staff)
                    std::this_thread::yield();
                rets[static_cast<size_t>(i)] = Login(c.address(i), names[static_cast<size_t>(i)], "secret456");
            });
        for (auto& t : threads)
            t.join();
        // All fifty must succeed in both cases, so correct sign-ins arriving at once may not be
        // turned away by the address count, the sign-in rate or the password turns.
        EXPECT_EQ(std::count(rets.begin(), rets.end(), qvs::kRetOk), staff);
    }
}

TEST_F(Throttle, SuccessfulSignInsAreBoundedPerAddressAndPerAccount)
{
    for (const char* name : { "shop0001", "shop0002", "shop0003" })
        server->createAdmin(name, "secret123");
    // kPerMinute bounds successful sign-ins per account and per address key within one minute.
    const int limit = qvs::SignInRate::kPerMinute;
    struct Case
    {
        const char* what;
        std::function<std::string(int)> address; // of the i-th sign-in
        std::function<std::string(int)> user;
        // The refused pair makes the sign-in just over a limit. The free pair makes one that the
        // reached limit does not concern.
        std::string refusedAddress, refusedUser; // the next one: over the limit
        std::string freeAddress, freeUser; // not concerned
    } cases[] = {
        { "one account from many addresses", [](int i) { return "198.51.100." + std::to_string(i + 1); },
            [](int) { return std::string("boss01"); }, "198.51.100.200", "boss01", "198.51.100.200", "shop0001" },
        { "one IPv6 network, many accounts", [](int i) { return "2001:db8:5:1::" + std::to_string(i + 1); },
            [](int i) { return std::string(i % 2 ? "shop0002" : "shop0003"); }, "2001:db8:5:1:ffff::1", "shop0001",
            "2001:db8:5:2::1", "shop0001" },
    };
    // In the first case the free sign-in reuses the refused address with another account, so only
    // the account's count was full. In the second, the refused account is fresh but shares the
    // /64, and the free sign-in leaves that network, so only the network's count was full.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < limit; ++i)
            ASSERT_EQ(Login(c.address(i), c.user(i), "secret123"), qvs::kRetOk) << i;
        const qvs::Reply refused
            = From(c.refusedAddress, { "s=Xkuser.login", "ver=7", "u=" + c.refusedUser, "p=secret123" });
        EXPECT_EQ(refused.ret, qvs::kRetTooManyTries);
        // This message marks the rate limit. The code alone is the same kRetTooManyTries that the
        // failure locks give.
        EXPECT_EQ(refused.msg, qvs::kMsgSignInTooOften);
        EXPECT_EQ(Login(c.freeAddress, c.freeUser, "secret123"), qvs::kRetOk);
    }
    // Each case adds limit sessions plus the free one, and refused sign-ins open none, so 2 *
    // limit + 2.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions"), std::to_string(2 * limit + 2));
}

// reserve takes a place for an address and an account at a time in milliseconds. succeeded turns
// the place into a counted sign-in, failed gives it back, and a place never resolved goes on
// counting.
TEST(SignInRate, CountsSuccessesAndTriesInProgressForAMinute)
{
    const int limit = qvs::SignInRate::kPerMinute;
    const std::int64_t t0 = 1'000'000;
    struct Case
    {
        const char* what;
        int succeeded; // sign-ins at t0
        int failed; // tries at t0 that did not get in
        int inProgress; // places still held
        std::int64_t askAt;
        bool allowed;
    } cases[] = {
        { "below the limit", limit - 1, 0, 0, t0, true },
        { "at the limit", limit, 0, 0, t0 + 59'999, false },
        { "a minute later", limit, 0, 0, t0 + 60'000, true },
        { "failures do not count", limit - 1, 50, 0, t0, true },
        { "tries in progress count", limit - 5, 0, 5, t0, false },
    };
    for (const Case& c : cases) {
        qvs::SignInRate rate;
        for (int i = 0; i < c.succeeded + c.failed + c.inProgress; ++i) {
            // Every reserve here must succeed: places given back by failed leave room, and in each
            // case successes plus places in progress stay at or below the limit.
            ASSERT_TRUE(rate.reserve("192.0.2.1", 7, t0)) << c.what << " " << i;
            if (i < c.succeeded)
                rate.succeeded("192.0.2.1", 7, t0);
            else if (i < c.succeeded + c.failed)
                rate.failed("192.0.2.1", 7);
        }
        // At 59,999 ms after t0 the minute has not ended; at 60,000 the sign-ins made at t0 no
        // longer count. With limit - 5 successes and 5 places held, the address is at the limit
        // and full.
        EXPECT_EQ(rate.addressFull("192.0.2.1", c.askAt), !c.allowed) << c.what;
        // Another account at the same address, and the same account at another address, are
        // refused exactly when the limit is full. A pair sharing neither always gets in.
        EXPECT_EQ(rate.reserve("192.0.2.1", 8, c.askAt), c.allowed) << c.what << ": the same address";
        EXPECT_EQ(rate.reserve("192.0.2.2", 7, c.askAt), c.allowed) << c.what << ": the same account";
        EXPECT_TRUE(rate.reserve("192.0.2.2", 8, c.askAt)) << c.what << ": neither";
    }
}

} // namespace

namespace {

// Four requests wait for one hashing thread; `order` gets their names in the order their turns come.
struct TurnRun
{
    // One turn at a time, so every ask waits behind the turn the test holds, and the queue alone
    // decides who goes next.
    qvs::PasswordTurns turns { 1 };
    std::vector<std::string> order;
    std::mutex m;
    std::vector<std::thread> threads;
    std::vector<qvs::PasswordTurn> asked;
    void ask(const std::string& name, qvs::PasswordTurn turn)
    {
        // When waiting() rises above this count, the new thread has joined the queue. Waiting for
        // that before returning makes queue order match call order, which the expected orders
        // depend on.
        const size_t before = turns.waiting();
        threads.emplace_back([this, name, turn] {
            // Blocks until a turn is given or the wait budget runs out. Only a thread that got its
            // turn logs its bare name and then passes the turn on.
            if (turns.acquire(turn)) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    order.push_back(name);
                }
                // The next waiter is served only once this release runs, so order grows by one
                // name per turn.
                turns.release(1);
            } else {
                std::lock_guard<std::mutex> lock(m);
                order.push_back("refused " + name);
            }
        });
        // Queued in the order asked.
        while (turns.waiting() == before)
            std::this_thread::yield();
    }
    void finish()
    {
        for (auto& t : threads)
            t.join();
    }
};

// With one address's turn in service, the queue serves Known before Normal before Suspect. A
// waiter from another address also goes ahead of further requests from the address already being
// served.
TEST(PasswordTurns, LikelyGenuineSignInsFirstAndEveryAddressItsShare)
{
    using P = qvs::PasswordPriority;
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, qvs::PasswordTurn>> asked; // in this order
        std::vector<std::string> served;
    } cases[] = {
        { "a name known at its address before a flood of addresses with failures",
            { { "flood1", { "10.0.0.1", P::Suspect } }, { "flood2", { "10.0.0.2", P::Suspect } },
                { "new", { "10.0.0.3", P::Normal } }, { "known", { "10.0.0.4", P::Known } } },
            { "known", "new", "flood1", "flood2" } },
        { "one address cannot take every turn",
            { { "a1", { "10.0.1.1", P::Normal } }, { "a2", { "10.0.1.1", P::Normal } },
                { "a3", { "10.0.1.1", P::Normal } }, { "b1", { "10.0.1.2", P::Normal } } },
            { "b1", "a1", "a2", "a3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TurnRun run;
        // This held turn belongs to the same address as a1 to a3 in the second case, which is why
        // b1 comes first there.
        ASSERT_TRUE(run.turns.acquire({ "10.0.1.1", P::Normal })); // the turn being served
        for (const auto& [name, turn] : c.asked)
            run.ask(name, turn);
        // The held turn is released only after every request has joined the queue, so order
        // reflects the queue and not when each thread started.
        run.turns.release(1);
        run.finish();
        EXPECT_EQ(run.order, c.served);
    }
}

TEST(PasswordTurns, WhatCannotBeServedInTimeIsRefused)
{
    qvs::PasswordTurns turns(1);
    // A default turn takes the only turn, so every later acquire must wait.
    ASSERT_TRUE(turns.acquire({}));
    turns.setWaitBudgetMs(0);
    // With a zero budget even a Known request is refused at once instead of queuing.
    EXPECT_FALSE(turns.acquire({ "10.0.0.1", qvs::PasswordPriority::Known })) << "no waiting allowed";
    turns.setWaitBudgetMs(50);
    // With 50 ms and the turn never released, the wait runs out and acquire returns false.
    // waiting() back at 0 shows that the refused request left the queue.
    EXPECT_FALSE(turns.acquire({ "10.0.0.1", qvs::PasswordPriority::Normal })) << "the turn did not come in time";
    EXPECT_EQ(turns.waiting(), 0u);
    // With turns of 100 ms, the budget takes in about as many as it can serve.
    turns.setWaitBudgetMs(-1);
    // Its comment above reads 100 as the length of the turn just ended, so the turns that follow
    // are judged at 100 ms each.
    turns.release(100);
    ASSERT_TRUE(turns.acquire({}));
    std::atomic<int> refused { 0 };
    std::vector<std::thread> waiting;
    // Each of the 60 requests either joins the queue or is refused. The loop below waits until all
    // 60 are accounted for one way or the other.
    for (int i = 0; i < 60; ++i) {
        waiting.emplace_back([&] {
            if (turns.acquire({ "10.0.0.2", qvs::PasswordPriority::Normal }))
                turns.release(100);
            else
                ++refused;
        });
    }
    while (turns.waiting() + static_cast<size_t>(refused) < 60)
        std::this_thread::yield();
    // The queue is counted while the first turn is still held, before anyone is served. From 30 to
    // 45 turns of 100 ms means the default budget lets in about 3 to 4.5 seconds of waiting.
    const size_t admitted = turns.waiting();
    turns.release(100);
    for (auto& t : waiting)
        t.join();
    EXPECT_GE(admitted, 30u);
    EXPECT_LE(admitted, 45u);
}

} // namespace

namespace {

TEST(PasswordTurnsOverHttp, SignInsWaitingForATurnLeaveTheWorkersToEveryoneElse)
{
    qvt::TestServerOptions o;
    // Only two workers, so the four sign-ins below could take every worker if a sign-in waiting
    // for a turn held one.
    o.threads = 2;
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");
    // Every turn taken: sign-ins wait, each on a worker, twice as many as there are workers.
    std::vector<std::unique_ptr<qvs::PasswordTicket>> held;
    for (unsigned i = 0; i < qvs::PasswordWorkRunning(); ++i)
        held.push_back(std::make_unique<qvs::PasswordTicket>());
    std::vector<std::thread> signIns;
    std::atomic<int> signedIn { 0 };
    for (int i = 0; i < 2 * o.threads; ++i)
        signIns.emplace_back([&] {
            qvt::ApiClient c(server.url());
            if (!c.login("boss01", "secret123").empty())
                ++signedIn;
        });
    // Goes on only once all four are queued for a turn, so any answer seen next comes while they
    // are still waiting; 5000 is the timeout in milliseconds.
    ASSERT_TRUE(qvt::WaitFor(
        [&] { return qvs::PasswordTurns::Global().waiting() == static_cast<size_t>(2 * o.threads); }, 5000));

    // A request that needs no password is answered meanwhile.
    std::atomic<bool> answered { false };
    std::thread other([&] {
        qvt::ApiClient c(server.url());
        // An unknown action needs no password. A 404 reply shows that a worker answered it while
        // the sign-ins waited.
        answered = c.post({ "s=Xnothing.here", "t=1" }).ret() == "404";
    });
    EXPECT_TRUE(qvt::WaitFor([&] { return answered.load(); }, 3000));
    // Freeing the turns lets the four queued sign-ins finish, and each must still succeed.
    held.clear();
    other.join();
    for (auto& t : signIns)
        t.join();
    EXPECT_EQ(signedIn, 2 * o.threads);
}

} // namespace
