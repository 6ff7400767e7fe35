/*
 * Fills data bindings in template texts from a JSON document and prepares text for word wrapping.
 * ResolveBinding either replaces a whole "main." path or scans the text for "{path}" markers. Each
 * path is looked up by FindPath, which descends member names and "[n]" indices through the
 * recursive Resolve under one shared step budget. A found value becomes text through
 * BindingValueText and ScalarText, with floats spelt out by PlainNumberText. PrepareWrapText cuts
 * the text into runs of printable ASCII and passes any run wider than the limit to BreakLongWord.
 */
#include "templates/template_binding.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/numfmt.h"

namespace qv {
namespace {

// Longer paths are not written by any designer; the cap keeps a hostile one from costing time.
constexpr size_t kMaxPathBytes = 4096;
// Bounds the literal-name-first search, which could otherwise branch at every "." of a hostile path.
constexpr int kMaxPathSteps = 20000;
// A filled text longer than this is cut: no page shows more, and it keeps a hostile text (thousands of
// bindings to a long value) from exhausting memory.
constexpr size_t kMaxResolvedBytes = 8u << 20;

bool ParseIndex(std::string_view s, size_t& idx, size_t& consumed)
{
    // s starts with '['
    size_t close = s.find(']');
    // Only "[digits]" with 1 to 19 digits is accepted, so the value fits a 64-bit size_t. For
    // example, "[12].x" gives idx 12 and consumed 4, while "[]" is rejected.
    if (close == std::string_view::npos || close == 1 || close > 20)
        return false;
    size_t v = 0;
    for (size_t i = 1; i < close; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + static_cast<size_t>(s[i] - '0');
    }
    idx = v;
    consumed = close + 1;
    return true;
}

std::string_view AfterSegment(std::string_view rest)
{
    if (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    return rest;
}

const Json* Resolve(const Json& node, std::string_view rest, int& steps)
{
    // Every call counts a step, including each branch tried and abandoned, and one counter is
    // shared by the whole search.
    if (++steps > kMaxPathSteps)
        return nullptr;
    if (rest.empty())
        return &node;
    if (node.is_object()) {
        auto it = node.find(rest);
        if (it != node.end())
            return &*it;
        // Names that end before a "." or "[", longest first.
        for (size_t i = rest.size() - 1; i > 0; --i) {
            if (rest[i] != '.' && rest[i] != '[')
                continue;
            auto child = node.find(rest.substr(0, i));
            if (child == node.end())
                continue;
            std::string_view next = rest.substr(i);
            // Only a "." is dropped; a "[" stays in next so that the child's array branch can see
            // it.
            if (next.front() == '.')
                next.remove_prefix(1);
            if (const Json* r = Resolve(*child, next, steps))
                return r;
            // Once a branch has used up the budget, no shorter names are tried.
            if (steps > kMaxPathSteps)
                return nullptr;
        }
        return nullptr;
    }
    // An index on a non-array, or a name on an array, finds nothing.
    if (node.is_array() && rest.front() == '[') {
        size_t idx = 0, used = 0;
        if (!ParseIndex(rest, idx, used) || idx >= node.size())
            return nullptr;
        return Resolve(node[idx], AfterSegment(rest.substr(used)), steps);
    }
    return nullptr;
}

QString ScalarText(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(v.get<std::uint64_t>());
    case Json::value_t::number_float:
        return QString::fromStdString(PlainNumberText(v.get<double>()));
    case Json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case Json::value_t::null:
        throw TemplateRenderError("a bound value is null and has no text");
    default:
        throw TemplateRenderError("a bound value is an object or array and has no text");
    }
}

} // namespace

const Json* FindPath(const Json& root, std::string_view path)
{
    if (path.empty() || path.size() > kMaxPathBytes)
        return nullptr;
    int steps = 0;
    return Resolve(root, path, steps);
}

std::string PlainNumberText(double x)
{
    std::string s = GeneralFloatText(x);
    if (s.find_first_of("eE") == std::string::npos)
        return s;
    // Beyond 1e20 the general text turns to an exponent; spell the same 15 digits out instead.
    char buf[64];
    // For example, 1.5e21 prints as "1.50000000000000e+21". Its digits trim to "15" and exp10 is
    // 21, so pointPos 22 gives "15" followed by 20 zeros.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    std::string digits;
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    const int pointPos = exp10 + 1; // digits before the point
    if (pointPos <= 0) {
        // For example, 1.25e-7 has pointPos -6 and gives "0." followed by six zeros and then
        // "125".
        out += "0." + std::string(static_cast<size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= static_cast<int>(digits.size())) {
        out += digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(pointPos)) + "." + digits.substr(static_cast<size_t>(pointPos));
    }
    return out;
}

QString BindingValueText(const Json& v)
{
    if (!v.is_array())
        return ScalarText(v);
    QString out;
    bool first = true;
    for (const Json& e : v) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += ScalarText(e);
    }
    return out;
}

QString ResolveBinding(const QString& text, const Json* data)
{
    if (!data)
        return text;
    const std::string src = text.toStdString();
    // The whole-text form is tried only for texts starting with "main.". If the path names
    // nothing, the same text is scanned for "{...}" markers instead.
    if (src.rfind("main.", 0) == 0) {
        if (const Json* v = FindPath(*data, src))
            return BindingValueText(*v);
    }
    std::string out;
    size_t pos = 0; // start of the part not scanned yet; inserted values lie before it
    for (;;) {
        size_t p = src.find('{', pos);
        if (p == std::string::npos)
            break;
        // The "}" is searched from pos and not from p. A "}" before the next "{" therefore makes p
        // >= q and stops substitution, so "a}b{c}" is kept exactly as written.
        size_t q = src.find('}', pos);
        if (q == std::string::npos || p >= q)
            break;
        out.append(src, pos, p - pos);
        const std::string_view path(src.data() + p + 1, q - p - 1);
        if (const Json* v = FindPath(*data, path))
            out += BindingValueText(*v).toStdString();
        pos = q + 1;
        // The cap is checked after each insertion, so a long chain of bindings stops growing the
        // output as soon as it is passed.
        if (out.size() > kMaxResolvedBytes)
            break;
    }
    // The unscanned tail is added only while under the cap; otherwise the cut below would drop it
    // anyway.
    if (out.size() <= kMaxResolvedBytes)
        out.append(src, pos, std::string::npos);
    if (out.size() > kMaxResolvedBytes) {
        size_t cut = kMaxResolvedBytes;
        // out[cut] is the first byte dropped. If it is a continuation byte (10xxxxxx), its
        // sequence began earlier, so the cut moves back to that sequence's lead byte and the whole
        // character goes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        out.resize(cut);
    }
    return QString::fromStdString(out);
}

QString BreakLongWord(const QFontMetricsF& fm, const QString& word, double maxWidth)
{
    QString out;
    const int len = word.size();
    int i = 0;
    while (i < len) {
        // Largest n with the width of n characters from i within maxWidth (at least 1); widths grow with n.
        // Galloping first, so a chunk costs in proportion to its own length, not the word's.
        const int left = len - i;
        int lo = 1, hi = 1;
        // Galloping, for example, when 10 of 30 characters fit: lengths 2, 4 and 8 fit and 16 does
        // not. That leaves lo = 8 and hi = 16, and the binary search below settles on 10.
        while (hi < left && fm.horizontalAdvance(word.mid(i, std::min(left, hi * 2))) <= maxWidth) {
            lo = std::min(left, hi * 2);
            hi = lo;
        }
        hi = std::min(left, hi * 2);
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            // If not even two characters fit, lo stays 1, so every pass takes at least one
            // character and the loop always ends.
            if (fm.horizontalAdvance(word.mid(i, mid)) <= maxWidth)
                lo = mid;
            else
                hi = mid - 1;
        }
        out += word.mid(i, lo);
        i += lo;
        // A space is added only between chunks, never after the last one.
        if (i < len)
            out += QLatin1Char(' ');
    }
    return out;
}

QString PrepareWrapText(const QFontMetricsF& fm, const QString& text, double maxWidth)
{
    QString out;
    if (text.isEmpty())
        return out;
    out.reserve(text.size() + 16);
    int start = -1;
    auto flush = [&](int end) {
        if (start < 0)
            return;
        const QString word = text.mid(start, end - start);
        // A word is measured whole first, and only a word wider than maxWidth is broken.
        out += fm.horizontalAdvance(word) > maxWidth ? BreakLongWord(fm, word, maxWidth) : word;
        start = -1;
    };
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        // A space, control character or any non-ASCII character, Chinese included, ends the
        // current run and is copied over unchanged.
        if (c >= 33 && c <= 127) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
            out += text.at(i);
        }
    }
    flush(text.size());
    return out;
}

} // namespace qv
