#pragma once
// Amounts in the upper-case money words of Chinese business documents ("壹佰零壹元整").
#include <cstdint>
#include <string>

namespace qv {

// `amount4` is a fixed-point amount with four decimals (12.05 is 120500). It is rounded to whole fen with
// halves to even (0.125 gives 壹角贰分, 0.135 gives 壹角肆分), so no double ever decides a digit. Every int64
// amount can be written: groups go up to 万亿 (10^12), e.g. 1000000000000 gives 壹万亿元整.
std::string MoneyToChineseUpper(std::int64_t amount4);

// The same for an amount held as a double (a column total): it is first brought to four decimals through its
// 15-digit decimal text. Amounts that do not fit the fixed-point form (and NaN or infinity) are written as
// plain digits with two decimals rather than as wrong words.
std::string MoneyToChineseUpperD(double amount);

} // namespace qv
