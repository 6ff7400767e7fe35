// The request layer's text rules: the signed copy and its body, the envelope check, the JSON-aware
// unescaping, and the one-second duplicate guard.
#include <QStringDecoder>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sign.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "test_xhttp_server.h"

namespace {

TEST(XhttpSign, SignedCopyAndBody)
{
    struct Case
    {
        QStringList lines;
        std::string sign;
        std::string body;
    } cases[] = {
        // Names sort io, page, perpage, r, s, t: the signed text is "12205000Xjz.page1700000000".
        { { "s=Xjz.page", "io=1", "page=2", "perpage=20", "t=1700000000", "r=5000" },
            "a43c392dfd30b5278ddc7759c29382f3",
            "s=Xjz.page&io=1&page=2&perpage=20&t=1700000000&r=5000&sign=a43c392dfd30b5278ddc7759c29382f3" },
        { { "v=a b+中", "n=1" }, "6af3dc97d0b1eb5788d53e2b89363b1f",
            "v=a%20b%2B%E4%B8%AD&n=1&sign=6af3dc97d0b1eb5788d53e2b89363b1f" },
        // An empty name is signed ("secret" + "a") but not sent.
        { { "s=a", "=secret" }, "4f356e71899d4e6ac647d2ed22a81dd2", "s=a&sign=4f356e71899d4e6ac647d2ed22a81dd2" },
        { { "v=", "s=v" }, "9e3669d19b675bd57058fd4664205d2a", "v=&s=v&sign=9e3669d19b675bd57058fd4664205d2a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string sign;
        const std::vector<std::string> copy = xhttp::SignedCopy(c.lines, &sign);
        EXPECT_EQ(sign, c.sign);
        ASSERT_EQ(copy.size(), static_cast<size_t>(c.lines.size()) + 1);
        for (int i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(copy[static_cast<size_t>(i)], c.lines[i].toStdString());
        EXPECT_EQ(copy.back(), "sign=" + c.sign);
        EXPECT_EQ(qv::BuildFormBody(copy), c.body);
    }
}

TEST(XhttpEnvelope, StreamToTextAndEnvelopeCheck)
{
    struct Case
    {
        std::string raw;
        std::string text;
        bool envelope;
    } cases[] = {
        { "{\"ret\":200,\"data\":{},\"msg\":\"\"}", "{\"ret\":200,\"data\":{},\"msg\":\"\"}", true },
        { "\xEF\xBB\xBF{\"ret\":200}", "{\"ret\":200}", true },
        { "{\"RET\":200}", "{\"RET\":200}", true },
        { "{\"Ret\":\"200\"}", "{\"Ret\":\"200\"}", true },
        { "{\"ret\":200}\n", "{\"ret\":200}\n", false },
        { "{\"ret\":200} ", "{\"ret\":200} ", false },
        { " {\"ret\":200}", " {\"ret\":200}", false },
        { "{\"data\":{},\"ret\":200}", "{\"data\":{},\"ret\":200}", false },
        { "{\"rett\":1}", "{\"rett\":1}", false },
        { "<html><body>502 Bad Gateway</body></html>", "<html><body>502 Bad Gateway</body></html>", false },
        { "", "", false },
        { "\xEF\xBB\xBF", "", false },
        { "{\"ret\"", "{\"ret\"", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string text = xhttp::StreamToText(c.raw);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(xhttp::LooksLikeEnvelope(text), c.envelope);
    }
}

bool ValidUtf8(const std::string& s)
{
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString out = dec(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    (void)out;
    return !dec.hasError();
}

TEST(XhttpUnescape, JsonAwareEscapes)
{
    struct Case
    {
        const char* in;
        const char* out;
        int json; // 2: JSON in, the same value out; 1: JSON out (the parser rejects a lone surrogate escape)
    } cases[] = {
        { R"({"a":"\u4e2d\u6587"})", "{\"a\":\"中文\"}", 2 },
        { R"({"a":"\u4E2D"})", "{\"a\":\"中\"}", 2 },
        { R"({"a":"\u00e9\u0020\u002f\u007f"})", "{\"a\":\"é /\x7f\"}", 2 },
        // A stored backslash followed by "u" (a path, or JSON text kept in a field) is no escape.
        { R"({"a":"D:\\user"})", R"({"a":"D:\\user"})", 2 },
        { R"({"a":"\\u4e2d"})", R"({"a":"\\u4e2d"})", 2 },
        { R"({"a":"\\\\u4e2d"})", R"({"a":"\\\\u4e2d"})", 2 },
        { R"({"a":"\\\u4e2d"})", "{\"a\":\"\\\\中\"}", 2 },
        { R"({"tpl":"{\"k\":\"\\u4e2d\"}"})", R"({"tpl":"{\"k\":\"\\u4e2d\"}"})", 2 },
        // Quote, backslash and control characters stay escaped.
        { R"({"a":"\u0022q\u0022"})", R"({"a":"\u0022q\u0022"})", 2 },
        { R"({"a":"\u005C"})", R"({"a":"\u005C"})", 2 },
        { R"({"a":"l1\u000al2\u0009\u001F"})", R"({"a":"l1\u000al2\u0009\u001F"})", 2 },
        { R"({"a":"\n\t\/\""})", R"({"a":"\n\t\/\""})", 2 },
        // Surrogate pairs are joined; a lone half becomes U+FFFD.
        { R"({"a":"\ud83d\ude00"})", "{\"a\":\"\xF0\x9F\x98\x80\"}", 2 },
        { R"({"a":"\uD83D\uDE00!"})", "{\"a\":\"\xF0\x9F\x98\x80!\"}", 2 },
        { R"({"a":"\ud83dx"})", "{\"a\":\"\xEF\xBF\xBDx\"}", 1 },
        { R"({"a":"\ude00"})", "{\"a\":\"\xEF\xBF\xBD\"}", 1 },
        { R"({"a":"\ud83d\ud83d\ude00"})", "{\"a\":\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"}", 1 },
        { R"({"a":"\ud83d\u0041"})",
            "{\"a\":\"\xEF\xBF\xBD"
            "A\"}",
            1 },
        { R"({"ret":200,"data":[],"msg":"ok"})", R"({"ret":200,"data":[],"msg":"ok"})", 2 },
        // Four characters that are not hexadecimal become "?", whole characters at a time.
        { R"({"a":"x\uZZZZy"})", R"({"a":"x?y"})", 0 },
        { "\\u中文中文x", "?x", 0 },
        { "end\\", "end\\", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string out = xhttp::UnescapeUnicodeUtf8(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(ValidUtf8(out));
        qv::Json before, after;
        if (c.json >= 1) {
            EXPECT_TRUE(qv::ParseJson(out, after)) << out;
        }
        if (c.json == 2) {
            ASSERT_TRUE(qv::ParseJson(c.in, before));
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_EQ(xhttp::UnescapeUnicode(QStringLiteral(R"(["\u4e2d\u6587"])")), QStringLiteral("[\"中文\"]"));
}

TEST(XhttpParams, CommonParameters)
{
    EXPECT_TRUE(ApiTimeParam().startsWith("t="));
    EXPECT_TRUE(ApiTickParam().startsWith("r="));
    bool ok = false;
    ApiTimeParam().mid(2).toLongLong(&ok);
    EXPECT_TRUE(ok);
    ApiTickParam().mid(2).toUInt(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ApiTokenParam().startsWith("token="));
}

std::uint64_t g_fakeTick = 0;
std::uint64_t FakeTick()
{
    return g_fakeTick;
}

TEST(XhttpGuard, DropsAnIdenticalRequestWithinOneSecond)
{
    xhttp::ResetDuplicateGuard();
    xhttp::SetTickSource(&FakeTick);
    const QString url = QString("http://127.0.0.1:%1/api").arg(qvt::RefusingPort());
    const QStringList a { "s=Xbill.save", "t=1700000000" };
    const QStringList b { "s=Xbill.save", "t=1700000001" };
    struct Step
    {
        std::uint64_t tick;
        const QStringList* list;
        bool dropped;
    } steps[] = {
        { 10000, &a, false },
        { 10999, &a, true },
        { 11000, &a, false }, // a dropped call does not move the guard's time
        { 10500, &a, true }, // the clock going back counts as "within"
        { 10500, &b, false },
        { 10600, &a, false },
    };
    int replies = 0;
    std::vector<QStringList> words(std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.tick);
        g_fakeTick = s.tick;
        QStringList* mine = &words[i];
        SignAndPostRequest(
            url, nullptr, *s.list, nullptr, [&replies](const QString&) { ++replies; },
            [mine](const QString& w) { mine->append(w); });
        // Worker words need the event loop, so what is there now came from the call itself: a dropped
        // request hears "end" before the call returns.
        EXPECT_EQ(words[i], s.dropped ? QStringList { "end" } : QStringList {});
    }
    xhttp::SetTickSource(nullptr);
    ASSERT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(replies, 4);
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(words[i], steps[i].dropped ? QStringList { "end" } : (QStringList { "star", "end" })) << i;
}

} // namespace
