/*
 * Checks typed text: it trims blanks and control bytes, tests e-mail syntax and UTF-8
 * well-formedness, and reads a bounded decimal number. Each check works on bytes, so multi-byte
 * UTF-8 characters, whose bytes are all above 0x7F, pass through the blank tests untouched.
 */
#include "core/text.h"

namespace qv {

std::string TrimCtl(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return std::string(s.substr(b, e - b));
}

bool IsValidEmail(std::string_view text)
{
    std::string t = TrimCtl(text);
    if (t.empty())
        return false;
    size_t at = t.find('@');
    if (at == std::string::npos || t.find('@', at + 1) != std::string::npos)
        return false;
    if (at == 0 || at == t.size() - 1)
        return false;
    std::string domain = t.substr(at + 1);
    size_t dot = domain.find('.');
    if (dot == std::string::npos || dot == 0 || dot == domain.size() - 1)
        return false;
    for (unsigned char c : t)
        if (c <= 32)
            return false;
    return true;
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        int len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms (such as a two-byte form of a code point below 0x80), code points
        // past 0x10FFFF and UTF-16 surrogates.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool ParseDigits(std::string_view text, long long max, long long& out)
{
    if (text.empty())
        return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is checked after every digit. Leading zeros are allowed ("0012" gives 12), and
        // out is written only on success.
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

} // namespace qv
