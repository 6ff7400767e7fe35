#pragma once
// Process-wide start-up pieces that come before any form exists.
#include <QString>

class QApplication;

namespace qv {

inline constexpr const char* kAppTitle = "Quorvane进销存软件";
inline constexpr const char* kDateFormat = "yyyy-MM-dd";
inline constexpr const char* kTimeFormat = "hh:mm:ss";
inline constexpr const char* kDateTimeFormat = "yyyy-MM-dd hh:mm:ss";
// This build's version, a whole number (the build's QV_CLIENT_VERSION).
extern const int kClientVersion;

// True when the first argument is "--apply-update" in any letter case.
bool IsApplyUpdateMode(int argc, char** argv);
// True when the only argument is "--version"; the run prints "quorvane N" and ends (no display needed).
bool IsVersionQuery(int argc, char** argv);
int PrintVersion();

// Maps the Windows font names the forms use onto installed fonts, so Chinese is drawn with Chinese glyphs.
void InstallFontSubstitutions();

// Loads Qt's own Chinese texts (standard buttons and dialogs); a failure leaves the English texts silently.
void LoadQtTranslation(QApplication& app);

// The program's own formats: dates "yyyy-MM-dd", times "hh:mm:ss", "." as decimal point, whatever the
// user's locale says. Only this process is touched. The date pickers' calendars still name months and
// weekdays in Chinese, weeks from Monday (calendarlocale.h).
void ApplyDateFormats();

// A terminate request made before the main loop runs (Qt drops quit() before exec()).
void RequestTerminate();
bool IsTerminating();

// Folder of the executable, where the settings files live.
QString ExeDir();

} // namespace qv
