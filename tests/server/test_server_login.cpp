// "s=Xkuser.login": the reply members the client reads, one message for a wrong name or password, the
// lockout after repeated failures, and what is stored.
#include <gtest/gtest.h>
#include <thread>

#include "server/actions/accounts.h"
#include "server/db/passwords.h"
#include "server/db/users.h"
#include "server/http/loginthrottle.h"
#include "support/testserver.h"

namespace {

class Login : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "中文用户", "secret123", { "xs:view", "xs:add" }, "小王");
        client = std::make_unique<qvt::ApiClient>(server->url());
    }
    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
};

TEST_F(Login, AdministratorGetsEveryReplyMember)
{
    qvt::ApiClient::Result r;
    // login returns the session token and fills r with the whole reply; the other tests show the
    // token comes back empty when a login is refused.
    std::string token = client->login("boss01", "secret123", &r);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgLoginOk);
    const qv::Json& d = r.data();
    ASSERT_TRUE(d.is_object());
    // Keys are gathered in the order the object's iteration yields them, so the comparison below
    // fails on a missing, extra or reordered member alike.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(
        keys, (std::vector<std::string> { "token", "role", "permissions", "user", "svermsg", "upurl", "upinfo" }));
    EXPECT_EQ(token.size(), 64u);
    // Roles are strings: "1" here for the administrator, "2" for the member in the next test.
    EXPECT_EQ(d["role"], "1");
    std::vector<std::string> perms = d["permissions"].get<std::vector<std::string>>();
    // The administrator is given every right code, in the order AllRightCodes lists them, not just
    // the rights a member was granted.
    EXPECT_EQ(perms, qvs::AllRightCodes());
    EXPECT_EQ(d["user"]["username"], "boss01");
    EXPECT_EQ(d["user"]["nickname"], "boss01");
    EXPECT_EQ(d["user"]["email"], "");
    EXPECT_EQ(d["svermsg"], "0");
    EXPECT_EQ(d["upurl"], "");
    EXPECT_EQ(d["upinfo"]["ver"], "0");
    EXPECT_EQ(d["upinfo"]["url"], "");

    // A second login gives another session; both stay valid.
    std::string second = client->login("boss01", "secret123");
    EXPECT_NE(second, token);
    // Two rows after two logins: the second session was added beside the first, not put in its
    // place.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions"), "2");
}

TEST_F(Login, MemberGetsItsOwnRoleAndRightsAndBlanksAroundTheNameAreIgnored)
{
    qvt::ApiClient::Result r;
    // The client sends the name as typed, blanks included, and the password trimmed.
    ASSERT_FALSE(client->login("  中文用户 ", "secret123", &r).empty()) << r.text;
    EXPECT_EQ(r.data()["role"], "2");
    EXPECT_EQ(r.data()["permissions"], (qv::Json { "xs:view", "xs:add" }));
    EXPECT_EQ(r.data()["user"]["nickname"], "小王");
    // Raw UTF-8 in the reply text, never \u escapes.
    EXPECT_NE(r.text.find("中文用户"), std::string::npos);
    EXPECT_EQ(r.text.find("\\u"), std::string::npos);
}

TEST_F(Login, WrongPasswordAndUnknownUserGetTheSameMessage)
{
    struct Case
    {
        const char* user;
        const char* password;
    } cases[] = { { "boss01", "secret124" }, { "nobody01", "secret123" }, { "BOSS01", "secret123" } };
    for (const Case& k : cases) {
        qvt::ApiClient::Result r;
        EXPECT_TRUE(client->login(k.user, k.password, &r).empty()) << k.user;
        EXPECT_EQ(r.ret(), "401") << k.user;
        EXPECT_EQ(r.msg(), qvs::kMsgLoginWrong) << k.user;
        EXPECT_EQ(r.data(), qv::Json::object());
    }
    qvt::ApiClient::Result r;
    // An empty name gets its own message rather than the wrong-login one.
    client->login("", "secret123", &r);
    EXPECT_EQ(r.msg(), qvs::kMsgLoginEmpty);
    // No failed or empty try leaves a session row behind.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions"), "0");
}

TEST_F(Login, FiveFailuresLockTheNameEvenForTheRightPassword)
{
    // Each of the kMaxFailures wrong tries still gets the wrong-login reply; the lock applies only
    // from the next try.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i) {
        qvt::ApiClient::Result r;
        client->login("boss01", "wrong-" + std::to_string(i), &r);
        EXPECT_EQ(r.msg(), qvs::kMsgLoginWrong) << "try " << i;
    }
    qvt::ApiClient::Result locked;
    EXPECT_TRUE(client->login("boss01", "secret123", &locked).empty());
    EXPECT_EQ(locked.ret(), "429");
    // rfind with position 0 checks that the message starts with kMsgLoginLocked;
    // kMsgLoginLockedTail must appear somewhere after it.
    EXPECT_EQ(locked.msg().rfind(qvs::kMsgLoginLocked, 0), 0u) << locked.msg();
    EXPECT_NE(locked.msg().find(qvs::kMsgLoginLockedTail), std::string::npos);
    // Another name is not affected.
    EXPECT_FALSE(client->login("中文用户", "secret123").empty());
}

TEST_F(Login, ParallelWrongTriesCannotSlipPastTheLimitAndRightOnesAllGetIn)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrongAnswers { 0 };
    // Twelve clients, each on its own thread, send wrong passwords at once; exactly kMaxFailures
    // of them get the wrong-login reply and the rest are locked out.
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            qvt::ApiClient c(server->url());
            qvt::ApiClient::Result r;
            c.login("boss01", "bad-" + std::to_string(i), &r);
            if (r.msg() == qvs::kMsgLoginWrong)
                ++wrongAnswers;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrongAnswers.load(), qvs::LoginThrottle::kMaxFailures);

    // Many right passwords at once for one name all get in.
    std::atomic<int> tokens { 0 };
    threads.clear();
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&] {
            qvt::ApiClient c(server->url());
            if (!c.login("中文用户", "secret123").empty())
                ++tokens;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tokens.load(), 12);
}

TEST(LoginThrottle, WindowAndLockExpireWithTime)
{
    qvs::LoginThrottle t;
    // Times are in milliseconds, so m is one minute; the lock and the failure window are both this
    // long.
    const std::int64_t m = 60'000;
    // begin returns how long the name stays locked, 0 when a try may go ahead; every failed try
    // goes through begin and then finish with false.
    auto fail = [&](const std::string& u, std::int64_t now) {
        EXPECT_EQ(t.begin(u, now), 0) << u << " at " << now;
        t.finish(u, false, now);
    };
    // Four failures, then one more after they left the window: no lock.
    for (int i = 0; i < 4; ++i)
        fail("u", 1000 + i);
    // The four failures were at 1000 to 1003 and this one is at 61010, 60007 after the last of
    // them, so they have left the window and only one failure counts.
    fail("u", 1000 + m + 10);
    // Four more inside the window (five in all) lock the name for a minute from the fifth.
    std::int64_t last = 0;
    // Failures at 61020 to 61023 join the one at 61010, making five inside one window, and the
    // lock runs from last = 61023.
    for (int i = 0; i < 4; ++i)
        fail("u", last = 1000 + m + 20 + i);
    // begin reports the time left: at last+1 it is 59999, at last+m-1 it is 1, and at last+m the
    // lock has run out.
    EXPECT_EQ(t.begin("u", last + 1), m - 1);
    EXPECT_EQ(t.begin("u", last + m - 1), 1);
    EXPECT_EQ(t.begin("u", last + m), 0) << "the lock ran out";
    t.finish("u", true, last + m);

    // A success forgets the failures; a try that ended in a fault counts neither way.
    for (int i = 0; i < 4; ++i)
        fail("v", 5);
    EXPECT_EQ(t.begin("v", 6), 0);
    t.cancel("v");
    // After cancel the four failures still stand, yet begin reports no lock, because cancel added
    // nothing to them.
    EXPECT_EQ(t.begin("v", 6), 0);
    t.finish("v", true, 6);
    for (int i = 0; i < 4; ++i)
        fail("v", 7);
    EXPECT_EQ(t.begin("v", 8), 0) << "four failures since the success";
    t.finish("v", false, 8);
    // The fifth failure since the success locks the name, so the failures from before the success
    // were forgotten.
    EXPECT_GT(t.begin("v", 9), 0);
}

TEST_F(Login, PasswordsAndTokensAreNotStoredInClear)
{
    std::string token = client->login("boss01", "secret123");
    std::string hash = server->queryValue("SELECT password_hash FROM users WHERE username = 'boss01'");
    // The stored hash is an Argon2id string, recognised by its prefix, and does not contain the
    // password.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("secret123"), std::string::npos);
    // A session row keeps only TokenDigest of the token, so the token the client holds is never
    // found in the table.
    EXPECT_EQ(server->queryValue("SELECT token_hash FROM sessions"), qvs::TokenDigest(token));
    EXPECT_NE(server->queryValue("SELECT token_hash FROM sessions"), token);
    // A hash and check round trip with a password that is not ASCII, at the Interactive cost.
    EXPECT_TRUE(qvs::VerifyPassword(qvs::HashPassword("密码abc", qvs::PasswordCost::Interactive), "密码abc"));
}

TEST_F(Login, UpdateOfferDependsOnTheClientVersion)
{
    server->exec("INSERT INTO site_settings (key, value) VALUES ('client_ver', '8'), "
                 "('client_url', 'http://127.0.0.1/pkg/quorvane-8.zip'), ('client_msg', '修复了若干问题')");
    struct Case
    {
        const char* ver;
        const char* svermsg;
    } cases[] = { { "7", "修复了若干问题" }, { "8", "0" }, { "9", "0" } };
    for (const Case& k : cases) {
        // post sends the raw form fields, so the client version can be set here.
        auto r = client->post({ "s=Xkuser.login", std::string("ver=") + k.ver, "u=boss01", "p=secret123", "t=1" });
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(r.data()["svermsg"], k.svermsg) << k.ver;
        EXPECT_EQ(r.data()["upurl"], "http://127.0.0.1/pkg/quorvane-8.zip");
        EXPECT_EQ(r.data()["upinfo"]["ver"], "8");
        EXPECT_EQ(r.data()["upinfo"]["url"], "http://127.0.0.1/pkg/quorvane-8.zip");
    }
}

TEST(CreateAccounts, NameAndPasswordRulesMatchTheClient)
{
    struct Case
    {
        const char* name;
        bool ok;
    } names[] = { { "abcdef", true }, { "abcde", false }, { "中文", true }, { "ab\tcdef", false }, { "", false },
        { "\xff\xfe\xfd\xfc\xfb\xfa", false }, { "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", true },
        { "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", false } };
    // Among the names, "abcdef" passes and "abcde" fails, a tab is refused, thirty of the repeated
    // characters pass and thirty-one fail.
    for (const Case& k : names)
        EXPECT_EQ(qvs::CheckNewUserName(k.name).empty(), k.ok) << k.name;
    // Passwords need six characters: "123456" passes and "12345" fails.
    EXPECT_TRUE(qvs::CheckNewPassword("123456").empty());
    EXPECT_FALSE(qvs::CheckNewPassword("12345").empty());

    qvt::TestServer server;
    EXPECT_EQ(qvs::CreateAdministrator(server.database(), "owner01", "secret123", qvs::PasswordCost::Minimal),
        qvs::CreateResult::Created);
    // A second administrator with a name already taken returns Exists whatever its password, and
    // the count below shows no second ledger was made for it.
    EXPECT_EQ(qvs::CreateAdministrator(server.database(), "owner01", "other123", qvs::PasswordCost::Minimal),
        qvs::CreateResult::Exists);
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM ledgers"), "1");
    // Each administrator has a ledger of its own.
    server.createAdmin("owner02", "secret123");
    EXPECT_NE(server.ledgerOf("owner01"), server.ledgerOf("owner02"));
}

} // namespace
