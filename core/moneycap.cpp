/*
 * Spells a money amount in the upper-case Chinese words of business documents. MoneyToChineseUpper
 * rounds a four-decimal fixed-point amount to whole fen. It writes the yuan part digit by digit,
 * with 拾/佰/仟 inside each four-digit group and 万/亿 between groups, then adds 角 and 分, or 整.
 * MoneyToChineseUpperD first brings a double to that fixed-point form, or falls back to numfmt
 * text when it cannot.
 */
#include "core/moneycap.h"

#include <cmath>

#include "core/numfmt.h"

namespace qv {
namespace {

const char* const kDigit[10] = { "零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖" };
const char* const kUnit[4] = { "", "拾", "佰", "仟" };

} // namespace

std::string MoneyToChineseUpper(std::int64_t amount4)
{
    std::string r;
    // Unsigned so that the most negative amount has an absolute value too.
    std::uint64_t a = static_cast<std::uint64_t>(amount4);
    if (amount4 < 0) {
        r = "负";
        // Unsigned negation gives the magnitude. A negative amount that rounds to zero still
        // returns 零元整, without 负.
        a = 0 - a;
    }
    std::uint64_t fen = a / 100;
    const std::uint64_t rest = a % 100;
    // Rounds half to even on the last two fixed-point digits: 1250 gives fen 12, kept because it
    // is even, while 1350 gives 13, raised to 14.
    if (rest > 50 || (rest == 50 && (fen & 1)))
        ++fen;
    if (fen == 0)
        return "零元整";

    const std::uint64_t w = fen / 100;
    const unsigned k = static_cast<unsigned>(fen % 100);
    if (w != 0) {
        const std::string digits = std::to_string(w);
        // z counts the zeros since the last written digit, and one 零 stands for the whole run,
        // restarting at each group boundary. For example, 10001 gives 壹万, three zeros, then 零壹.
        int z = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            const int p = static_cast<int>(digits.size() - 1 - i);
            const int d = digits[i] - '0';
            if (d != 0) {
                if (z > 0) {
                    r += kDigit[0];
                    z = 0;
                }
                r += kDigit[d];
                r += kUnit[p % 4];
                if (p == 4 || p == 12)
                    r += "万";
                else if (p == 8)
                    r += "亿";
            } else {
                ++z;
                if (p == 4 || p == 8 || p == 12) {
                    if (p == 4 && (w / 10000) % 10000 > 0)
                        r += "万";
                    else if (p == 8)
                        r += "亿";
                    else if (p == 12 && (w / 1000000000000ULL) % 10000 > 0)
                        r += "万";
                    z = 0;
                }
            }
        }
        r += "元";
    }
    if (k == 0) {
        r += "整";
    } else {
        const unsigned j = k / 10;
        if (j > 0) {
            r += kDigit[j];
            r += "角";
        } else if (w > 0) {
            r += kDigit[0];
        }
        const unsigned f = k % 10;
        if (f > 0) {
            r += kDigit[f];
            r += "分";
        }
    }
    return r;
}

std::string MoneyToChineseUpperD(double amount)
{
    // 9.2e14 yuan is the largest amount with four decimals in an int64.
    if (!std::isfinite(amount) || std::fabs(amount) >= 9.0e14)
        return std::isfinite(amount) ? FormatMoney(amount) : GeneralFloatText(amount);
    const double r4 = RoundDec(4, amount);
    return MoneyToChineseUpper(static_cast<std::int64_t>(std::llround(r4 * 10000.0)));
}

} // namespace qv
