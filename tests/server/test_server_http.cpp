// The HTTP front: hostile bodies, the reply text, static files, TLS and a graceful stop.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <httplib.h>
#include <mutex>
#include <regex>
#include <thread>

#include "core/sign.h"
#include "server/actions/accounts.h"
#include "server/actions/wxlogin.h"
#include "server/http/reply.h"
#include "support/testserver.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that can't be opened yields an empty string.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first so nested paths work; the unnamed stream closes and flushes at
// the end of the statement, before the next step links or serves the file.
void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every malformed body must come back as HTTP 200 with a JSON envelope whose ret isn't 200 and
// whose msg names the problem; the closing login shows one bad body doesn't stop the server.
TEST(ServerHttp, HostileBodiesGetAnEnvelopeAndTheServerKeepsServing)
{
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient c(server.url());

    // The user name is 10u << 20 = 10,485,760 bytes, and the lines are signed, so the body gets
    // past the signature check and reaches the login step, which must answer "login wrong".
    std::vector<std::string> hugeLogin { "s=Xkuser.login", "ver=7", "u=" + std::string(10u << 20, 'a'), "p=secret123",
        "t=1" };
    std::string hugeSigned = qv::BuildFormBody(hugeLogin) + "&sign=" + qv::SignLines(hugeLogin);
    // Many distinct pairs: refused before any per-pair work that grows faster than the body.
    std::string manyPairs = "s=Xkuser.login";
    // Each pair such as "&a0=" or "&a299999=" has a new name, so the repeated-name check never
    // fires and only the pair count can refuse it.
    for (int i = 0; i < 300000; ++i)
        manyPairs += "&a" + std::to_string(i) + "=";
    struct Case
    {
        const char* what;
        std::string body;
        std::string msg;
    } cases[] = {
        { "empty body", "", qvs::kMsgEmptyBody },
        { "10 MB signed login", hugeSigned, qvs::kMsgLoginWrong },
        { "10 MB of one name", "x" + std::string(10u << 20, 'y'), qvs::kMsgUnknownAction },
        { "bad hex digits", "s=Xkuser.login&u=%ZZabc", qvs::kMsgBadEncoding },
        { "escape cut short", "s=Xkuser.login&u=%4", qvs::kMsgBadEncoding },
        { "escape in a name", "s%G0=Xkuser.login", qvs::kMsgBadEncoding },
        { "repeated name", "s=Xkuser.login&u=a&u=b", std::string(qvs::kMsgRepeatedParam) + "u" },
        { "repeated action", "s=Xkuser.login&s=Xkuser.register", std::string(qvs::kMsgRepeatedParam) + "s" },
        { "raw non-UTF-8 bytes", "s=Xkuser.login&u=\xff\xfe\xfd", qvs::kMsgBadUtf8 },
        { "encoded non-UTF-8 bytes", "s=Xkuser.login&u=%C0%AF", qvs::kMsgBadUtf8 },
        { "UTF-8 cut in half", "s=Xkuser.login&u=%E4%B8", qvs::kMsgBadUtf8 },
        { "only separators", "&&&", qvs::kMsgUnknownAction },
        { "300000 pairs", manyPairs, qvs::kMsgTooManyParams },
        { "JSON instead of a form", "{\"s\":\"Xkuser.login\"}", qvs::kMsgUnknownAction },
    };
    // HTTP 200 is expected even for failures, because the outcome travels in ret and msg.
    for (const Case& k : cases) {
        auto r = c.postBody(k.body);
        EXPECT_EQ(r.status, 200) << k.what;
        ASSERT_TRUE(r.isJson) << k.what << ": " << r.text.substr(0, 200);
        EXPECT_NE(r.ret(), "200") << k.what;
        EXPECT_EQ(r.msg(), k.msg) << k.what;
    }
    // Only the form encoding is parsed; a multipart body gets the bad-encoding message.
    auto multipart = c.postBody(
        "--b\r\nContent-Disposition: form-data; name=\"s\"\r\n\r\nx\r\n--b--\r\n", "multipart/form-data; boundary=b");
    EXPECT_EQ(multipart.msg(), qvs::kMsgBadEncoding);

    EXPECT_FALSE(c.login("boss01", "secret123").empty()) << "still serving";
}

TEST(ServerHttp, BodyOverTheLimitGetsAnEnvelopeNotADroppedConnection)
{
    qvt::TestServer server;
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient c(server.url());
    // The limit comes from the running server's config and must be at least 16u << 20 = 16,777,216
    // bytes.
    size_t limit = server.server().config().payloadMaxBytes;
    EXPECT_GE(limit, 16u << 20) << "print templates with pictures must fit";
    // The value alone is limit + 1 bytes, so with the prefix the body is over the limit; the reply
    // is still an envelope with ret 413, not a closed connection.
    auto r = c.postBody("s=Xkuser.login&u=" + std::string(limit + 1, 'a'));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.ret(), "413");
    EXPECT_EQ(r.msg(), qvs::kMsgTooLarge);
    EXPECT_FALSE(c.login("boss01", "secret123").empty());
}

TEST(ServerHttp, ReplyTextIsCompactRawUtf8WithRetFirstAndNoTrailingNewline)
{
    qvt::TestServer server;
    server.createAdmin("用户一二", "secret123");
    // A raw httplib client is used so the exact reply bytes and headers can be checked.
    httplib::Client cli(server.url());
    std::vector<std::string> lines { "s=Xkuser.login", "ver=7", "u=用户一二", "p=secret123", "t=1" };
    auto res = cli.Post("/", qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines),
        "application/x-www-form-urlencoded; charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const std::string& t = res->body;
    // rfind at position 0 returns 0 only if the body starts with that text, so ret comes first and
    // data second.
    EXPECT_EQ(t.rfind("{\"ret\":200,\"data\":{", 0), 0u) << t;
    EXPECT_EQ(t.back(), '}');
    EXPECT_EQ(t.find('\n'), std::string::npos);
    // No quote followed by ": " means no space after a key's colon.
    EXPECT_EQ(t.find("\": "), std::string::npos) << "compact";
    EXPECT_NE(t.find("\"username\":\"用户一二\""), std::string::npos);
    // msg is the last member, and the body ends right after its closing brace.
    const std::string tail = ",\"msg\":\"登录成功\"}";
    ASSERT_GT(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);

    // Failures have the same shape, also with HTTP 200.
    auto bad = cli.Post("/", "s=nope", "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 200);
    EXPECT_EQ(bad->body, "{\"ret\":404,\"data\":{},\"msg\":\"未知的接口\"}");
}

// A new folder under the temporary folder; empty on failure.
std::string MakeTempDir(const std::string& prefix)
{
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the writable
    // templ.data() is passed and templ is returned.
    std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return mkdtemp(templ.data()) ? templ : std::string();
}

TEST(ServerHttp, StaticFilesAreServedAndEscapesRefused)
{
    const std::string root = MakeTempDir("qvtest-static");
    ASSERT_FALSE(root.empty());
    WriteFile(fs::path(root) / "secret.txt", "secret");
    // A 4-byte zip signature plus 200,000 bytes gives the 200,004-byte size checked below.
    WriteFile(fs::path(root) / "www" / "pkg" / "v8.zip", std::string("PK\x03\x04", 4) + std::string(200000, 'z'));
    WriteFile(fs::path(root) / "www" / ".hidden", "h");
    WriteFile(fs::path(root) / "www" / "xiazai.png", qvs::QrPng("the operator's own picture"));
    // A link inside the served folder pointing at a file outside it.
    fs::create_symlink(fs::path(root) / "secret.txt", fs::path(root) / "www" / "out.txt");
    // A folder whose index page is a link out of the root.
    fs::create_directories(fs::path(root) / "www" / "lnk");
    fs::create_symlink(fs::path(root) / "secret.txt", fs::path(root) / "www" / "lnk" / "index.html");

    qvt::TestServerOptions o;
    // Only www is served, so secret.txt sits one level above the root.
    o.staticDir = (fs::path(root) / "www").string();
    {
        // The inner block stops the server before the folder is removed.
        qvt::TestServer server(o);
        httplib::Client cli(server.url());
        auto png = cli.Get("/xiazai.png");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->status, 200);
        EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(png->body, ReadFile(fs::path(root) / "www" / "xiazai.png"));
        auto zip = cli.Get("/pkg/v8.zip");
        ASSERT_TRUE(zip);
        EXPECT_EQ(zip->status, 200);
        EXPECT_EQ(zip->body.size(), 200004u);

        struct Case
        {
            const char* path;
            int status;
        } cases[] = { { "/../secret.txt", 403 }, { "/%2e%2e/secret.txt", 403 }, { "/pkg/../../secret.txt", 403 },
            { "/pkg/..%2f..%2fsecret.txt", 403 }, { "/.hidden", 403 }, { "/out.txt", 403 }, { "/pkg//v8.zip", 403 },
            { "/pkg\\..\\..\\secret.txt", 403 }, { "/missing.png", 404 }, { "/pkg", 404 }, { "/", 404 }, { "//", 403 },
            { "/pkg/", 404 }, { "/lnk/", 403 } };
        for (const Case& k : cases) {
            auto r = cli.Get(k.path);
            ASSERT_TRUE(r) << k.path;
            EXPECT_EQ(r->status, k.status) << k.path;
            // Error bodies must never carry the file's text and must parse as JSON.
            EXPECT_EQ(r->body.find("secret"), std::string::npos) << k.path;
            qv::Json j;
            EXPECT_TRUE(qv::ParseJson(r->body, j)) << k.path;
        }
    }
    // Runs after the server is destroyed, so nothing still has the files open.
    fs::remove_all(root);
}

TEST(ServerHttp, AFolderAddressServesItsIndexPage)
{
    const std::string root = MakeTempDir("qvtest-index");
    ASSERT_FALSE(root.empty());
    WriteFile(fs::path(root) / "index.html", "<p>home</p>");
    WriteFile(fs::path(root) / "qvweb" / "index.html", "<p>help</p>");
    WriteFile(fs::path(root) / "empty" / "a.txt", "a");
    qvt::TestServerOptions o;
    o.staticDir = root;
    {
        qvt::TestServer server(o);
        httplib::Client cli(server.url());
        struct Case
        {
            const char* path;
            int status;
            const char* body;
        } cases[] = { { "/", 200, "<p>home</p>" }, { "/qvweb/", 200, "<p>help</p>" }, { "/qvweb", 200, "<p>help</p>" },
            { "/index.html", 200, "<p>home</p>" }, { "/empty/", 404, nullptr }, { "/qvweb//", 403, nullptr } };
        for (const Case& k : cases) {
            auto r = cli.Get(k.path);
            ASSERT_TRUE(r) << k.path;
            EXPECT_EQ(r->status, k.status) << k.path;
            if (k.body) {
                EXPECT_EQ(r->body, k.body) << k.path;
                EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
            }
        }
    }
    fs::remove_all(root);
}

// The home and help pages shipped with the server: served for the client's two status-bar links, and every
// picture and page they point to is there.
TEST(ServerHttp, ShippedHomeAndHelpPagesAndWhatTheyLinkTo)
{
    // The default server, with no static folder given, serves the shipped pages.
    qvt::TestServer server;
    qvt::ApiClient c(server.url());
    struct Page
    {
        const char* path;
        const char* base; // where its relative links start
        const char* says;
    } pages[] = { { "/", "/", "Quorvane进销存" }, { "/qvweb/pchelp.html", "/qvweb/", "使用帮助" } };
    for (const Page& p : pages) {
        auto r = c.get(p.path);
        ASSERT_EQ(r.status, 200) << p.path;
        EXPECT_NE(r.text.find(p.says), std::string::npos) << p.path;
        EXPECT_NE(r.text.find("<html lang=\"zh-CN\">"), std::string::npos);
        // Matches src or href values without '#' or ':', so anchors and links with a scheme are
        // skipped.
        std::regex link(R"re((src|href)="([^"#:]+)")re");
        int pictures = 0;
        for (auto it = std::sregex_iterator(r.text.begin(), r.text.end(), link); it != std::sregex_iterator(); ++it) {
            std::string target = (*it)[2].str();
            // A "../" link drops those three characters and starts at "/", so "../a.png" becomes
            // "/a.png"; any other link is joined to the page's base, so "b.png" on the help page
            // becomes "/qvweb/b.png".
            std::string url = target.rfind("../", 0) == 0 ? "/" + target.substr(3) : std::string(p.base) + target;
            auto got = c.get(url);
            EXPECT_EQ(got.status, 200) << p.path << " -> " << url;
            if (target.size() > 4 && target.substr(target.size() - 4) == ".png") {
                // The first 8 bytes must be the PNG signature.
                EXPECT_EQ(got.text.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << url;
                ++pictures;
            }
        }
        // Each page must link at least one picture, so the loop above really checked one.
        EXPECT_GT(pictures, 0) << p.path;
    }
}

TEST(ServerHttp, QrPicturesAreServedWithoutAStaticFolderOfTheirOwn)
{
    qvt::TestServer server;
    qvt::ApiClient c(server.url());
    for (const char* name : { "/xiazai.png", "/kefu.png" }) {
        auto r = c.get(name);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.text.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    }
}

TEST(ServerHttp, TlsServesTheSameApi)
{
    qvt::TestServerOptions o;
    o.tls = true;
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");
    EXPECT_EQ(server.url().rfind("https://", 0), 0u);
    qvt::ApiClient c(server.url());
    EXPECT_FALSE(c.login("boss01", "secret123").empty());
}

TEST(ServerHttp, StopLetsARequestInProgressFinish)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> entered { false };
    qvt::TestServerOptions o;
    // The added action sets entered, blocks until release is true, and only then writes a row, so
    // the write shows the handler ran to its end after stop began.
    o.addActions = [&](qvs::ActionTable& t) {
        t.add("Test.slow", [&](qvs::RequestContext& ctx) {
            entered = true;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return release; });
            qvs::Database::Writer w = ctx.db.write();
            w->exec("INSERT INTO site_settings (key, value) VALUES ('slow', 'done')");
            return qvs::Ok(qvs::Json { { "done", true } });
        });
    };
    qvt::TestServer server(o);
    server.createAdmin("boss01", "secret123");
    qvt::ApiClient c(server.url());
    std::string token = c.login("boss01", "secret123");

    qvt::ApiClient::Result slow;
    // The slow call runs on its own thread because it blocks until release.
    std::thread caller([&] { slow = c.call("Test.slow", {}, token); });
    // Waits at most about 5000 ms for the handler to start.
    for (int i = 0; i < 5000 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    // stop runs on a thread of its own, since it must wait for the blocked handler.
    std::thread stopper([&] { server.stop(); });
    // The listener closes first; only then is the handler let go.
    for (int i = 0; i < 5000 && c.get("/xiazai.png").status != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(c.get("/xiazai.png").status, 0) << "no new connection after stop";
    {
        std::lock_guard<std::mutex> lock(m);
        // release is set under the mutex, so the wait's predicate can't miss it before notify_all.
        release = true;
    }
    cv.notify_all();
    // caller returns once the handler replies, and stopper returns after the stop completes.
    caller.join();
    stopper.join();
    EXPECT_EQ(slow.ret(), "200") << slow.text;
    // The row written after release is in the database, so the handler's write finished.
    EXPECT_EQ(server.queryValue("SELECT value FROM site_settings WHERE key = 'slow'"), "done");
}

} // namespace
