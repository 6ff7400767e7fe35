#include "net/xhttp.h"

#include <QPointer>
#include <atomic>
#include <cstring>

#include "app/u_data.h"
#include "core/sign.h"
#include "core/timeutil.h"
#include "net/tsearchthread.h"

namespace {

std::atomic<int> g_connectMs { 8000 };
std::atomic<int> g_ioMs { 20000 };
std::atomic<int> g_keyboardWaitMs { 3000 };
// When null, Now uses the system's TickCount64.
std::uint64_t (*g_tick)() = nullptr;

// The duplicate guard; main thread only.
std::string LastSign;
std::uint64_t LastSignTick = 0;

std::uint64_t Now()
{
    return g_tick ? g_tick() : qv::TickCount64();
}

// The value of the four hex digits at `pos`, or -1.
int Hex4(const std::string& s, size_t pos)
{
    // Example: "00e9" at `pos` gives 233, and a non-hex digit or fewer than four characters gives
    // -1.
    if (pos + 4 > s.size())
        return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
        const int d = qv::HexDigitValue(s[pos + k]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Example: U+00E9 gives the bytes C3 A9, and U+1F600 gives the four-byte form.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Position after `count` UTF-8 characters from `pos`, so a broken escape never splits a character.
size_t SkipChars(const std::string& s, size_t pos, int count)
{
    // Each step passes a lead byte and then any continuation bytes (10xxxxxx) after it.
    for (int k = 0; k < count && pos < s.size(); ++k) {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return pos;
}

} // namespace

namespace xhttp {

void SetTimeouts(int connectMs, int ioMs)
{
    g_connectMs = connectMs;
    g_ioMs = ioMs;
}

int ConnectTimeoutMs()
{
    return g_connectMs.load();
}

int IoTimeoutMs()
{
    return g_ioMs.load();
}

void SetKeyboardWaitMs(int ms)
{
    g_keyboardWaitMs = ms;
}

int KeyboardWaitMs()
{
    return g_keyboardWaitMs.load();
}

void ResetDuplicateGuard()
{
    LastSign.clear();
    LastSignTick = 0;
}

void SetTickSource(std::uint64_t (*tick)())
{
    g_tick = tick;
}

std::vector<std::string> SignedCopy(const QStringList& params, std::string* signature)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(params.size()) + 1);
    for (const QString& p : params)
        lines.push_back(p.toStdString());
    std::string sign = qv::SignLines(lines);
    lines.push_back("sign=" + sign);
    if (signature)
        *signature = std::move(sign);
    return lines;
}

std::string UnescapeUnicodeUtf8(const std::string& s)
{
    // JSON-aware: a backslash always pairs with the character after it, so "\\u" (an escaped backslash
    // followed by u) is never read as an escape. Escapes that would break a JSON string when written out
    // raw (quote, backslash, control characters) stay escaped.
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        // A lone backslash at the very end is copied as it is.
        if (c != '\\' || i + 1 >= n) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (s[i + 1] != 'u') {
            // Any other escape, "\\" included, is copied as a pair, so its second character is
            // never read as the start of an escape.
            out.append(s, i, 2);
            i += 2;
            continue;
        }
        const int v = Hex4(s, i + 2);
        if (v < 0) {
            out.push_back('?');
            i = SkipChars(s, i + 2, 4);
        } else if (v < 0x20 || v == '"' || v == '\\') {
            out.append(s, i, 6);
            i += 6;
        } else if (v >= 0xD800 && v <= 0xDBFF) {
            const int lo = (i + 7 < n && s[i + 6] == '\\' && s[i + 7] == 'u') ? Hex4(s, i + 8) : -1;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out,
                    0x10000 + ((static_cast<std::uint32_t>(v) - 0xD800) << 10)
                        + (static_cast<std::uint32_t>(lo) - 0xDC00));
                i += 12;
            } else {
                // An unpaired high surrogate consumes only its own six characters, so a following
                // escape is read on its own.
                AppendUtf8(out, 0xFFFD);
                i += 6;
            }
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
            i += 6;
        } else {
            AppendUtf8(out, static_cast<std::uint32_t>(v));
            i += 6;
        }
    }
    return out;
}

QString UnescapeUnicode(const QString& text)
{
    return QString::fromStdString(UnescapeUnicodeUtf8(text.toStdString()));
}

std::string StreamToText(const std::string& body)
{
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return body.substr(3);
    return body;
}

bool LooksLikeEnvelope(const std::string& text)
{
    // The six characters {"ret" are compared with upper-case letters folded to lower case, so
    // {"RET" also matches.
    static const char kHead[] = "{\"ret\"";
    const size_t len = sizeof(kHead) - 1;
    if (text.size() < len || text.back() != '}')
        return false;
    for (size_t k = 0; k < len; ++k) {
        char c = text[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kHead[k])
            return false;
    }
    return true;
}

} // namespace xhttp

void SignAndPostRequest(const QString& baseUrl, const QStringList* extraHeaders, const QStringList& params,
    QObject* context, TReplyEvent onReply, TStatusEvent onStatus, int deadlineMs)
{
    const std::uint64_t now = Now();
    std::string sign;
    std::vector<std::string> copy = xhttp::SignedCopy(params, &sign);

    // Example: the same signature at ticks 5000 and 5800 gives 800, so the second is dropped; at
    // 6100 it would be sent.
    const auto since = static_cast<std::int64_t>(now - LastSignTick);
    if (sign == LastSign && since < 1000) {
        // A dropped request never calls `onReply`; only "end" is reported, which clears the
        // indicator.
        if (onStatus)
            onStatus(QStringLiteral("end"));
        return;
    }
    LastSign = sign;
    LastSignTick = now;

    std::vector<std::string> headers;
    if (extraHeaders) {
        for (const QString& h : *extraHeaders)
            headers.push_back(h.toStdString());
    }
    // The main-thread receiver must exist before a worker can post back to it.
    xhttp::detail::EnsureMainReceiver();
    auto* t = new TSearchThread(
        baseUrl.toStdString(), std::move(copy), std::move(headers), g_connectMs.load(), g_ioMs.load());
    t->FOnReply = std::move(onReply);
    t->FOnStatus = std::move(onStatus);
    t->FContext = context;
    // FBound tells a null context, which always delivers, apart from a context that has been
    // destroyed.
    t->FBound = context != nullptr;
    t->FDeadlineMs = deadlineMs;
    t->Start();
}

namespace {

void Post(QObject* context, const QStringList& params, TReplyEvent onReply, bool withIndicator)
{
    TStatusEvent status;
    if (withIndicator && f_data) {
        // The QPointer makes status words a no-op once the data module is destroyed.
        QPointer<Tf_data> data(f_data);
        status = [data](const QString& word) {
            if (data)
                data->RequestStatus(word);
        };
    }
    const Tsysmain* s = sysmain();
    // Without a sysmain the base URL is empty.
    SignAndPostRequest(s ? s->ApiUrl : QString(), nullptr, params, context, std::move(onReply), std::move(status));
}

} // namespace

void PostApi(QObject* context, const QStringList& params, TReplyEvent onReply)
{
    Post(context, params, std::move(onReply), true);
}

void PostApiQuiet(QObject* context, const QStringList& params, TReplyEvent onReply)
{
    Post(context, params, std::move(onReply), false);
}

QString ApiTokenParam()
{
    return QStringLiteral("token=") + (sysmain() ? sysmain()->Token : QString());
}
QString ApiTimeParam()
{
    return QStringLiteral("t=") + QString::fromStdString(qv::ApiTimestamp());
}
QString ApiTickParam()
{
    return QStringLiteral("r=") + QString::number(qv::TickCount32());
}
