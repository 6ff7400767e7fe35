/*
 * Builds the request lines for the two QR sign-in calls and reads their replies into results the
 * panel acts on. ReadWxQrReply yields the poll id and the decoded picture, or a message to show.
 * That id then goes into WxPollRequestLines, and each poll reply is read by both ReadWxPollReply
 * and WxCodeGone. Every reader compares "ret" as text with "200".
 */
#include "shell/wxloginreply.h"

#include <QByteArray>

#include "app/appstart.h"
#include "core/json.h"
#include "net/ximage.h"
#include "shell/loginreply.h"

namespace qv::login {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

bool ParseObject(const QString& text, qv::Json& root)
{
    return qv::ParseJson(text.toStdString(), root) && root.is_object();
}

} // namespace

QStringList WxQrRequestLines(const QString& timestamp)
{
    return { "s=Wxlogin.pcqr", "t=" + timestamp };
}

QStringList WxPollRequestLines(const QString& xid, const QString& timestamp)
{
    return { "s=Wxlogin.loginok", "ver=" + QString::number(qv::kClientVersion), "xid=" + xid, "t=" + timestamp };
}

WxQrOutcome ReadWxQrReply(const QString& replyText)
{
    WxQrOutcome out;
    qv::Json root;
    // An unparsable reply or one without "ret" gets the network-check message, which is distinct
    // from the message for a reply the server refused.
    if (!ParseObject(replyText, root) || !root.contains("ret")) {
        out.message = QString::fromUtf8(kMsgWxQrUnreadable);
        return out;
    }
    if (qv::JsonStr(root, "ret") != "200") {
        // The server's own "msg" is shown when it has one; the generic failure text is used only
        // when it is empty.
        out.message = Q(qv::JsonStr(root, "msg"));
        if (out.message.isEmpty())
            out.message = QString::fromUtf8(kMsgWxQrFailed);
        return out;
    }
    auto data = root.find("data");
    // A 200 reply without a "data" object returns no xid, picture or message, so the caller does
    // nothing.
    if (data == root.end() || !data->is_object())
        return out;
    out.xid = Q(qv::JsonStr(*data, "xid"));
    const std::string pic = qv::JsonStr(*data, "qrpic");
    // Lenient: characters outside the alphabet are skipped.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(pic));
    // Lenient decoding can leave no bytes at all, for example when "qrpic" holds only characters
    // outside the alphabet, and that case counts as a failure too.
    if (out.xid.isEmpty() || pic.empty() || bytes.isEmpty()) {
        out.message = QString::fromUtf8(kMsgWxQrFailed);
        return out;
    }
    out.picture = DecodePicture(bytes);
    // The bytes decoded but are not a picture, which is treated like an unreadable reply.
    if (out.picture.isNull())
        out.message = QString::fromUtf8(kMsgWxQrUnreadable);
    return out;
}

bool ReadWxPollReply(const QString& replyText, Tsysmain& s, int installedVer, const QString& today)
{
    qv::Json root;
    if (!ParseObject(replyText, root) || qv::JsonStr(root, "ret") != "200")
        return false;
    auto data = root.find("data");
    // A missing "islogin" reads as the default "false", so only an explicit "true" reaches
    // ParseLoginReply.
    if (data == root.end() || !data->is_object() || qv::JsonStr(*data, "islogin", "false") != "true")
        return false;
    return ParseLoginReply(*data, s, installedVer, today);
}

bool WxCodeGone(const QString& replyText)
{
    qv::Json root;
    if (!ParseObject(replyText, root) || qv::JsonStr(root, "ret") != "200")
        return false;
    auto data = root.find("data");
    return data != root.end() && data->is_object() && qv::JsonStr(*data, "qrstate") == "gone";
}

} // namespace qv::login
