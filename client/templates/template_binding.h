#pragma once
// Data bindings of template texts: "{main.单据编号}" and whole-path texts "main.电话", resolved against the print
// data; and the wrapping helpers that let word-wrapped text break long Latin runs.
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

class QFontMetricsF;

// A page cannot be drawn (a binding reached a value without text). The renderer lets it end the page and the
// caller shows or reports the message.
class TemplateRenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace qv {

// Finds `path` in `root`: member names separated by ".", array elements by "[n]" (from 0), e.g.
// "main.单据编号" or "sub[2].名称". At each level a member whose own name contains "." or "[" is found by its
// literal name first (longest name first). An empty path, or one that leads nowhere, finds nothing.
const Json* FindPath(const Json& root, std::string_view path);

// Text of a found value: strings as they are, integers in decimal, other numbers in plain decimal (never with
// an exponent), true/false as "True"/"False", arrays as their elements' texts joined by ", ". Null, objects
// and arrays holding them have no text: throws TemplateRenderError.
QString BindingValueText(const Json& v);

// Plain decimal text of a number: 15 significant digits, trailing zeros dropped, never scientific notation.
std::string PlainNumberText(double x);

// Fills `text` from `data` (nullptr: returned unchanged). A text that begins with "main." and names a value
// is replaced by that value's text as a whole. Otherwise every "{path}" is replaced by the text of the value
// at path ("" when not found, "" for an empty path). Inserted text is never scanned again, and a "}" inside
// it does not stop the bindings after it. A "}" written before the next "{" ends substitution there. Throws
// TemplateRenderError for a value without text.
QString ResolveBinding(const QString& text, const Json* data);

// Breaks runs of printable ASCII (codes 33..127) wider than `maxWidth` pixels into chunks separated by single
// spaces so that word-wrapped drawing can break them; everything else is kept as it is.
QString PrepareWrapText(const QFontMetricsF& fm, const QString& text, double maxWidth);
// Chunks of `word`, each as wide as fits in `maxWidth` but at least one character, joined by spaces.
QString BreakLongWord(const QFontMetricsF& fm, const QString& word, double maxWidth);

} // namespace qv
