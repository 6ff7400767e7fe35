// QR sign-in: the code a computer asks for, the confirmation page a phone opens, and the poll that signs
// the computer in; the status bar's pictures made for the public address.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "core/sign.h"
#include "server/actions/accounts.h"
#include "server/actions/wxlogin.h"
#include "server/http/pipeline.h"
#include "support/qrdecode.h"
#include "support/testserver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPublic = "http://192.0.2.7:8848";
// Another computer than the test's own (every HTTP request of the test comes from 127.0.0.1).
constexpr const char* kOtherAddress = "192.0.2.99";

// One HTML answer of the confirmation page; status 0 and an empty body mean no response arrived at
// all.
struct Page
{
    int status = 0;
    std::string body;
    bool has(const std::string& s) const { return body.find(s) != std::string::npos; }
};

class WxLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qvt::TestServerOptions o;
        // Given with a trailing slash, yet the first test expects kPublic + "/wx/confirm", so the
        // picture's link must not carry a doubled slash.
        o.publicUrl = std::string(kPublic) + "/";
        server = std::make_unique<qvt::TestServer>(o);
        server->createAdmin("boss01", "secret123");
        // A second account under boss01, so the tests have two users whose sign-in failures can be
        // told apart.
        server->createMember("boss01", "clerk01", "secret456", { "xs:view" });
        api = std::make_unique<qvt::ApiClient>(server->url());
    }

    // The server's live store of QR ids; tests call create() on it directly to flood it from many
    // addresses without HTTP.
    qvs::QrLoginStore& store() { return server->server().state().qrLogins; }
    // Swaps the store's clock for one that reads the fixture's `clock` (milliseconds) at each
    // call, so a test moves time by assigning it; call it before Pcqr so the ids get fake times.
    void useClock()
    {
        store().setClock([this] { return clock; });
    }

    // An action through the real pipeline as if it came from `address`.
    qvt::ApiClient::Result From(const std::string& address, std::vector<std::string> lines)
    {
        // The signature covers every line before it and must come last, as the pipeline would
        // expect from a client.
        lines.push_back("sign=" + qv::SignLines(lines));
        // Calling the pipeline directly is the only way to pose as another address, since every
        // real HTTP request of the test arrives from 127.0.0.1.
        const qvs::Reply r = qvs::HandleApiRequest(
            server->server().state(), server->server().actions(), qv::BuildFormBody(lines), address);
        qvt::ApiClient::Result out;
        // No transport is involved, so the HTTP status is fixed at 200 and the outcome is read
        // from "ret" inside the JSON.
        out.status = 200;
        out.text = qvs::ReplyText(r);
        out.isJson = qv::ParseJson(out.text, out.json);
        return out;
    }
    std::string Pcqr(const std::string& address = {})
    {
        const std::vector<std::string> lines { "s=Wxlogin.pcqr", "t=1700000000" };
        const auto r = address.empty() ? api->post(lines) : From(address, lines);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "xid");
    }
    qvt::ApiClient::Result Poll(const std::string& xid, const std::string& address = {})
    {
        const std::vector<std::string> lines { "s=Wxlogin.loginok", "ver=7", "xid=" + xid, "t=1700000000" };
        return address.empty() ? api->post(lines) : From(address, lines);
    }
    // Shorthand for the poll's "islogin" field, a string "true" or "false".
    std::string Islogin(const std::string& xid, const std::string& address = {})
    {
        const auto r = Poll(xid, address);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "islogin");
    }
    // Every page the server sends, error pages included, must carry these three headers; they are
    // checked only when a response arrived.
    Page Get(const std::string& target)
    {
        httplib::Client cli(server->url());
        auto res = cli.Get(target.c_str());
        if (res) {
            EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
            EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        }
        return res ? Page { res->status, res->body } : Page {};
    }
    // Posts a raw form body, so malformed or oversized bodies can be sent unchanged; unlike Get it
    // checks no headers.
    Page Post(const std::string& body)
    {
        httplib::Client cli(server->url());
        auto res = cli.Post(qvs::kWxConfirmPath, body, "application/x-www-form-urlencoded");
        return res ? Page { res->status, res->body } : Page {};
    }
    Page Confirm(const std::string& xid, const std::string& user, const std::string& password)
    {
        return Post(qv::BuildFormBody({ "xid=" + xid, "u=" + user, "p=" + password }));
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> api;
    // Milliseconds read by the useClock() lambda; it stays 0 until a test sets it.
    std::int64_t clock = 0;
};

// Takes 6 bits from each alphabet character and emits a byte whenever 8 or more are pending; '='
// and any other character are skipped. Example "TWE=": T(19) gives 6 bits; W(22) makes value 1238
// with 12 bits, emitting (1238>>4)&0xFF = 77 'M'; E(4) makes 79236 with 10 bits, emitting
// (79236>>2)&0xFF = 97 'a'; the result is "Ma". Older bits shifted out of the unsigned do not
// matter, since only the low byte is taken.
std::string DecodeBase64(const std::string& text)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        size_t v = kAlphabet.find(c);
        if (v == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

TEST_F(WxLogin, PcqrGivesAFreshIdAndAPictureOfItsConfirmationPage)
{
    const auto r = api->post({ "s=Wxlogin.pcqr", "t=1700000000" });
    ASSERT_EQ(r.ret(), "200") << r.text;
    std::vector<std::string> keys;
    // Iterating the keys checks both which fields the answer has and their order.
    for (auto it = r.data().begin(); it != r.data().end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "xid", "qrpic" }));
    const std::string xid = qv::JsonStr(r.data(), "xid");
    // 32 lowercase hex digits carry 4 bits each, 128 in all.
    EXPECT_GE(xid.size(), 32u) << "at least 128 random bits";
    EXPECT_EQ(xid.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::string qrpic = qv::JsonStr(r.data(), "qrpic");
    EXPECT_EQ(
        qrpic.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos)
        << "standard Base64";
    const std::string png = DecodeBase64(qrpic);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The picture must decode to exactly one code: the confirmation link under the public address
    // with this xid.
    EXPECT_EQ(qvt::DecodeQr(png), std::vector<std::string> { std::string(kPublic) + "/wx/confirm?xid=" + xid });

    // Two requests must never share an id, and an unconfirmed id polls as "false".
    EXPECT_NE(Pcqr(), xid);
    EXPECT_EQ(Islogin(xid), "false") << "not confirmed yet";
}

TEST_F(WxLogin, PhoneConfirmsOnceAndTheComputerThatAskedIsSignedInOnce)
{
    const std::string xid = Pcqr();
    Page form = Get("/wx/confirm?xid=" + xid);
    EXPECT_EQ(form.status, 200);
    EXPECT_TRUE(form.has("Quorvane进销存软件"));
    // Pcqr() went over HTTP, so the address recorded for the id, and shown to the phone, is
    // 127.0.0.1.
    EXPECT_TRUE(form.has("<dd>127.0.0.1</dd>")) << "the requesting address";
    EXPECT_TRUE(form.has("name=\"xid\" value=\"" + xid + "\""));
    EXPECT_TRUE(form.has("type=\"password\""));

    Page wrong = Confirm(xid, "boss01", "wrong-one");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(wrong.has(qvs::kMsgLoginWrong));
    // A wrong password must leave the id unconfirmed.
    EXPECT_EQ(Islogin(xid), "false");

    // Spaces around the name and after the password are accepted, so both fields are trimmed
    // before they are checked.
    EXPECT_EQ(Confirm(xid, " boss01 ", "secret123 ").status, 200);
    // Once confirmed, an id refuses a second confirmation even with another valid account, and the
    // page shows it as already confirmed.
    EXPECT_EQ(Confirm(xid, "clerk01", "secret456").status, 409) << "a second confirmation is refused";
    EXPECT_TRUE(Get("/wx/confirm?xid=" + xid).has("已经确认过"));

    EXPECT_EQ(Islogin(xid, kOtherAddress), "false") << "only the computer that asked";
    const auto ok = Poll(xid);
    ASSERT_EQ(qv::JsonStr(ok.data(), "islogin"), "true") << ok.text;
    std::vector<std::string> keys;
    for (auto it = ok.data().begin(); it != ok.data().end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "islogin", "token", "role", "permissions", "user", "svermsg", "upurl", "upinfo" }));
    EXPECT_EQ(ok.data()["user"]["username"], "boss01");
    EXPECT_EQ(ok.data()["role"], "1");
    const std::string token = qv::JsonStr(ok.data(), "token");
    // The returned token works for an authenticated action, so the poll opened a real session.
    EXPECT_EQ(api->call("Xkuser.listUsers", {}, token).ret(), "200") << "the token is a live session";

    // After one successful poll the id is spent: polling, opening and confirming all fail, and the
    // table holds just the one session this sign-in made.
    EXPECT_EQ(Islogin(xid), "false") << "spent";
    EXPECT_EQ(Get("/wx/confirm?xid=" + xid).status, 410);
    EXPECT_EQ(Confirm(xid, "boss01", "secret123").status, 410);
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions"), "1");
}

// kMaxFailures wrong passwords on the page lock the account, so even the right password then gets
// 429, and the ordinary API sign-in is refused with 429 as well.
TEST_F(WxLogin, ConfirmationAndSignInShareOneThrottle)
{
    const std::string xid = Pcqr();
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        EXPECT_EQ(Confirm(xid, "boss01", "guess-" + std::to_string(i)).status, 403) << i;
    Page locked = Confirm(xid, "boss01", "secret123");
    EXPECT_EQ(locked.status, 429);
    EXPECT_TRUE(locked.has(qvs::kMsgLoginLocked));
    qvt::ApiClient::Result login;
    // login() hands back an empty token on failure and fills `login` with the raw answer.
    EXPECT_TRUE(api->login("boss01", "secret123", &login).empty());
    EXPECT_EQ(login.ret(), "429");
    // The lock refuses confirmations but does not spend the id: the page still offers the form.
    EXPECT_EQ(Get("/wx/confirm?xid=" + xid).status, 200) << "still waiting for a confirmation";

    // Guesses through the sign-in count on the page too.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        api->login("clerk01", "guess-" + std::to_string(i));
    // Failures made through the API sign-in lock the page too, so the lock is shared in both
    // directions.
    EXPECT_EQ(Confirm(xid, "clerk01", "secret456").status, 429);
    EXPECT_EQ(Islogin(xid), "false");
}

// A code can be confirmed only before 300,000 ms after it was made, and a confirmed code can be
// collected only before 310,000 ms after it was made, not after it was confirmed.
TEST_F(WxLogin, IdsKeepToTheirTimes)
{
    struct Case
    {
        const char* name;
        std::int64_t confirmAt; // ms after the code was made; -1: never
        int confirmStatus;
        std::int64_t pollAt;
        const char* islogin;
    };
    const Case cases[] = {
        { "confirmed just in time, polled late", 299'999, 200, 309'999, "true" },
        { "confirmed after five minutes", 300'000, 410, 300'001, "false" },
        { "confirmed but polled after the window", 10'000, 200, 310'000, "false" },
        { "never confirmed", -1, 0, 5'000, "false" },
    };
    useClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh id at the same fake time, so the offsets above are measured
        // from its creation.
        clock = 1'000'000;
        const std::string xid = Pcqr();
        if (c.confirmAt >= 0) {
            clock = 1'000'000 + c.confirmAt;
            EXPECT_EQ(Confirm(xid, "boss01", "secret123").status, c.confirmStatus);
        }
        clock = 1'000'000 + c.pollAt;
        EXPECT_EQ(Islogin(xid), c.islogin);
    }
}

// Every bad request gets a mobile page (viewport meta) with a message and a 4xx status, and none
// of them opens a session.
TEST_F(WxLogin, UnknownIdsAndMalformedRequestsGetAPageAndNoSignIn)
{
    const std::string unknown(40, 'a');
    struct Case
    {
        const char* name;
        bool post;
        std::string targetOrBody;
        int status;
        const char* shows;
    };
    const Case cases[] = {
        { "unknown id", false, "/wx/confirm?xid=" + unknown, 410, "二维码已失效" },
        { "no id", false, "/wx/confirm", 400, "请求无效" },
        { "broken query", false, "/wx/confirm?xid=%zz", 400, "请求无效" },
        { "unknown id confirmed", true, "xid=" + unknown + "&u=boss01&p=wrong-one", 410, "二维码已失效" },
        { "no id posted", true, "u=boss01&p=secret123", 400, "请求无效" },
        { "oversized form", true, "xid=" + unknown + "&u=" + std::string(9000, 'x'), 400, "请求无效" },
        { "not UTF-8", true, "xid=" + unknown + "&u=%FF", 400, "请求无效" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page p = c.post ? Post(c.targetOrBody) : Get(c.targetOrBody);
        EXPECT_EQ(p.status, c.status);
        EXPECT_TRUE(p.has(c.shows)) << p.body;
        EXPECT_TRUE(p.has("<meta name=\"viewport\""));
    }
    // The id is checked first: guesses against unknown ids never reach the password or the throttle.
    for (int i = 0; i < 2 * qvs::LoginThrottle::kMaxFailures; ++i)
        Post("xid=" + unknown + "&u=boss01&p=wrong-one");
    EXPECT_FALSE(api->login("boss01", "secret123").empty());

    // What the page echoes is escaped.
    const std::string xid = Pcqr();
    // The name is echoed in the error page, so it must come back HTML-escaped.
    const Page echoed = Confirm(xid, "<script>x</script>", "wrong-one");
    EXPECT_EQ(echoed.status, 403);
    EXPECT_FALSE(echoed.has("<script>"));
    EXPECT_TRUE(echoed.has("&lt;script&gt;"));

    // Empty, unknown and overlong ids never sign in.
    for (const std::string& x : { std::string(), unknown, std::string(1000, 'b') })
        EXPECT_EQ(Islogin(x), "false");
    // The one session is the api->login() made above.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions"), "1") << "only the test's own login";
}

// One address may keep at most kMaxUnpolledPerAddress ids that nobody has polled; one more evicts
// the oldest of them, while ids of other addresses, polled ids and confirmed ids stay.
TEST_F(WxLogin, IdsNobodyPollsAreBoundedPerAddress)
{
    useClock();
    clock = 1'000'000;
    // Both belong to the flooded address; `polling` is polled at every step, and `confirmed` is
    // confirmed at once.
    const std::string polling = Pcqr(kOtherAddress);
    const std::string confirmed = Pcqr(kOtherAddress);
    EXPECT_EQ(Confirm(confirmed, "boss01", "secret123").status, 200);
    struct Case
    {
        const char* what;
        // Gives the address of the i-th created id; in the IPv6 case the addresses differ only in
        // the last group of one /64, and are still counted as one.
        std::function<std::string(size_t)> address; // of the i-th id
    } cases[] = {
        { "one IPv4 address", [](size_t) { return std::string(kOtherAddress); } },
        { "addresses of one IPv6 network", [](size_t i) { return "2001:db8:7:1::" + std::to_string(i + 1); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mine = Pcqr();
        std::vector<std::string> ids;
        for (size_t i = 0; i <= qvs::QrLoginStore::kMaxUnpolledPerAddress; ++i) {
            // Time moves 100 ms per id, so the ids differ in age and the oldest one is well
            // defined.
            clock += 100;
            // Polling before each create keeps `polling` marked as polled, so it never counts
            // toward the bound.
            EXPECT_EQ(Islogin(polling, kOtherAddress), "false");
            // kMaxUnpolledPerAddress + 1 ids: exactly one more than the bound.
            ids.push_back(store().create(c.address(i)));
        }
        EXPECT_EQ(Get("/wx/confirm?xid=" + ids.front()).status, 410) << "the oldest nobody polls gave way";
        // The poll names an evicted id "gone", not "expired".
        EXPECT_EQ(qv::JsonStr(Poll(ids.front(), c.address(0)).data(), "qrstate"), "gone");
        EXPECT_EQ(Get("/wx/confirm?xid=" + ids[1]).status, 200);
        EXPECT_EQ(Get("/wx/confirm?xid=" + ids.back()).status, 200);
        EXPECT_EQ(Get("/wx/confirm?xid=" + mine).status, 200) << "another address is not touched";
    }
    EXPECT_EQ(Get("/wx/confirm?xid=" + polling).status, 200) << "a code its computer polls stays";
    EXPECT_EQ(Islogin(confirmed, kOtherAddress), "true") << "a confirmed code waits for its computer";
    // A polled, unconfirmed code reads "wait".
    EXPECT_EQ(qv::JsonStr(Poll(polling, kOtherAddress).data(), "qrstate"), "wait");
}

// Thirty codes from one address must all survive to be signed in while that address keeps making
// unpolled ids and thousands of others keep the store full.
TEST_F(WxLogin, EveryComputerOfAShopBehindOneAddressSignsIn)
{
    useClock();
    clock = 1'000'000;
    // Thirty computers show their codes at once and poll every 5 s; phones confirm them in a random order
    // over the five minutes. Meanwhile other computers of the shop open the panel and close it again, and
    // thousands of other addresses ask for codes over and over, filling the store.
    int next = 0;
    auto flood = [&](int ids) {
        for (int i = 0; i < ids; ++i, ++next)
            store().create("10." + std::to_string(next % 2600 / 256) + "." + std::to_string(next % 256) + ".9");
    };
    // The store is full before the shop's computers ask.
    flood(static_cast<int>(qvs::QrLoginStore::kMaxTotal));
    const size_t computers = 30;
    std::vector<std::string> xids;
    for (size_t i = 0; i < computers; ++i)
        xids.push_back(Pcqr(kOtherAddress));
    std::vector<std::int64_t> confirmAt(computers);
    // A fixed seed keeps the confirmation order the same on every run.
    std::mt19937 random(35);
    for (auto& at : confirmAt)
        at = 1'000'000 + 1'000 + static_cast<std::int64_t>(random() % 298'000);
    std::vector<bool> confirmed(computers), signedIn(computers);
    for (int tick = 1; tick <= 61; ++tick) {
        // Ticks end at 1,005,000 through 1,305,000; a code confirmed in tick 60 is polled at
        // 1,300,000, still before 1,310,000.
        const std::int64_t until = 1'000'000 + tick * 5'000;
        for (size_t i = 0; i < computers; ++i)
            if (!confirmed[i] && confirmAt[i] < until) {
                clock = confirmAt[i];
                EXPECT_EQ(Confirm(xids[i], "boss01", "secret123").status, 200) << i;
                confirmed[i] = true;
            }
        clock = until;
        for (int i = 0; i < 3; ++i)
            store().create(kOtherAddress); // a panel opened and closed again
        // 400 per tick adds 24,400 ids from other addresses.
        flood(400);
        for (size_t i = 0; i < computers; ++i)
            if (!signedIn[i])
                signedIn[i] = Islogin(xids[i], kOtherAddress) == "true";
    }
    EXPECT_EQ(std::count(signedIn.begin(), signedIn.end(), true), static_cast<long>(computers));
    // However many ids were created, the store never grows past its total bound.
    EXPECT_LE(store().size(), qvs::QrLoginStore::kMaxTotal);
}

// A failed poll names why: "wait" for a live code, "gone" for an id the store never had or
// dropped, "expired" once the five minutes have passed.
TEST_F(WxLogin, ThePollSaysWhenTheCodeIsGone)
{
    useClock();
    clock = 1'000'000;
    const std::string xid = Pcqr(kOtherAddress);
    struct Case
    {
        const char* what;
        std::string xid;
        std::int64_t at;
        const char* qrstate;
    } cases[] = {
        { "waiting", xid, 1'005'000, "wait" },
        { "unknown", std::string(40, 'c'), 1'005'000, "gone" },
        { "past its five minutes", xid, 1'300'000, "expired" },
    };
    for (const Case& c : cases) {
        clock = c.at;
        const auto r = Poll(c.xid, kOtherAddress);
        EXPECT_EQ(qv::JsonStr(r.data(), "islogin"), "false") << c.what;
        EXPECT_EQ(qv::JsonStr(r.data(), "qrstate"), c.qrstate) << c.what;
    }
}

TEST_F(WxLogin, ManyAddressesAskingOverAndOverLeaveANewComputerItsCode)
{
    useClock();
    clock = 1'000'000;
    // Thousands of addresses, IPv4 and IPv6 networks, each at its own bound, asking again all the time.
    const int floodAddresses = 2600;
    auto floodAddress = [](int n) {
        return n % 2 ? "10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1"
                     : "2001:db8:" + std::to_string(n) + ":1::" + std::to_string(n % 7 + 1);
    };
    int next = 0;
    auto flood = [&](int ids) {
        for (int i = 0; i < ids; ++i, ++next)
            store().create(floodAddress(next % floodAddresses));
    };
    // Each of the 2600 addresses reaches kMaxPerAddress, which leaves the store exactly at
    // kMaxTotal.
    flood(floodAddresses * static_cast<int>(qvs::QrLoginStore::kMaxPerAddress));
    EXPECT_EQ(store().size(), qvs::QrLoginStore::kMaxTotal);

    // The new computer's code must still be created in a full store.
    const std::string xid = Pcqr(kOtherAddress);
    ASSERT_FALSE(xid.empty());
    // The flood goes on (650 ids a second) until the last second the code can be confirmed, while the
    // computer polls its code every 5 s.
    for (int second = 1; second < 300; ++second) {
        clock += 1000;
        flood(650);
        if (second % 5 == 0) {
            EXPECT_EQ(Islogin(xid, kOtherAddress), "false");
        }
    }
    // 1,299,999 is the last millisecond a code made at 1,000,000 can be confirmed.
    clock += 999;
    EXPECT_EQ(Confirm(xid, "boss01", "secret123").status, 200);
    flood(650);
    // Even after a further flood, the confirmed code is still there for its computer.
    EXPECT_EQ(Islogin(xid, kOtherAddress), "true");
    EXPECT_LE(store().size(), qvs::QrLoginStore::kMaxTotal);
}

// Without a public address the download picture leads under the server's own URL; with one, a
// picture in the static folder is served as it is, and the pictures that are made lead under the
// public address.
TEST(WxLoginPictures, StatusBarPicturesLeadToThePublicAddressUnlessTheOperatorHasHisOwn)
{
    {
        qvt::TestServer plain;
        qvt::ApiClient c(plain.url());
        EXPECT_EQ(
            qvt::DecodeQr(c.get("/xiazai.png").text), std::vector<std::string> { plain.url() + "/download.html" });
    }
    qvt::TestServerOptions o;
    o.publicUrl = "https://shop.example.cn/qv";
    {
        std::string templ = (fs::temp_directory_path() / "qvtest-pic-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so `templ` holds the created folder's
        // name afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        o.staticDir = templ;
    }
    const std::string own = qvs::QrPng("the operator's own picture");
    std::ofstream(fs::path(o.staticDir) / "xiazai.png", std::ios::binary) << own;
    {
        qvt::TestServer server(o);
        qvt::ApiClient c(server.url());
        const auto xiazai = c.get("/xiazai.png");
        EXPECT_EQ(xiazai.status, 200);
        EXPECT_EQ(xiazai.text, own);
        const auto kefu = c.get("/kefu.png");
        EXPECT_EQ(kefu.status, 200);
        EXPECT_EQ(qvt::DecodeQr(kefu.text), std::vector<std::string> { "https://shop.example.cn/qv/support.html" });
    }
    // Removed only after the server's scope has closed.
    fs::remove_all(o.staticDir);
}

// CheckPublicUrl returns an empty message for an acceptable address; IsLoopbackUrl is checked on
// the same inputs, acceptable or not.
TEST(WxLoginOptions, PublicAddressChecksAndLoopback)
{
    struct Case
    {
        const char* url;
        bool acceptable;
        bool loopback;
    };
    const Case cases[] = {
        { "http://192.168.1.5:8848", true, false },
        { "https://shop.example.cn/qv/", true, false },
        { "http://127.0.0.1:8848", true, true },
        { "http://LOCALHOST", true, true },
        { "http://[::1]:8848", true, true },
        { "http://0.0.0.0:8848", true, true },
        { "ftp://a.cn", false, false },
        { "http://", false, true },
        { "http://a.cn/x?y=1", false, false },
        { "http://a cn", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(qvs::CheckPublicUrl(c.url).empty(), c.acceptable);
        EXPECT_EQ(qvs::IsLoopbackUrl(c.url), c.loopback);
    }
}
