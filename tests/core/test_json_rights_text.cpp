/*
 * Tests the small core helpers: reading a JSON member as text, parsing JSON under a depth limit,
 * the permission rule, e-mail validation, trimming, the API timestamp and strict digit parsing.
 * Each test feeds fixed inputs and compares them with hand-computed results, so a changed rule
 * shows up as a named failing case.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/rights.h"
#include "core/text.h"
#include "core/timeutil.h"

using namespace qv;

TEST(JsonStr, MembersAsText)
{
    Json o;
    ASSERT_TRUE(ParseJson(R"({"a":3.0,"b":3.25,"c":null,"d":false,"e":"x y","f":[1],"g":{},"h":-3,"ret":200,
                              "big":12345678901,"s":"200","t":true})",
        o));
    // Integral numbers lose their ".0" and booleans become words. Null, arrays, objects and a
    // missing name all give the default.
    struct Case
    {
        const char* name;
        const char* def;
        const char* want;
    } cases[] = {
        { "a", "", "3" },
        { "b", "", "3.25" },
        { "c", "x", "x" },
        { "d", "", "false" },
        { "t", "", "true" },
        { "e", "", "x y" },
        { "f", "dflt", "dflt" },
        { "g", "dflt", "dflt" },
        { "h", "", "-3" },
        { "missing", "m", "m" },
        { "ret", "", "200" },
        { "s", "", "200" },
        { "big", "", "12345678901" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonStr(o, c.name, c.def), c.want) << c.name;
    EXPECT_EQ(JsonStr(nullptr, "a", "none"), "none");
    Json arr = Json::array({ 1, 2 });
    EXPECT_EQ(JsonStr(arr, "a", "none"), "none") << "not an object";
}

TEST(ParseJson, BadTextDoesNotThrow)
{
    Json o;
    EXPECT_FALSE(ParseJson("{\"ret\":", o));
    EXPECT_FALSE(ParseJson("", o));
    EXPECT_TRUE(ParseJson("{\"中\":\"文\"}", o));
    EXPECT_EQ(DumpJson(o), "{\"中\":\"文\"}") << "raw UTF-8, compact";
}

TEST(ParseJson, NestingIsLimitedBeforeParsing)
{
    auto nested = [](size_t levels, const char* open, const char* close) {
        std::string t;
        for (size_t i = 0; i < levels; ++i)
            t += open;
        t += "1";
        for (size_t i = 0; i < levels; ++i)
            t += close;
        return t;
    };
    Json o;
    // Exactly kMaxJsonDepth levels is accepted and one more is refused.
    EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth, "[", "]"), o));
    EXPECT_FALSE(ParseJson(nested(kMaxJsonDepth + 1, "[", "]"), o));
    EXPECT_TRUE(o.is_null()) << "nothing kept from a refused text";
    // Deep enough to overflow the stack if it were parsed; refused at once.
    EXPECT_FALSE(ParseJson(nested(200000, "{\"a\":", "}"), o));
    // The deep run sits inside an object member, so depth is counted wherever it occurs, not only
    // from the first character.
    EXPECT_FALSE(ParseJson("[{\"a\":" + std::string(70000, '[') + std::string(70000, ']') + ",\"b\":1}]", o));
    // Brackets inside strings are text, escaped quotes included.
    EXPECT_TRUE(ParseJson("{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", o));
    // Depth is the deepest count of open brackets: "[[2]]" adds two levels to the outer one,
    // giving 3.
    EXPECT_EQ(JsonNestingDepth("[[1],[[2]]]"), 3u);
}

TEST(HasPermission, Rule)
{
    const std::vector<std::string> none;
    const std::vector<std::string> admin { "99" };
    const std::vector<std::string> member { "0" };
    // Role "99" passes any non-empty code with no rights listed. A "0" member needs "*" or the
    // exact code, compared without regard to case but with its blanks kept.
    EXPECT_TRUE(HasPermission(member, { "cg:add" }, "CG:ADD")) << "letter case ignored";
    EXPECT_TRUE(HasPermission(admin, none, "anything:at all"));
    EXPECT_FALSE(HasPermission(admin, { "*" }, "")) << "empty code always refused";
    EXPECT_TRUE(HasPermission(member, { "*" }, "xs:del"));
    EXPECT_FALSE(HasPermission(member, { "xs:view" }, "xs:del"));
    EXPECT_FALSE(HasPermission(none, none, "cg:view")) << "before login every right is refused";
    EXPECT_FALSE(HasPermission(member, { "cg:add " }, "cg:add")) << "no trimming of codes";
}

TEST(HasModuleAccess, AnyRightOfTheGroup)
{
    const std::vector<std::string> member { "0" };
    // A member needs at least one right of the group, such as "jc:del" for "jc"; role "99" needs
    // none.
    EXPECT_TRUE(HasModuleAccess(member, { "jc:del" }, "jc"));
    EXPECT_FALSE(HasModuleAccess(member, { "cg:view", "xs:add" }, "jc"));
    EXPECT_TRUE(HasModuleAccess({ "99" }, {}, "cw"));
}

TEST(IsValidEmail, Cases)
{
    struct Case
    {
        const char* text;
        bool want;
    } cases[] = {
        { "a@b.c", true },
        { "  name@mail.com \t", true },
        { "名字@例子.中国", true },
        { "", false },
        { "   ", false },
        { "ab.c", false },
        { "a@@b.c", false },
        { "a@b@c.d", false },
        { "@b.c", false },
        { "a@", false },
        { "a@bc", false },
        { "a@.bc", false },
        { "a@bc.", false },
        { "a b@c.d", false },
        { "a@b.c.", true },
        { "a\x01@b.c", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEmail(c.text), c.want) << "[" << c.text << "]";
}

TEST(TrimCtl, OnlyBlanksAndControlCharacters)
{
    // Only ASCII blanks and control characters are trimmed, so the U+3000 and U+00A0 cases come
    // back whole.
    EXPECT_EQ(TrimCtl(" \t\r\nabc \x01"), "abc");
    EXPECT_EQ(TrimCtl("\u3000abc\u3000"), "\u3000abc\u3000") << "ideographic space is text";
    EXPECT_EQ(TrimCtl("\u00a0x\u00a0"), "\u00a0x\u00a0") << "no-break space is text";
    EXPECT_EQ(TrimCtl("    "), "");
    // Each of the two characters takes three bytes in UTF-8.
    EXPECT_EQ(Utf8ByteLength(TrimCtl(" 中文 ")), 6u) << "two Chinese characters pass a minimum of 6";
}

TEST(ApiTimestamp, LocalClockReadAsUtcMinusEightHours)
{
    // At a fixed instant the value depends on the zone only through the local wall-clock time.
    setenv("TZ", "UTC", 1);
    tzset();
    // Under UTC the local clock equals true time, and 1700000000 minus 8 hours (28800 s) is
    // 1699971200. Under UTC+8 the two shifts cancel.
    EXPECT_EQ(ApiTimestampAt(1700000000), "1699971200");
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(ApiTimestampAt(1700000000), "1700000000") << "on a UTC+8 clock it is the true Unix time";
    unsetenv("TZ");
    tzset();
}

TEST(ParseDigits, OnlyDigitsWithinTheBound)
{
    // Only digits are allowed, with no sign or blanks. Leading zeros are fine and the value may
    // equal the bound. A text too long for long long is refused rather than wrapped.
    const struct
    {
        const char* text;
        long long max;
        bool ok;
        long long value;
    } cases[] = {
        { "8", 100, true, 8 }, { "0", 100, true, 0 }, { "007", 100, true, 7 }, { "100", 100, true, 100 },
        { "101", 100, false, 0 }, { "", 100, false, 0 }, { "-1", 100, false, 0 }, { "+1", 100, false, 0 },
        { " 1", 100, false, 0 }, { "1x", 100, false, 0 }, { "99999999999999999999999", 1LL << 40, false, 0 },
    };
    for (const auto& c : cases) {
        // Starting at -5 shows that a refused text leaves the output untouched.
        long long v = -5;
        EXPECT_EQ(qv::ParseDigits(c.text, c.max, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -5) << c.text;
    }
}
