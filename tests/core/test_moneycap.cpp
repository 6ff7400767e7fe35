#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/moneycap.h"

namespace {

struct Case
{
    std::int64_t amount4; // four decimals: 12.05 is 120500
    const char* words;
};

TEST(MoneyCap, Table)
{
    const Case cases[] = {
        { 0, "零元整" },
        { 10'0000, "壹拾元整" },
        { 101'0000, "壹佰零壹元整" },
        { 110'0000, "壹佰壹拾元整" },
        { 10005'0000, "壹万零伍元整" },
        { 1005000'0000, "壹佰万伍仟元整" },
        { 10050000'0000, "壹仟零伍万元整" },
        { 100000500'0000, "壹亿零伍佰元整" },
        { 100001000'0000, "壹亿壹仟元整" },
        { 1000000000'0000, "壹拾亿元整" },
        { 12'0500, "壹拾贰元零伍分" },
        { 120'7000, "壹佰贰拾元柒角" },
        { 5000, "伍角" },
        { -3'2000, "负叁元贰角" },
        { 1250, "壹角贰分" }, // half to even: 12.5 fen -> 12
        { 1350, "壹角肆分" }, // 13.5 fen -> 14
        { -10, "零元整" }, // -0.001 rounds to nothing: no sign
        { 67348'1800, "陆万柒仟叁佰肆拾捌元壹角捌分" },
        { 200000000'0000, "贰亿元整" },
        { 100000'0000, "壹拾万元整" },
        { 12000'0100, "壹万贰仟元零壹分" },
        { 500, "伍分" }, // 0.05: no leading 零 without yuan
        { 10'0000, "壹拾元整" }, // 10.00
        { 1351, "壹角肆分" }, // just over half
        { 1349, "壹角叁分" },
        { -1'0000, "负壹元整" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::MoneyToChineseUpper(c.amount4), c.words) << c.amount4;
}

TEST(MoneyCap, TrillionsAndBeyond)
{
    const Case cases[] = {
        { 1000000000000LL * 10000, "壹万亿元整" },
        { 1000100000000LL * 10000, "壹万零壹亿元整" },
        { 10000000000000LL * 10000, "壹拾万亿元整" },
        { 1234567890123LL * 10000, "壹万贰仟叁佰肆拾伍亿陆仟柒佰捌拾玖万零壹佰贰拾叁元整" },
        { 1000000000005LL * 10000, "壹万亿零伍元整" },
        { 999999999999LL * 10000, "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元整" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::MoneyToChineseUpper(c.amount4), c.words) << c.amount4;

    // The extremes of the fixed-point form are written in words, not garbage.
    EXPECT_EQ(qv::MoneyToChineseUpper(std::numeric_limits<std::int64_t>::max()),
        "玖佰贰拾贰万叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒元伍角捌分");
    EXPECT_EQ(qv::MoneyToChineseUpper(std::numeric_limits<std::int64_t>::min()),
        "负玖佰贰拾贰万叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒元伍角捌分");
}

TEST(MoneyCap, FromDouble)
{
    EXPECT_EQ(qv::MoneyToChineseUpperD(67348.18), "陆万柒仟叁佰肆拾捌元壹角捌分");
    EXPECT_EQ(qv::MoneyToChineseUpperD(0.1 + 0.2), "叁角");
    EXPECT_EQ(qv::MoneyToChineseUpperD(0.125), "壹角贰分");
    EXPECT_EQ(qv::MoneyToChineseUpperD(-0.001), "零元整");
    // A total that has drifted a little below two decimals still gives its two decimals.
    double sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += 0.1;
    EXPECT_EQ(qv::MoneyToChineseUpperD(sum), "壹佰元整");
    // Beyond the fixed-point form: digits, never wrong words.
    EXPECT_EQ(qv::MoneyToChineseUpperD(1e15), "1000000000000000.00");
    EXPECT_EQ(qv::MoneyToChineseUpperD(-2.5e16), "-25000000000000000.00");
    EXPECT_EQ(qv::MoneyToChineseUpperD(std::numeric_limits<double>::infinity()), "Inf");
}

} // namespace
