#pragma once
// The parts of QR sign-in that need no window: the two requests' lines and what their replies lead to.
#include <QImage>
#include <QString>
#include <QStringList>

class Tsysmain;

namespace qv::login {

inline constexpr const char* kMsgWxQrFailed = "获取微信登录二维码失败，请稍后重试";
inline constexpr const char* kMsgWxQrUnreadable = "获取微信登录二维码失败，请检查网络后重试";
inline constexpr const char* kMsgWxTimeout = "微信扫码登录超时!\n\r请重新打开微信登录";
// The panel polls every 5 s and gives up at the tick after the 61st poll.
inline constexpr int kWxPollMs = 5000;
inline constexpr int kWxMaxPolls = 61;

QStringList WxQrRequestLines(const QString& timestamp);
QStringList WxPollRequestLines(const QString& xid, const QString& timestamp);

// What a reply of "s=Wxlogin.pcqr" leads to: a picture to show (with the id to poll for), a message, or
// nothing at all (a reply without a "data" object). `xid` is whatever the reply held, also on failure.
struct WxQrOutcome
{
    QString xid;
    QImage picture; // not null: show the panel and start polling
    QString message; // shown when not empty
};
WxQrOutcome ReadWxQrReply(const QString& replyText);

// True when a poll reply confirms the sign-in and its data filled `s` (ParseLoginReply); every other reply
// is silently not yet.
bool ReadWxPollReply(const QString& replyText, Tsysmain& s, int installedVer, const QString& today);

// True when a poll reply says the server no longer has the code (replaced, or the server started afresh):
// the panel asks for a new code at once rather than polling a code nobody can confirm.
bool WxCodeGone(const QString& replyText);

} // namespace qv::login
