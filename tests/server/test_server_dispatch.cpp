// The request checks in their order (body, action, signature, token) and the request context.
#include <gtest/gtest.h>

#include "core/sign.h"
#include "core/timeutil.h"
#include "server/http/pipeline.h"
#include "server/http/reply.h"
#include "support/testserver.h"

namespace {

// The six actions that can be reached with no token; they are stubbed when the real table lacks
// them, and TokenIsRequiredForAllButTheSixPreLoginActions posts each one without a token.
const char* const kPreLogin[]
    = { "Xkuser.login", "Wxlogin.pcqr", "Wxlogin.loginok", "site.getloginhtml", "Xkuser.resetPwd", "Xkuser.register" };

// A signed-in action that shows what the handler was given, and stubs for the pre-login actions that do
// not exist yet.
void AddTestActions(qvs::ActionTable& t)
{
    // Echoes what the context holds, so tests can see the user, ledger, admin flag, one right
    // check and two parameters; n falls back to -1 when it is absent or not a number, and x falls
    // back to "none".
    t.add("Test.echo", [](qvs::RequestContext& ctx) {
        qvs::Json d = qvs::Json::object();
        d["action"] = ctx.action;
        d["user"] = ctx.username;
        d["ledger"] = ctx.ledgerId;
        d["admin"] = ctx.isAdmin();
        d["can_cg_add"] = ctx.can("CG:ADD");
        d["n"] = ctx.paramInt("n", -1);
        d["x"] = ctx.param("x", "none");
        return qvs::Ok(d);
    });
    // Throws from inside a handler so the test can see the server turn the exception into a 503
    // envelope.
    t.add("Test.throws", [](qvs::RequestContext&) -> qvs::Reply { throw std::runtime_error("boom"); });
    // Only a missing pre-login action gets a stub, so a real handler of that name is kept.
    for (const char* a : kPreLogin)
        if (!t.find(a))
            t.add(a, [](qvs::RequestContext&) { return qvs::Ok(qvs::Json::object(), "stub"); });
}

class Dispatch : public ::testing::Test
{
protected:
    // One server serves the whole suite: it is created once here and freed in TearDownTestSuite.
    // Changes a test makes, such as expired sessions or a deleted user, stay in place for the
    // tests that run after it.
    static void SetUpTestSuite()
    {
        qvt::TestServerOptions o;
        o.addActions = AddTestActions;
        server = new qvt::TestServer(o);
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "clerk01", "secret123", { "xs:view" });
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static qvt::TestServer* server;
};
qvt::TestServer* Dispatch::server = nullptr;

TEST_F(Dispatch, UnknownOrMissingActionIsRefusedBeforeTheSignature)
{
    qvt::ApiClient c(server->url());
    // An unknown action, an empty s, no s at all and a wrongly cased name all count as unknown.
    for (auto lines : std::vector<std::vector<std::string>> {
             { "s=Xnothing.here", "t=1" }, { "s=", "t=1" }, { "t=1" }, { "s=xkuser.login", "t=1" } }) {
        auto r = c.postUnsigned(lines); // no signature: the action check comes first
        EXPECT_EQ(r.ret(), "404") << r.text;
        EXPECT_EQ(r.msg(), qvs::kMsgUnknownAction);
    }
}

TEST_F(Dispatch, SignatureIsCheckedOnEveryAction)
{
    qvt::ApiClient c(server->url());
    std::vector<std::string> lines { "s=Xkuser.login", "ver=7", "u=boss01", "p=secret123", "t=1700000000" };
    // The signature covers every line except sign itself, and each case appends the sign line
    // last.
    std::string sign = qv::SignLines(lines);
    // Upper-case hex is accepted as the same signature.
    std::string upper = sign;
    for (char& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // Appends the extra lines after the signed ones and then the sign line, so an extra line is
    // never covered by the signature.
    auto with = [&](std::vector<std::string> extra, const std::string& tail) {
        std::vector<std::string> all = lines;
        all.insert(all.end(), extra.begin(), extra.end());
        all.push_back(tail);
        return all;
    };
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        std::string ret, msg;
    } cases[] = {
        { "good", with({}, "sign=" + sign), "200", "登录成功" },
        { "upper-case hex", with({}, "sign=" + upper), "200", "登录成功" },
        { "missing", lines, "403", qvs::kMsgNoSign },
        { "empty", with({}, "sign="), "403", qvs::kMsgNoSign },
        { "wrong", with({}, "sign=" + qv::Md5Hex("x")), "403", qvs::kMsgBadSign },
        { "parameter added after signing", with({ "x=1" }, "sign=" + sign), "403", qvs::kMsgBadSign },
    };
    for (const Case& k : cases) {
        auto r = c.postUnsigned(k.lines);
        EXPECT_EQ(r.ret(), k.ret) << k.what << ": " << r.text;
        EXPECT_EQ(r.msg(), k.msg) << k.what;
    }
    // Many pairs in no particular order sign the same as the client's routine computes.
    std::vector<std::string> many = lines;
    // 7919 and 500 share no factor, so i * 7919 % 500 visits every key from k0 to k499 once, in
    // scrambled order: i = 1 gives k419 and i = 2 gives k338.
    for (int i = 0; i < 500; ++i)
        many.push_back("k" + std::to_string((i * 7919) % 500) + "=值" + std::to_string(i));
    // A key that starts with an upper-case letter checks that the server orders keys the same way
    // the signing routine does.
    many.push_back("Zz=upper before lower");
    many.push_back("sign=" + qv::SignLines(many));
    EXPECT_EQ(c.postUnsigned(many).ret(), "200");

    // A value changed after signing.
    std::vector<std::string> tampered = with({}, "sign=" + sign);
    // Index 3 is the p line, so the password changes while the old signature stays.
    tampered[3] = "p=secret124";
    EXPECT_EQ(c.postUnsigned(tampered).msg(), qvs::kMsgBadSign);
}

TEST_F(Dispatch, TokenIsRequiredForAllButTheSixPreLoginActions)
{
    qvt::ApiClient c(server->url());
    for (const char* a : kPreLogin) {
        // A pre-login action may still fail for other reasons, but it must answer in JSON and
        // never with 401.
        auto r = c.post({ std::string("s=") + a, "t=1" });
        EXPECT_TRUE(r.isJson) << a;
        EXPECT_NE(r.ret(), "401") << a << ": " << r.text;
    }
    auto none = c.post({ "s=Test.echo", "t=1" });
    EXPECT_EQ(none.ret(), "401");
    EXPECT_EQ(none.msg(), qvs::kMsgNoToken);
    auto empty = c.post({ "s=Test.echo", "token=", "t=1" });
    EXPECT_EQ(empty.msg(), qvs::kMsgNoToken);
    // A token that names no session is reported as expired, not as missing.
    auto bogus = c.call("Test.echo", {}, std::string(64, 'a'));
    EXPECT_EQ(bogus.ret(), "401");
    EXPECT_EQ(bogus.msg(), qvs::kMsgTokenExpired);

    std::string token = c.login("boss01", "secret123");
    ASSERT_FALSE(token.empty());
    auto ok = c.call("Test.echo", { "n=42", "x=中文" }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.data()["user"], "boss01");
    EXPECT_EQ(ok.data()["ledger"], server->ledgerOf("boss01"));
    EXPECT_EQ(ok.data()["n"], 42);
    EXPECT_EQ(ok.data()["x"], "中文");

    // An expired session, and a session of a deleted user, no longer sign anyone in.
    server->exec("UPDATE sessions SET expires_at = 1");
    EXPECT_EQ(c.call("Test.echo", {}, token).msg(), qvs::kMsgTokenExpired);
    std::string clerk = c.login("clerk01", "secret123");
    ASSERT_FALSE(clerk.empty());
    // The user row goes but the session stays, and the token is refused the same way as an expired
    // one.
    server->exec("DELETE FROM users WHERE username = 'clerk01'");
    EXPECT_EQ(c.call("Test.echo", {}, clerk).msg(), qvs::kMsgTokenExpired);
}

TEST_F(Dispatch, ContextCarriesRoleRightsAndParameters)
{
    server->createMember("boss01", "clerk02", "secret123", { "cg:add" });
    server->createMember("boss01", "clerk03", "secret123", { "xs:view" });
    qvt::ApiClient c(server->url());
    struct Case
    {
        const char* user;
        bool admin, canCgAdd;
    } cases[] = { { "boss01", true, true }, { "clerk02", false, true }, { "clerk03", false, false } };
    for (const Case& k : cases) {
        std::string token = c.login(k.user, "secret123");
        ASSERT_FALSE(token.empty()) << k.user;
        // n=abc is not a number, so the default -1 comes back; x is not sent, so "none" comes
        // back.
        auto r = c.call("Test.echo", { "n=abc" }, token);
        EXPECT_EQ(r.data()["admin"], k.admin) << k.user;
        EXPECT_EQ(r.data()["can_cg_add"], k.canCgAdd) << k.user;
        EXPECT_EQ(r.data()["n"], -1) << "not a number gives the default";
        EXPECT_EQ(r.data()["x"], "none");
        EXPECT_EQ(r.data()["action"], "Test.echo");
    }
}

TEST_F(Dispatch, AHandlerThatThrowsGivesAnEnvelopeAndTheServerGoesOn)
{
    qvt::ApiClient c(server->url());
    std::string token = c.login("boss01", "secret123");
    auto r = c.call("Test.throws", {}, token);
    // The HTTP status stays 200, and the failure shows only in ret.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.ret(), "503");
    EXPECT_EQ(r.msg(), qvs::kMsgServerError);
    // The next call to the same server still succeeds.
    EXPECT_EQ(c.call("Test.echo", {}, token).ret(), "200");
}

TEST(DispatchPipeline, ChecksRunInOrderWithoutTransport)
{
    // A server of its own, used only for its state: requests go straight to HandleApiRequest as a
    // raw body, with no HTTP.
    qvt::TestServer server;
    qvs::ActionTable table;
    table.add("A.b", [](qvs::RequestContext&) { return qvs::Ok(); });
    auto run = [&](const std::string& body) { return qvs::HandleApiRequest(server.server().state(), table, body); };
    // Broken encoding beats the unknown action; the unknown action beats the missing signature; the
    // signature beats the missing token.
    EXPECT_EQ(run("s=Nope&x=%G1").msg, qvs::kMsgBadEncoding);
    EXPECT_EQ(run("s=Nope").msg, qvs::kMsgUnknownAction);
    EXPECT_EQ(run("s=A.b").msg, qvs::kMsgNoSign);
    // The signature covers the body's only other line, so the token is the only thing left
    // missing.
    EXPECT_EQ(run("s=A.b&sign=" + qv::SignLines({ "s=A.b" })).msg, qvs::kMsgNoToken);
}

} // namespace
