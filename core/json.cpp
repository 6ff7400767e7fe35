/*
 * Reads scalar JSON as text, parses JSON behind a nesting-depth check, and dumps JSON without
 * throwing. ParseJson scans the raw text with JsonNestingDepth before the library parser runs, and
 * the parser runs with exceptions off. JsonStr finds a member and hands it to JsonValueStr, which
 * picks the text form by the value's type.
 */
#include "core/json.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"

namespace qv {

std::string JsonValueStr(const Json& v, const std::string& def)
{
    switch (v.type()) {
    case Json::value_t::string:
        return v.get_ref<const std::string&>();
    case Json::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
        double d = v.get<double>();
        // NaN and infinity cannot come from parsed text, but a value built in code can hold them;
        // they give `def`.
        if (!std::isfinite(d))
            return def;
        // Whole floats below 9e15 keep the cast well inside long long, so 3.0 gives "3"; 3.5 and
        // 1e20 go to the general float text.
        if (d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return std::to_string(static_cast<long long>(d));
        return GeneralFloatText(d);
    }
    default:
        return def;
    }
}

std::string JsonStr(const Json* obj, std::string_view name, const std::string& def)
{
    // A null pointer or a non-object (an array, a string) gives `def` rather than failing the
    // lookup.
    if (!obj || !obj->is_object())
        return def;
    auto it = obj->find(name);
    if (it == obj->end())
        return def;
    return JsonValueStr(*it, def);
}

std::string JsonStr(const Json& obj, std::string_view name, const std::string& def)
{
    return JsonStr(&obj, name, def);
}

size_t JsonNestingDepth(std::string_view text, size_t limit)
{
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returning as soon as the limit is passed keeps the scan short on a hostile text such
            // as a long run of "[".
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool ParseJson(std::string_view text, Json& out, size_t maxDepth)
{
    if (JsonNestingDepth(text, maxDepth) > maxDepth) {
        out = Json();
        return false;
    }
    // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing.
    out = Json::parse(text.begin(), text.end(), nullptr, false);
    if (out.is_discarded()) {
        // A failure resets `out` to null, so callers never see a discarded or half-built value.
        out = Json();
        return false;
    }
    return true;
}

std::string DumpJson(const Json& j)
{
    // Not escaping non-ASCII and using the replace handler means invalid UTF-8 becomes U+FFFD
    // instead of an exception.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qv
