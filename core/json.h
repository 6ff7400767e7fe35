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

// Parses text into `out`; false (and `out` discarded) when it is not JSON. Never throws.
bool ParseJson(std::string_view text, Json& out);

// Compact, raw UTF-8 text (no \u escapes for non-ASCII). Invalid UTF-8 is replaced, never thrown.
std::string DumpJson(const Json& j);

} // namespace qv
