#pragma once
// One JSON type everywhere: member order matters (print-data rows follow the grid's columns,
// every reply begins with {"ret").
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qv {

using Json = nlohmann::ordered_json;

// Reads a scalar member as text: integral numbers without a fraction, other numbers in the general float
// text, strings unchanged, booleans "true"/"false". A missing object or member, null, an array or an object
// gives `def`. Never throws.
std::string JsonStr(const Json* obj, std::string_view name, const std::string& def = std::string());
std::string JsonStr(const Json& obj, std::string_view name, const std::string& def = std::string());

// Scalar value (not a member) read by the same rule.
std::string JsonValueStr(const Json& v, const std::string& def = std::string());

// Deepest nesting of arrays and objects any JSON that comes from outside may have. Copying, comparing,
// printing and even parsing into ordered JSON recurse once per level: tens of thousands of levels in a
// small text overflow the stack.
inline constexpr size_t kMaxJsonDepth = 32;

// Nesting of arrays and objects in JSON text, strings skipped; stops counting once past `limit`.
size_t JsonNestingDepth(std::string_view text, size_t limit = static_cast<size_t>(-1));

// Parses text into `out`; false (and `out` discarded) when it is not JSON or nests deeper than `maxDepth`,
// which is checked on the text before anything is parsed. Never throws. Every JSON text from outside
// (request parameters, replies, stored templates) goes through here.
bool ParseJson(std::string_view text, Json& out, size_t maxDepth = kMaxJsonDepth);

// Compact, raw UTF-8 text (no \u escapes for non-ASCII). Invalid UTF-8 is replaced, never thrown.
std::string DumpJson(const Json& j);

} // namespace qv
