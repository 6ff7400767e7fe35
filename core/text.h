#pragma once
// Text rules of the input checks.
#include <string>
#include <string_view>

namespace qv {

// Removes the characters at or below U+0020 (blanks and control characters) from both ends. Unlike
// QString::trimmed it keeps U+3000 and no-break spaces, which are part of what the user typed.
std::string TrimCtl(std::string_view s);

// Byte length of UTF-8 text: the minimum lengths of user names and passwords count bytes, so two Chinese
// characters pass a minimum of 6.
inline size_t Utf8ByteLength(std::string_view s)
{
    return s.size();
}

// Number of characters of UTF-8 text: the maximum lengths of names and remarks count characters.
inline size_t Utf8Chars(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// E-mail syntax test: one "@" neither first nor last, a domain with a point that is neither its first nor
// its last character, no blank or control byte; bytes above 127 are accepted. Blanks around are trimmed.
bool IsValidEmail(std::string_view text);

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// `text` as a whole number of decimal digits only (no sign, no blanks) not above `max`; false otherwise.
bool ParseDigits(std::string_view text, long long max, long long& out);

} // namespace qv
