/*
 * Tests request signing and form encoding. Signing sorts name=value lines by name in byte order
 * and hashes the values joined with nothing between them. Form bodies are percent-encoded and
 * decoded.
 */
#include <gtest/gtest.h>

#include "core/sign.h"

using namespace qv;

TEST(Sign, SortsByNameAndJoinsValues)
{
    std::vector<std::string> lines{"s=Xjz.page", "io=1", "page=2", "perpage=20", "t=1700000000", "r=5000"};
    // Sorted by name the order is io, page, perpage, r, s, t, giving the values 1, 2, 20, 5000,
    // Xjz.page, 1700000000.
    EXPECT_EQ(SignLines(lines), Md5Hex("12205000Xjz.page1700000000"));
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Sign, ByteOrderUpperBeforeLowerAndPrefixFirst)
{
    // "Z" (0x5A) sorts before "a" (0x61), and "a" before "ab", so both cases join to "21".
    EXPECT_EQ(SignLines({"a=1", "Z=2"}), Md5Hex("21"));
    EXPECT_EQ(SignLines({"ab=1", "a=2"}), Md5Hex("21"));
    // A line without "=" has an empty name, so it sorts first; an empty-name line still counts.
    EXPECT_EQ(SignLines({"b=1", "novalue"}), Md5Hex("novalue1"));
    EXPECT_EQ(SignLines({"b=1", "=x"}), Md5Hex("x1"));
}

TEST(FormEncoding, Cases)
{
    EXPECT_EQ(UrlEncode("a b+中"), "a%20b%2B%E4%B8%AD");
    EXPECT_EQ(UrlEncode("-._~AZaz09"), "-._~AZaz09");
    // A line with an empty name is left out, and an "=" inside a value is encoded.
    EXPECT_EQ(BuildFormBody({"s=X.y", "empty=", "=hidden", "k=v=w"}), "s=X.y&empty=&k=v%3Dw");
    EXPECT_EQ(BuildFormBody({}), "");
}

TEST(FormDecoding, RoundTripAndBrokenEscapes)
{
    std::vector<FormParam> out;
    ASSERT_TRUE(ParseFormBody(BuildFormBody({"s=X.y", "name=a b+中", "e="}), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].name, "name");
    EXPECT_EQ(out[1].value, "a b+中");
    EXPECT_EQ(out[2].value, "");
    for (const char* bad : {"a=%", "a=%4", "a=%zz", "%g1=b"})
        EXPECT_FALSE(ParseFormBody(bad, out)) << bad;
    // The empty pair between "&&" is skipped, while "b" without "=" still counts.
    ASSERT_TRUE(ParseFormBody("a=1&&b", out));
    EXPECT_EQ(out.size(), 2u);
}
