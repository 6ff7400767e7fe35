/*
 * Tests the number formatting helpers with tables of inputs and exact expected results. Rounding
 * is decimal rather than binary: 1.005, 2.675 and 0.1 + 0.2 round as their printed forms suggest,
 * halves go away from zero, and no result carries a negative zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/numfmt.h"

using namespace qv;

TEST(RoundDec, Cases)
{
    // A negative count rounds like zero: 7.6 gives 8, not 10.
    struct Case {
        int n;
        double x;
        double want;
    } cases[] = {
        {2, 0.1 + 0.2, 0.3},    {0, 2.4, 2},          {0, 2.5, 3},          {0, -2.5, -3},
        {2, 0, 0},              {2, 1.005, 1.01},     {2, -1.005, -1.01},   {2, 2.675, 2.68},
        {2, 1e12 + 0.005, 1e12 + 0.01}, {2, 123456789.125, 123456789.13}, {3, 1.23456, 1.235},
        {2, 0.004, 0},          {2, 0.005, 0.01},     {2, 0.0004, 0},       {2, 9.995, 10},
        {4, 0.00005, 0.0001},   {-1, 7.6, 8},         {2, 99999999999.995, 100000000000},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundDec(c.n, c.x), c.want) << "n=" << c.n << " x=" << c.x;
    EXPECT_FALSE(std::signbit(RoundDec(2, -0.004))) << "no negative zero";
}

TEST(FormatMoney, Cases)
{
    // -0.004 rounds to zero and prints without a sign, while -0.005 reaches a cent and keeps its
    // sign.
    struct Case {
        double x;
        const char* want;
    } cases[] = {
        {0, "0.00"},          {-0.004, "0.00"},     {-0.0, "0.00"},  {1234.5, "1234.50"},     {-7.1, "-7.10"},
        {1.005, "1.01"},      {0.1 + 0.2, "0.30"},  {1e12, "1000000000000.00"}, {-0.005, "-0.01"},
        {1e12 + 0.005, "1000000000000.01"},        {67348.18, "67348.18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMoney(c.x), c.want) << c.x;
}

TEST(FormatDec, Cases)
{
    // Results have up to n decimals, with trailing zeros and a bare point dropped, so 2.0004 at 3
    // decimals is "2".
    struct Case {
        int n;
        double x;
        const char* want;
    } cases[] = {
        {3, 12.5, "12.5"},  {3, 12, "12"},       {3, 0.1234, "0.123"}, {3, 2.0004, "2"},    {3, 1.5, "1.5"},
        {3, 2, "2"},        {3, 0.0004, "0"},    {3, 1.23456, "1.235"}, {0, 100, "100"},    {-2, 3.7, "4"},
        {2, -0.001, "0"},   {4, 1e12, "1000000000000"}, {2, -7.1, "-7.1"}, {2, 1.005, "1.01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDec(c.n, c.x), c.want) << "n=" << c.n << " x=" << c.x;
}

TEST(ClampDecimals, OutsideTwoToFourIsTwo)
{
    struct Case {
        int in, want;
    } cases[] = {{1, 2}, {5, 2}, {0, 2}, {-3, 2}, {2, 2}, {3, 3}, {4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampDecimals(c.in), c.want) << c.in;
}

// Under printf's %g, 1e15 and 0.00001 would come out in exponent form; here they must stay plain.
TEST(GeneralFloatText, PlainDecimalNeverScientificForLedgerValues)
{
    EXPECT_EQ(GeneralFloatText(12.5), "12.5");
    EXPECT_EQ(GeneralFloatText(0.1 + 0.2), "0.3");
    EXPECT_EQ(GeneralFloatText(-3), "-3");
    EXPECT_EQ(GeneralFloatText(0.00001), "0.00001");
    EXPECT_EQ(GeneralFloatText(1e15), "1000000000000000");
}
