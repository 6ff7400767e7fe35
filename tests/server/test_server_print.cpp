// "s=Xprint.tplGet", "s=Xprint.tplSave" and "s=Xprint.tplReset": the base template until one is stored, the
// stored text given back byte for byte, reset, administrator-only writes, the ledger wall, sizes and shapes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/billtypes.h"
#include "core/json.h"
#include "server/actions/print.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// Three accounts back every test: boss01 administers one ledger, clerk01 is a member of that
// ledger holding the "*" right, and other01 administers a second, separate ledger.
class PrintServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<qvt::TestServer>();
        server->createAdmin("boss01", "secret123");
        server->createMember("boss01", "clerk01", "secret123", { "*" });
        server->createAdmin("other01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server->url());
        boss = client->login("boss01", "secret123");
        clerk = client->login("clerk01", "secret123");
        other = client->login("other01", "secret123");
        // A failed login yields an empty token, so this stops the test before any call runs
        // without a session.
        ASSERT_FALSE(boss.empty() || clerk.empty() || other.empty());
    }

    qvt::ApiClient::Result get(const std::string& key, const std::string& token)
    {
        return client->call("Xprint.tplGet", { "tpl_key=" + key }, token);
    }
    // The template text goes into the request unchanged; encoding it for the form is left to the
    // client.
    qvt::ApiClient::Result save(const std::string& key, const std::string& text, const std::string& token)
    {
        return client->call("Xprint.tplSave", { "tpl_key=" + key, "template=" + text }, token);
    }
    qvt::ApiClient::Result reset(const std::string& key, const std::string& token)
    {
        return client->call("Xprint.tplReset", { "tpl_key=" + key }, token);
    }
    // A missing or non-string "template" member is recorded as a failure and yields an empty
    // string, so the caller's comparison also fails instead of throwing.
    static std::string TemplateOf(const qvt::ApiClient::Result& r)
    {
        const Json& d = r.data();
        EXPECT_TRUE(d.contains("template") && d["template"].is_string()) << r.text;
        return d.contains("template") && d["template"].is_string() ? d["template"].get<std::string>() : "";
    }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string boss, clerk, other;
};

TEST_F(PrintServer, WithoutAStoredTemplateEachTypeGetsItsOwnBase)
{
    // The clerk reads here to show that any member may read a template, even though writing is
    // refused to members.
    for (const auto& t : qv::BillTypes()) {
        SCOPED_TRACE(t.key);
        qvt::ApiClient::Result r = get(t.key, clerk); // reading needs no right
        ASSERT_EQ(r.ret(), "200") << r.text;
        const std::string text = TemplateOf(r);
        EXPECT_EQ(text, qvs::BaseTemplateText(t.key));
        Json tpl;
        ASSERT_TRUE(qv::ParseJson(text, tpl) && tpl.is_object());
        EXPECT_EQ(qv::JsonStr(tpl, "name"), t.title);
        // Each base page is 210 by 297 millimetres, the A4 size.
        EXPECT_EQ(tpl["pageWidthMM"], 210);
        EXPECT_EQ(tpl["pageHeightMM"], 297);
        EXPECT_TRUE(tpl["items"].is_array() && !tpl["items"].empty());
    }
    // The two bill types must not share one base text.
    EXPECT_NE(qvs::BaseTemplateText("in"), qvs::BaseTemplateText("out"));
}

TEST_F(PrintServer, SavedTextComesBackByteForByteAndResetRestoresTheBase)
{
    // Non-ASCII, a backslash-u escape, a backslash, tabs and line breaks: nothing may be re-encoded.
    const std::string text = "{ \"name\" : \"销售单\\u4e2d \\\\ 😀\",\n\t\"items\" : [ ], \"x\": \"a&b=c+d%20\" }\r\n";
    // Confirms the literal itself is an acceptable object, so a later mismatch can only come from
    // storing or replying.
    ASSERT_TRUE(qvs::IsTemplateObjectText(text));
    qvt::ApiClient::Result s = save("out", text, boss);
    ASSERT_EQ(s.ret(), "200") << s.text;

    qvt::ApiClient::Result g = get("out", clerk);
    ASSERT_EQ(g.ret(), "200");
    EXPECT_EQ(TemplateOf(g), text);
    // Inspects the raw reply: the Chinese characters must appear unescaped, and the literal
    // backslash before u4e2d must appear doubled so the client decodes it back to the original six
    // characters.
    EXPECT_NE(g.text.find("\"template\":\"{ \\\"name\\\" : \\\"销售单\\\\u4e2d"), std::string::npos)
        << "raw UTF-8, and the backslash of \\u escaped: " << g.text.substr(0, 120);
    EXPECT_EQ(TemplateOf(get("sr", boss)), qvs::BaseTemplateText("sr")) << "only its own type";
    EXPECT_EQ(TemplateOf(get("out", other)), qvs::BaseTemplateText("out")) << "another ledger sees its own";

    const std::string second = "{\"items\":[],\"name\":\"第二版\"}";
    ASSERT_EQ(save("out", second, boss).ret(), "200");
    EXPECT_EQ(TemplateOf(get("out", boss)), second);
    // Two saves for the same ledger and type leave one row, so the second save replaces the first.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM print_templates"), "1");

    qvt::ApiClient::Result r = reset("out", boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(TemplateOf(r), qvs::BaseTemplateText("out"));
    EXPECT_EQ(TemplateOf(get("out", boss)), qvs::BaseTemplateText("out"));
    // A reset deletes the stored row, and the base template is served again.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM print_templates"), "0");
    EXPECT_EQ(reset("out", boss).ret(), "200") << "resetting a base template is harmless";
}

TEST_F(PrintServer, OnlyTheAdministratorSavesOrResets)
{
    ASSERT_EQ(save("in", "{\"items\":[]}", boss).ret(), "200");
    // The clerk's "*" right is not enough: saving and resetting are refused for any member who is
    // not the administrator.
    for (const auto& r : { save("in", "{\"items\":[],\"name\":\"x\"}", clerk), reset("in", clerk) }) {
        EXPECT_EQ(r.ret(), "403") << r.text;
        EXPECT_EQ(r.msg(), qvs::kMsgAdminOnly);
    }
    // The refused attempts must leave the administrator's text unchanged.
    EXPECT_EQ(TemplateOf(get("in", boss)), "{\"items\":[]}");
}

TEST_F(PrintServer, ATemplateOfSeveralMegabytesPassesAndOneBeyondTheLimitIsRefused)
{
    // An embedded picture: Base64 holds "+" and "/", which the form encoding turns into three bytes each.
    std::string picture;
    picture.reserve(5u * 1024 * 1024);
    // Appends whole chunks until the total reaches 5 MiB, so the result can slightly exceed that
    // size; each chunk holds "+" and "/" so the encoded request grows beyond the text length.
    while (picture.size() < 5u * 1024 * 1024)
        picture += "iVBORw0KGgo+AAAANSUhEUg/AAAAMAAAADAIAAAAtIA==";
    const std::string big = "{\"items\":[{\"type\":\"image\",\"filePath\":\"data:image/png;base64," + picture + "\"}]}";
    qvt::ApiClient::Result s = save("pr", big, boss);
    ASSERT_EQ(s.ret(), "200") << s.text.substr(0, 200);
    EXPECT_TRUE(TemplateOf(get("pr", boss)) == big);

    // The name alone is kMaxTemplateBytes long, so the wrapper bytes push the whole text past the
    // limit.
    const std::string huge = "{\"name\":\"" + std::string(qvs::kMaxTemplateBytes, 'a') + "\",\"items\":[]}";
    qvt::ApiClient::Result h = save("pr", huge, boss);
    EXPECT_EQ(h.ret(), "413");
    EXPECT_EQ(h.msg(), qvs::kMsgTemplateTooLarge);
    // A refused save keeps the earlier large template intact.
    EXPECT_TRUE(TemplateOf(get("pr", boss)) == big);
}

TEST_F(PrintServer, OnlyAJsonObjectIsStoredAndOnlyForTheFourTypes)
{
    // Both strings nest 200000 arrays. The first is well formed and must be stored; the second
    // never closes them and must be refused.
    const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string broken = "{\"a\":" + std::string(200000, '[') + "}";
    const struct
    {
        std::string key, text;
        bool ok;
    } cases[] = {
        { "out", "{}", true },
        { "out", " \r\n{\"items\":[]} ", true },
        { "out", deep, true },
        { "out", "", false },
        { "out", "   ", false },
        { "out", "[]", false },
        { "out", "\"{}\"", false },
        { "out", "{\"items\":[]", false },
        { "out", "{} {}", false },
        { "out", "{\"a\":1} trailing", false },
        { "out", broken, false },
        { "xx", "{}", false },
        { "", "{}", false },
        { "OUT", "{}", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.text.substr(0, 40));
        qvt::ApiClient::Result r = save(c.key, c.text, boss);
        EXPECT_EQ(r.ret() == "200", c.ok) << r.text;
        // The message is checked only for valid type keys, because an unknown key is refused for a
        // different reason.
        if (!c.ok && qv::IsBillTypeKey(c.key)) {
            EXPECT_EQ(r.msg(), qvs::kMsgBadTemplate);
        }
    }
    // "IN" shows that type keys are case-sensitive.
    for (const char* key : { "xx", "", "IN" }) {
        EXPECT_EQ(get(key, boss).ret(), "400") << key;
        EXPECT_EQ(reset(key, boss).ret(), "400") << key;
    }
    // "deep" is the last accepted save for "out" in the case table, so every later refusal must
    // have left it in place.
    EXPECT_EQ(TemplateOf(get("out", boss)), deep) << "the last good save stays";
}

} // namespace
