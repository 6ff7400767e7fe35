// The request layer against a scripted local HTTP server: what goes on the wire, what the callbacks see
// and in which order, transport failures, throwing callbacks, destroyed requesters, and quitting with
// requests still running.
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "app/loadingindicator.h"
#include "app/u_data.h"
#include "core/json.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "test_xhttp_server.h"

namespace {

// Equals ScriptedServer's default answer, so a request served without a handler delivers exactly
// this text.
const QString kOk = QStringLiteral("{\"ret\":200,\"data\":{},\"msg\":\"\"}");
// These are the texts the request layer delivers in place of a body: one when the transport fails,
// one when the answer is not an envelope. The tests compare against them without relying on their
// content.
const QString kFailed = QString::fromUtf8(kEnvelopeFailed);
const QString kUnrecognised = QString::fromUtf8(kEnvelopeUnrecognised);

class XhttpWire : public ::testing::Test
{
protected:
    // The duplicate guard is reset so a body posted by an earlier test is not dropped, and both
    // time-outs go back to the values the tests assume.
    void SetUp() override
    {
        xhttp::ResetDuplicateGuard();
        xhttp::SetTimeouts(8000, 20000);
    }
    // The gate is opened first so a request held there can finish. Waiting for no active workers
    // keeps late callbacks, which write to this fixture, from outliving it.
    void TearDown() override
    {
        server.Open();
        EXPECT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
        xhttp::SetTimeouts(8000, 20000);
    }

    static bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    // offMain counts callbacks that run off the application's main thread; every test that checks
    // it expects zero.
    TReplyEvent reply()
    {
        return [this](const QString& r) {
            offMain += !OnMainThread();
            events << "reply:" + r;
        };
    }
    TStatusEvent status()
    {
        return [this](const QString& s) {
            offMain += !OnMainThread();
            events << s;
        };
    }
    bool waitEvents(int n)
    {
        return qvt::WaitFor([&] { return events.size() >= n; });
    }
    bool idle()
    {
        return qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; });
    }

    qvt::ScriptedServer server;
    QStringList events;
    int offMain = 0;
    // Stays alive for the whole test and serves as the requester object, unlike the object deleted
    // in DestroyedContextGetsNoReplyButEndStillArrives.
    QObject context;
};

// On success the words come first: star, then end, then the reply.
TEST_F(XhttpWire, SendsTheSignedFormWithTheSixHeadersInOrder)
{
    const QStringList extra { "X-Shop=7" };
    SignAndPostRequest(QString::fromStdString(server.url()), &extra,
        { "s=Xjz.page", "io=1", "page=2", "perpage=20", "t=1700000000", "r=5000" }, &context, reply(), status());
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events, (QStringList { "star", "end", "reply:" + kOk }));
    EXPECT_EQ(offMain, 0);

    const auto req = server.received();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].requestLine, "POST /api HTTP/1.1");
    EXPECT_EQ(
        req[0].body, "s=Xjz.page&io=1&page=2&perpage=20&t=1700000000&r=5000&sign=a43c392dfd30b5278ddc7759c29382f3");
    const std::vector<std::string>& h = req[0].headers;
    const char* six[] = {
        "content-type:application/x-www-form-urlencoded; charset=UTF-8",
        "Connection: keep-alive",
        "User-Agent: winapi",
        "Accept: application/json,",
        "Accept-Charset: UTF-8",
        "Accept-Language: zh-cn,zh;q=0.5",
        "X-Shop:7",
    };
    // Each wanted line must be present verbatim and sit after the one before it. The extra
    // "X-Shop=7" entry is expected as the header "X-Shop:7".
    long prev = -1;
    for (const char* want : six) {
        const auto it = std::find(h.begin(), h.end(), want);
        ASSERT_NE(it, h.end()) << want;
        EXPECT_GT(it - h.begin(), prev) << want;
        prev = it - h.begin();
    }
    // Headers are counted by name ignoring case, so the lowercase content-type line must have no
    // second Content-Type beside it, and no Expect header may be sent.
    auto named = [&](const char* prefix) {
        return std::count_if(h.begin(), h.end(),
            [&](const std::string& l) { return strncasecmp(l.c_str(), prefix, strlen(prefix)) == 0; });
    };
    EXPECT_EQ(named("User-Agent:"), 1);
    EXPECT_EQ(named("Content-Type:"), 1);
    EXPECT_EQ(named("Accept:"), 1);
    EXPECT_EQ(named("Expect:"), 0);
}

TEST_F(XhttpWire, AnswersBecomeRepliesOrTheUnrecognisedEnvelope)
{
    struct Case
    {
        int status;
        std::string body;
        QString delivered;
    } cases[] = {
        { 200, R"({"ret":200,"data":{"n":"\u4e2d\u6587"},"msg":""})", R"({"ret":200,"data":{"n":"中文"},"msg":""})" },
        { 200, "\xEF\xBB\xBF{\"ret\":200}", "{\"ret\":200}" },
        { 200, "{\"RET\":\"200\"}", "{\"RET\":\"200\"}" },
        { 500, R"({"ret":500,"data":{},"msg":"服务器忙"})", R"({"ret":500,"data":{},"msg":"服务器忙"})" },
        { 404, "{\"ret\":404}", "{\"ret\":404}" },
        { 200, "{\"ret\":200}\n", kUnrecognised },
        { 502, "<html><body>Bad Gateway</body></html>", kUnrecognised },
        { 200, "", kUnrecognised },
        { 200, "ok", kUnrecognised },
    };
    // n makes every body differ, so the one-second duplicate guard does not drop a case's request.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // c is captured by value because the handler runs on a server thread.
        server.setHandler([c](const qvt::RawRequest&) { return qvt::HttpResponse(c.status, c.body); });
        events.clear();
        SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", QString("n=%1").arg(++n) },
            nullptr, reply(), status());
        ASSERT_TRUE(waitEvents(3));
        EXPECT_EQ(events, (QStringList { "star", "end", "reply:" + c.delivered }));
    }
    EXPECT_EQ(offMain, 0);
}

TEST_F(XhttpWire, StoredBackslashUKeepsTheReplyJson)
{
    // A remark typed as D:\user is sent by the server as "D:\\user".
    server.setHandler([](const qvt::RawRequest&) {
        return qvt::HttpResponse(200, R"({"ret":200,"data":{"remark":"D:\\user\\\u4e2d","n":"\u6587"},"msg":""})");
    });
    QString got;
    SignAndPostRequest(
        QString::fromStdString(server.url()), nullptr, { "s=Xbill.detail" }, &context,
        [&](const QString& r) { got = r; }, nullptr);
    ASSERT_TRUE(qvt::WaitFor([&] { return !got.isEmpty(); }));
    qv::Json j;
    ASSERT_TRUE(qv::ParseJson(got.toStdString(), j)) << got.toStdString();
    EXPECT_EQ(qv::JsonStr(j["data"], "remark"), "D:\\user\\中");
    EXPECT_EQ(qv::JsonStr(j["data"], "n"), "文");
}

TEST_F(XhttpWire, TransportFailuresGiveTheFailedEnvelopeBeforeEnd)
{
    // Refused connection.
    SignAndPostRequest(QString("http://127.0.0.1:%1/api").arg(qvt::RefusingPort()), nullptr, { "s=Xa.b" }, &context,
        reply(), status());
    ASSERT_TRUE(waitEvents(3));
    // A failure delivers the failed envelope before "end", unlike a success, where the reply
    // follows "end".
    EXPECT_EQ(events, (QStringList { "star", "reply:" + kFailed, "end" }));

    // A server that takes the request and then says nothing for longer than the I/O time-out.
    events.clear();
    // The second value is the I/O time-out; at 300 ms it is far shorter than the closed gate will
    // hold the answer.
    xhttp::SetTimeouts(2000, 300);
    server.Close();
    SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.c" }, &context, reply(), status());
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events, (QStringList { "star", "reply:" + kFailed, "end" }));
    // A starved server thread may take the request in only after the client gave up on it.
    ASSERT_TRUE(qvt::WaitFor([&] { return server.count() >= 1; }));
    EXPECT_EQ(server.count(), 1u);

    // Without a reply callback only the words come.
    events.clear();
    // The gate is still closed, so this request fails too, and it carries no reply callback.
    SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.d" }, &context, nullptr, status());
    ASSERT_TRUE(idle());
    EXPECT_EQ(events, (QStringList { "star", "end" }));

    // A request's own deadline ends the wait long before the I/O time-out would.
    events.clear();
    xhttp::SetTimeouts(2000, 20000);
    // The trailing 300 is the request's own deadline, while the I/O time-out is back at 20
    // seconds.
    SignAndPostRequest(
        QString::fromStdString(server.url()), nullptr, { "s=Xa.e" }, &context, reply(), status(), 300);
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events, (QStringList { "star", "reply:" + kFailed, "end" }));
    EXPECT_EQ(offMain, 0);
}

TEST_F(XhttpWire, ThrowingCallbackDoesNotHarmTheNextRequest)
{
    struct Case
    {
        const char* what;
        TReplyEvent onReply;
        TStatusEvent onStatus;
    } cases[] = {
        { "std exception", [](const QString&) { throw std::runtime_error("handler failed"); }, nullptr },
        { "other exception", [](const QString&) { throw 42; }, nullptr },
        { "status callback", [](const QString&) {}, [](const QString&) { throw std::logic_error("status"); } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", QString("n=%1").arg(++n) },
            &context, c.onReply, c.onStatus);
        // Waits until the throwing request's worker is gone before the check request goes out. The
        // throwing cases post no words of their own, so the star, end and reply seen next belong
        // to the check request alone.
        ASSERT_TRUE(idle());
        events.clear();
        SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", QString("n=%1").arg(++n) },
            &context, reply(), status());
        ASSERT_TRUE(waitEvents(3));
        EXPECT_EQ(events, (QStringList { "star", "end", "reply:" + kOk }));
    }
}

TEST_F(XhttpWire, DestroyedContextGetsNoReplyButEndStillArrives)
{
    // With stall false the default handler answers. With stall true the handler returns nothing
    // and the server hangs up, so that request fails.
    for (bool stall : { false, true }) {
        SCOPED_TRACE(stall ? "failed request" : "answered request");
        events.clear();
        // The failed request fails only once the gate opens (the server then hangs up without a word): a
        // time-out could fire before the context is gone on a loaded machine.
        if (stall)
            server.setHandler([](const qvt::RawRequest&) { return std::string(); });
        server.Close();
        auto* dialog = new QObject;
        SignAndPostRequest(QString::fromStdString(server.url()), nullptr,
            { "s=Xa.b", stall ? QString("k=1") : QString("k=2") }, dialog, reply(), status());
        // Together the two conditions put the deletion in the middle of the request: it has
        // started, and the server holds it at the gate.
        ASSERT_TRUE(qvt::WaitFor([&] { return server.waiting() == 1 && events.contains("star"); }));
        delete dialog;
        server.Open();
        ASSERT_TRUE(idle());
        // The reply is suppressed for the deleted requester, whether it would carry an answer or
        // the failed envelope, but the words still come.
        EXPECT_EQ(events, (QStringList { "star", "end" }));
        // Restores the default answer for the next pass.
        server.setHandler(nullptr);
    }
}

TEST_F(XhttpWire, RepliesArriveInTheOrderTheyComplete)
{
    std::promise<void> releaseFirst;
    std::shared_future<void> first = releaseFirst.get_future().share();
    // The handler blocks the server thread serving A for up to ten seconds, until the promise is
    // set; B's thread answers meanwhile.
    server.setHandler([first](const qvt::RawRequest& r) {
        const bool isFirst = r.body.find("id=A") != std::string::npos;
        if (isFirst)
            first.wait_for(std::chrono::seconds(10));
        return qvt::HttpResponse(200, isFirst ? R"({"ret":"A"})" : R"({"ret":"B"})");
    });
    SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", "id=A" }, &context, reply(), nullptr);
    SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", "id=B" }, &context, reply(), nullptr);
    // No status callback is given, so events holds only replies. B's reply arriving first shows
    // that delivery follows completion, not posting order.
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(events, QStringList { R"(reply:{"ret":"B"})" });
    releaseFirst.set_value();
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(events, (QStringList { R"(reply:{"ret":"B"})", R"(reply:{"ret":"A"})" }));
}

TEST_F(XhttpWire, RedirectIsFollowedWithTheForm)
{
    server.setHandler([](const qvt::RawRequest& r) {
        // Only a request whose line starts with "POST /api " is redirected. The follow-up to
        // /moved gets kOk, and it must be a POST carrying the same body.
        if (r.requestLine.rfind("POST /api ", 0) == 0)
            return qvt::HttpResponse(302, "", "text/plain", "Location: /moved\r\n");
        return qvt::HttpResponse(200, kOk.toStdString());
    });
    SignAndPostRequest(QString::fromStdString(server.url()), nullptr, { "s=Xa.b", "v=1" }, &context, reply(), status());
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events, (QStringList { "star", "end", "reply:" + kOk }));
    const auto req = server.received();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[1].requestLine, "POST /moved HTTP/1.1");
    EXPECT_EQ(req[1].body, req[0].body);
}

TEST_F(XhttpWire, PostApiUsesTheSignedInAddressAndTheLoadingIndicator)
{
    qvt::TempDir dir;
    std::unique_ptr<Tf_data> own;
    // f_data is created in a temporary directory only when absent; own then destroys it at the end
    // of the test.
    if (!f_data)
        own = std::make_unique<Tf_data>(dir.path());
    sysmain()->ApiUrl = QString::fromStdString(server.url("/p"));
    sysmain()->Token = "tk1";

    // The quiet variant shows no loading window. The body starts with the given lines in order,
    // with "token=tk1" taken from the token set above, and then the sign.
    PostApiQuiet(&context, { "s=Xa.b", ApiTokenParam() }, reply());
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(events, QStringList { "reply:" + kOk });
    EXPECT_EQ(f_data->loading()->window(), nullptr);
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.received()[0].requestLine, "POST /p HTTP/1.1");
    EXPECT_EQ(server.received()[0].body.rfind("s=Xa.b&token=tk1&sign=", 0), 0u);

    events.clear();
    // Holding the answer at the closed gate keeps the PostApi request running long enough to see
    // its loading window appear. The window is gone again once the reply arrives.
    server.Close();
    PostApi(&context, { "s=Xa.c" }, reply());
    ASSERT_TRUE(qvt::WaitFor([&] { return server.waiting() == 1 && f_data->loading()->window() != nullptr; }));
    server.Open();
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(f_data->loading()->window(), nullptr);
}

// Quitting while requests run: the worker outlives the application object and must neither call back nor
// crash; and the process may end with a worker still waiting on the network.
void StartStalledRequest(qvt::ScriptedServer& server, int ioMs, bool* replied)
{
    // Closes the gate so the request cannot finish, then waits until the server holds it. No
    // context is given, so only the worker and the application object matter.
    xhttp::SetTimeouts(2000, ioMs);
    server.Close();
    SignAndPostRequest(
        QString::fromStdString(server.url()), nullptr, { "s=Xa.b" }, nullptr,
        [replied](const QString&) { *replied = true; }, [](const QString&) {});
    qvt::WaitFor([&] { return server.waiting() == 1; });
}

TEST(XhttpShutdownDeathTest, WorkerFinishingAfterTheApplicationIsGoneEndsQuietly)
{
    // The threadsafe style runs the death test's body in a fresh process started from the test
    // binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The application object is destroyed while the worker waits, and with a 200 ms I/O time-out
    // the worker fails soon after. The child exits 0 only if every worker ends within ten seconds
    // and no reply was delivered. std::_Exit skips exit handlers and static destructors.
    EXPECT_EXIT(
        {
            qvt::ScriptedServer server;
            bool replied = false;
            StartStalledRequest(server, 200, &replied);
            QCoreApplication::instance()->~QCoreApplication();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (xhttp::ActiveWorkers() > 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::_Exit(xhttp::ActiveWorkers() == 0 && !replied ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XhttpShutdownDeathTest, ProcessEndsWithAWorkerStillWaiting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The 60-second I/O time-out keeps the worker waiting, so std::exit runs the normal process
    // teardown with exactly one worker still active. Any other count exits 3.
    EXPECT_EXIT(
        {
            qvt::ScriptedServer server;
            bool replied = false;
            StartStalledRequest(server, 60000, &replied);
            QCoreApplication::instance()->~QCoreApplication();
            std::exit(xhttp::ActiveWorkers() == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
