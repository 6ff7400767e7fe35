#pragma once
// Letter case folded out of a text, the way keyword searches compare: every letter that has a lower-case form
// takes it (ASCII, Latin, Greek, Cyrillic, full-width), everything else stays byte for byte, so that a folded
// keyword occurs in a folded text exactly where the keyword occurs in the text regardless of case.
#include <string>
#include <string_view>

namespace qvs {

// Appends the folded `text` to `out`. Bytes that are not well-formed UTF-8 are copied as they are.
void AppendFolded(std::string& out, std::string_view text);
std::string Folded(std::string_view text);

} // namespace qvs
