#pragma once
// Rounding and display of money, quantities and prices.
#include <string>

namespace qv {

// Shortest decimal text of `x` with at most 15 significant digits, never in scientific notation for
// values a ledger holds (|x| between 1e-20 and 1e21); trailing zeros dropped ("12.5", "0.3", "-7").
std::string GeneralFloatText(double x);

// Rounds to `decimals` places, half away from zero, on the 15-digit decimal text of `x` (so 0.1 + 0.2 gives
// 0.3 and 1.005 gives 1.01). Never gives negative zero.
double RoundDec(int decimals, double x);

// Two decimals always ("1234.50"); zero, negative zero included, is "0.00".
std::string FormatMoney(double x);

// At most `decimals` places (negative counts as 0), trailing zeros and a trailing point dropped:
// with 3, 12.5 → "12.5", 12 → "12", 0.1234 → "0.123", 2.0004 → "2". Never "-0".
std::string FormatDec(int decimals, double x);

// The decimals rule of quantities and prices: the setting when it lies in 2..4, otherwise 2.
int ClampDecimals(int setting);

} // namespace qv
