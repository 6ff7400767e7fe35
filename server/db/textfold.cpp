/*
 * Folds letter case out of UTF-8 text one code point at a time. ASCII is folded by arithmetic, and
 * other cased ranges go through the C library's lower-case table in a C.UTF-8 locale made once.
 * Malformed bytes are copied one at a time. Folded only reserves space and calls AppendFolded.
 */
#include "server/db/textfold.h"

#include <clocale>
#include <locale.h>
#include <wctype.h>

namespace qvs {

namespace {

// The C library's Unicode case table; null when the process has no UTF-8 C locale (then only ASCII folds).
locale_t Utf8Locale()
{
    // The locale is made once per process and never freed. A null result leaves every non-ASCII
    // character unchanged.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return loc;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

void AppendFolded(std::string& out, std::string_view text)
{
    const locale_t loc = Utf8Locale();
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
            ++i;
            continue;
        }
        size_t n = 0;
        char32_t cp = 0;
        // Lead bytes C2-DF start two bytes, E0-EF three and F0-F4 four. C0, C1, F5-FF and stray
        // continuation bytes leave n at 0.
        if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        }
        bool wellFormed = n > 0 && i + n <= text.size();
        for (size_t k = 1; wellFormed && k < n; ++k) {
            wellFormed = Continuation(static_cast<unsigned char>(text[i + k]));
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters: copied like stray bytes.
        wellFormed = wellFormed && !(n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        // Only the lead byte is copied and skipped, so the bytes after it are examined again as
        // possible starts of characters.
        if (!wellFormed) {
            out += char(c);
            ++i;
            continue;
        }
        // CJK, kana, hangul and most symbols have no case: copied without the table.
        const bool cased
            = cp < 0x3000 || (cp >= 0xA640 && cp < 0xAC00) || (cp >= 0xFF21 && cp <= 0xFF3A) || cp >= 0x10400;
        // A changed character is re-encoded from its lower-case value, so its byte count follows
        // that value: with the table, U+00C9 (C3 89) is written as U+00E9 (C3 A9).
        const char32_t low = cased && loc ? char32_t(towlower_l(wint_t(cp), loc)) : cp;
        if (low == cp)
            out.append(text.data() + i, n);
        else
            AppendUtf8(out, low);
        i += n;
    }
}

std::string Folded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendFolded(out, text);
    return out;
}

} // namespace qvs
