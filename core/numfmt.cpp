/*
 * Rounds and formats doubles on their 15-significant-digit text rather than on the binary value.
 * To15Digits splits a double into sign, digit string and power of ten. RoundDec rounds that digit
 * string, and PlainText turns it back into positional text, which strtod reads. GeneralFloatText,
 * FormatMoney and FormatDec build their display text on these.
 */
#include "core/numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv {
namespace {

// Decimal form of a double: sign, digits (no leading zeros) and the power of ten of the first digit.
struct DecimalText {
    bool negative = false;
    std::string digits; // at most 15, trailing zeros removed; empty means zero
    int exp10 = 0;      // value = 0.d1d2d3... x 10^(exp10+1)
};

DecimalText To15Digits(double x)
{
    DecimalText d;
    if (x == 0 || !std::isfinite(x))
        return d;
    char buf[64];
    // %.14e gives one digit before the point and fourteen after, so 15 significant digits. For
    // example, 0.1 + 0.2 prints as 3.00000000000000e-01, giving digits "3" and exp10 -1.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits.push_back(*p);
    d.exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Plain text "123.45" of a decimal, without exponent.
std::string PlainText(const DecimalText& d)
{
    if (d.digits.empty())
        return "0";
    std::string intPart, fracPart;
    int pointPos = d.exp10 + 1; // digits before the point
    // With no digit before the point, zeros fill the gap: digits "3" with exp10 -1 give pointPos 0
    // and "0.3".
    if (pointPos <= 0) {
        intPart = "0";
        fracPart = std::string(-pointPos, '0') + d.digits;
    } else if (pointPos >= static_cast<int>(d.digits.size())) {
        intPart = d.digits + std::string(pointPos - d.digits.size(), '0');
    } else {
        intPart = d.digits.substr(0, pointPos);
        fracPart = d.digits.substr(pointPos);
    }
    std::string s = d.negative ? "-" : "";
    s += intPart;
    if (!fracPart.empty())
        s += "." + fracPart;
    return s;
}

} // namespace

std::string GeneralFloatText(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    DecimalText d = To15Digits(x);
    // Beyond an exponent of 20 either way, the %.15g form, which may use an exponent, replaces
    // positional text.
    if (!d.digits.empty() && (d.exp10 < -20 || d.exp10 > 20)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", x);
        return buf;
    }
    return PlainText(d);
}

double RoundDec(int decimals, double x)
{
    if (x == 0 || !std::isfinite(x))
        return std::isfinite(x) ? 0.0 : x;
    if (decimals < 0)
        decimals = 0;
    DecimalText d = To15Digits(x);
    // Number of digits kept: those before the point plus `decimals`.
    int keep = d.exp10 + 1 + decimals;
    if (keep < static_cast<int>(d.digits.size())) {
        // Here not even the first kept position reaches the digits. For example, 0.0004 to two
        // places has exp10 -4 and keep -1, so it rounds to zero.
        if (keep < 0)
            return 0.0;
        bool up = d.digits[keep] >= '5';
        std::string kept = d.digits.substr(0, keep);
        if (up) {
            int i = static_cast<int>(kept.size()) - 1;
            while (i >= 0 && kept[i] == '9') {
                kept[i] = '0';
                --i;
            }
            // A carry out of all nines adds a leading 1 and moves the point. For example, 9.995 to
            // two places keeps "999", becomes "1000" with exp10 1, and reads back as 10. With keep
            // 0, 0.006 to two places starts from "" and rounds the same way to 0.01.
            if (i < 0) {
                kept.insert(kept.begin(), '1');
                d.exp10 += 1;
            } else {
                kept[i] += 1;
            }
        }
        while (!kept.empty() && kept.back() == '0')
            kept.pop_back();
        d.digits = kept;
    }
    if (d.digits.empty())
        return 0.0;
    double r = std::strtod(PlainText(d).c_str(), nullptr);
    // Any zero result is returned as positive zero.
    return r == 0 ? 0.0 : r;
}

std::string FormatMoney(double x)
{
    double r = RoundDec(2, x);
    if (r == 0 || !std::isfinite(r))
        return std::isfinite(r) ? "0.00" : GeneralFloatText(r);
    // %.2f writes every integer digit, and a double can have over 300 of them.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", r);
    return buf;
}

std::string FormatDec(int decimals, double x)
{
    if (decimals < 0)
        decimals = 0;
    if (!std::isfinite(x))
        return GeneralFloatText(x);
    double r = RoundDec(decimals, x);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
    std::string s = buf;
    // Only text with a point loses trailing zeros, so the zeros of an integer such as 120 stay.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

int ClampDecimals(int setting)
{
    return (setting >= 2 && setting <= 4) ? setting : 2;
}

} // namespace qv
