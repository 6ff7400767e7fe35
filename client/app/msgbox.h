#pragma once
// The one way the program shows a message: an information box or a Yes/No question whose caption is the
// application title. Tests install a hook that answers instead of a modal box.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace qv {

enum class MsgKind { Info, Question };

// Returns true for Yes (questions) or OK (information).
using MessageHook = std::function<bool(MsgKind, const QString& text)>;
void SetMessageHook(MessageHook hook);

void ShowInfo(QWidget* parent, const QString& text);
// What a failed reply says: its "msg" text (UTF-8), or `fallback` when it has none or only blanks.
QString FailText(const std::string& msg, const QString& fallback);
bool AskYesNo(QWidget* parent, const QString& text);

} // namespace qv
