/*
 * Turns sign-in input and the login reply into results the login windows act on. CheckLoginInput
 * validates the fields and LoginRequestLines builds the request. HandleLoginReply parses the reply
 * text; on "200" it hands "data" to ParseLoginReply to fill Tsysmain, and otherwise it takes
 * "msg". Helpers report a badly shaped reply by throwing ReplyError. HandleLoginReply catches any
 * std::exception and turns it into a message, so callers only ever receive a ReplyOutcome. The
 * last pair stores remembered text as Base64 of UTF-8.
 */
#include "shell/loginreply.h"

#include <QByteArray>
#include <stdexcept>

#include "app/appstart.h"
#include "app/tsysmain.h"
#include "core/text.h"

namespace qv::login {

namespace {

size_t TrimmedBytes(const QString& s)
{
    // toStdString gives UTF-8, so the size is a count of bytes, not of characters.
    return qv::TrimCtl(s.toStdString()).size();
}

// A reply that breaks the expected shape; its text is shown after the error message.
struct ReplyError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A scalar member read as text; a missing, null or structured member is an error.
std::string RequiredText(const qv::Json& obj, const char* name)
{
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null() || it->is_structured())
        throw ReplyError(std::string("EJSON: 回复中缺少成员 \"") + name + "\"");
    return qv::JsonValueStr(*it);
}

// A whole number written as text ("7"); anything else is 0.
int WholeNumber(const std::string& text)
{
    // Anything longer than 10 characters cannot be an int, even with a sign ("-2147483648" has 11
    // and is refused as well). This also keeps the long long from overflowing.
    if (text.empty() || text.size() > 10)
        return 0;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A lone sign is not a number.
    if (i == text.size())
        return 0;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        v = -v;
    // Ten digits can exceed an int: "4000000000" gives 0, not a wrapped value.
    if (v > 2147483647LL || v < -2147483648LL)
        return 0;
    return static_cast<int>(v);
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

InputCheck CheckLoginInput(const QString& user, const QString& pwd)
{
    const size_t u = TrimmedBytes(user);
    const size_t p = TrimmedBytes(pwd);
    // Both fields are tested for emptiness before either is tested for length, so a blank password
    // is reported ahead of a short user name.
    if (u == 0)
        return { QString::fromUtf8(kMsgNoUser), Field::User };
    if (p == 0)
        return { QString::fromUtf8(kMsgNoPwd), Field::Password };
    if (u < static_cast<size_t>(kMinBytes))
        return { QString::fromUtf8(kMsgShortUser), Field::User };
    if (p < static_cast<size_t>(kMinBytes))
        return { QString::fromUtf8(kMsgShortPwd), Field::Password };
    return {};
}

QStringList LoginRequestLines(const QString& user, const QString& pwd, const QString& timestamp)
{
    return { "s=Xkuser.login", "ver=" + QString::number(qv::kClientVersion), "u=" + user,
        "p=" + Q(qv::TrimCtl(pwd.toStdString())), "t=" + timestamp };
}

bool ParseLoginReply(const qv::Json& data, Tsysmain& s, int installedVer, const QString& today)
{
    s.Token = Q(qv::JsonStr(data, "token"));
    if (s.Token.isEmpty())
        return false;

    // Role "1" becomes the single role "99"; any other role, or none, gives "0".
    s.Roles = { qv::JsonStr(data, "role") == "1" ? "99" : "0" };

    // The list is rebuilt from nothing, so a missing or non-array member leaves it empty.
    s.Permissions.clear();
    auto perms = data.find("permissions");
    if (perms != data.end() && perms->is_array()) {
        for (const auto& el : *perms) {
            // Only scalar elements name a right; a nested value is no right at all.
            if (!el.is_null() && !el.is_structured())
                s.Permissions.push_back(qv::JsonValueStr(el));
        }
    }

    auto user = data.find("user");
    // Without a "user" object, the user fields keep their earlier values.
    if (user != data.end() && user->is_object()) {
        s.Username = Q(qv::JsonStr(*user, "username"));
        s.Nickname = Q(qv::JsonStr(*user, "nickname"));
        s.Email = Q(qv::JsonStr(*user, "email"));
    }

    s.SverMsg = Q(qv::JsonStr(data, "svermsg", "0"));
    s.UpUrl = Q(qv::JsonStr(data, "upurl"));

    s.UpVer = 0;
    auto upinfo = data.find("upinfo");
    if (upinfo != data.end() && upinfo->is_object()) {
        // A missing or non-numeric "ver" gives 0, which never suppresses the prompt below.
        s.UpVer = WholeNumber(qv::JsonStr(*upinfo, "ver"));
        // The top-level "upurl" wins; upinfo's "url" is used only when that one is blank after
        // trimming.
        if (qv::TrimCtl(s.UpUrl.toStdString()).empty())
            s.UpUrl = Q(qv::JsonStr(*upinfo, "url"));
    }

    // That version was installed already: no update prompt.
    if (s.UpVer > 0 && installedVer >= s.UpVer)
        s.SverMsg = "0";

    s.LoginDate = today;
    return true;
}

ReplyOutcome HandleLoginReply(const QString& replyText, Tsysmain& s, int installedVer, const QString& today)
{
    ReplyOutcome out;
    try {
        qv::Json root;
        if (!qv::ParseJson(replyText.toStdString(), root) || !root.is_object())
            throw ReplyError("EJSONParser: 回复不是JSON对象");
        const std::string ret = RequiredText(root, "ret");
        // Only "200" reads "data". Any other "ret" needs a "msg" member, and a reply without one
        // becomes an error.
        if (ret == "200") {
            auto data = root.find("data");
            if (data != root.end() && data->is_object() && ParseLoginReply(*data, s, installedVer, today)) {
                out.signedIn = true;
                return out;
            }
            // A "200" without usable data shows its "msg" when that is present and non-empty, and
            // the generic failure text otherwise.
            out.message = Q(qv::JsonStr(root, "msg", kMsgLoginFailed));
            if (out.message.isEmpty())
                out.message = QString::fromUtf8(kMsgLoginFailed);
            return out;
        }
        out.message = Q(RequiredText(root, "msg"));
    } catch (const std::exception& e) {
        out.signedIn = false;
        // The error text follows the general message after a carriage return. A reply that is not
        // JSON, for example, shows kMsgLoginError and then "EJSONParser: …".
        out.message = QString::fromUtf8(kMsgLoginError) + "\r" + QString::fromUtf8(e.what());
    }
    return out;
}

bool IsBusyReply(const QString& replyText)
{
    qv::Json root;
    // A reply that does not parse, or that carries any other "ret", counts as not busy.
    return qv::ParseJson(replyText.toStdString(), root) && root.is_object() && qv::JsonStr(root, "ret") == "503";
}

QString EncodeRemembered(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString DecodeRemembered(const QString& base64)
{
    // Surrounding blanks are dropped first. Strict decoding turns any invalid character into an
    // empty result instead of partial bytes.
    auto r = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return QString();
    return QString::fromUtf8(*r);
}

} // namespace qv::login
