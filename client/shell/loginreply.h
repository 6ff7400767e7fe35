#pragma once
// The parts of signing in that need no window: the input checks, the reply's "data" into the signed-in
// state, and the decision a login reply text leads to. Both login ways (password and WeChat) share them.
#include <QString>
#include <QStringList>

#include "core/json.h"

class Tsysmain;

namespace qv::login {

inline constexpr const char* kMsgNoUser = "请输入用户名！";
inline constexpr const char* kMsgNoPwd = "请输入密码！";
inline constexpr const char* kMsgShortUser = "用户名太短啦，至少要有6位！";
inline constexpr const char* kMsgShortPwd = "密码太短啦，至少要有6位！";
inline constexpr const char* kMsgLoginFailed = "登录失败";
inline constexpr const char* kMsgLoginError = "用户登录异常，有问题请联系客服";
inline constexpr const char* kEntering = "正在进入系统，请稍候...";
inline constexpr int kMinBytes = 6;

enum class Field { None, User, Password };

struct InputCheck
{
    QString message; // empty: every check passed
    Field focus = Field::None;
    bool ok() const { return message.isEmpty(); }
};

// The four checks in their order. Lengths count UTF-8 bytes of the text with blanks and control
// characters removed from both ends, so two Chinese characters pass the minimum of 6.
InputCheck CheckLoginInput(const QString& user, const QString& pwd);

// The "name=value" lines of "s=Xkuser.login" ("sign=" is added by the request layer): the user name as
// typed, the password trimmed; no token and no "r=".
QStringList LoginRequestLines(const QString& user, const QString& pwd, const QString& timestamp);

// Fills `s` from the reply's "data" object. An empty token clears `s.Token` and stops with false, leaving
// everything else as it was. `installedVer` is [upd] ver of the settings file; `today` becomes LoginDate.
bool ParseLoginReply(const qv::Json& data, Tsysmain& s, int installedVer, const QString& today);

// What a reply text of "s=Xkuser.login" leads to.
struct ReplyOutcome
{
    bool signedIn = false; // ParseLoginReply accepted the data: remember the credentials and enter
    QString message; // shown when not signed in
};
ReplyOutcome HandleLoginReply(const QString& replyText, Tsysmain& s, int installedVer, const QString& today);

// True for a reply saying the server is busy ("ret" 503): the sign-in may simply be sent again a moment later.
bool IsBusyReply(const QString& replyText);

// Standard Base64 of the UTF-8 text, with "=" padding; decoding gives an empty text for broken input.
QString EncodeRemembered(const QString& text);
QString DecodeRemembered(const QString& base64);

} // namespace qv::login
