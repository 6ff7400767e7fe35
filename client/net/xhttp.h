#pragma once
// The one road from the program to the API server: sign a list of "name=value" lines, drop an identical
// request made within the last second, POST it on a worker thread and hand the reply text to the caller on
// the main thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

using TReplyEvent = std::function<void(const QString& reply)>;
using TStatusEvent = std::function<void(const QString& status)>; // "star" or "end"

// The two envelopes the layer makes itself when the transport fails, character for character.
inline constexpr const char* kEnvelopeUnrecognised =
    "{\"ret\": 404,\"data\": {},\"msg\": \"你的网络可能开小差了，请检查一下网络是否稳定1001\"}";
inline constexpr const char* kEnvelopeFailed =
    "{\"ret\": 404,\"data\": {},\"msg\": \"你的网络可能开小差了，请检查一下网络1009\"}";

// Signs `params`, appends "sign=" and posts to `baseUrl` (nothing is appended to it). `context` is the page
// or dialog that asked: when it is destroyed before the reply arrives, `onReply` is never called. Status
// words are always delivered (they drive the one loading indicator, which lives the whole run). Must be
// called on the main thread.
void SignAndPostRequest(const QString& baseUrl, const QStringList* extraHeaders, const QStringList& params,
                        QObject* context, TReplyEvent onReply, TStatusEvent onStatus);

// The usual call: the address of the signed-in state and the data module's loading indicator.
void PostApi(QObject* context, const QStringList& params, TReplyEvent onReply);
// The same without the loading indicator (background requests).
void PostApiQuiet(QObject* context, const QStringList& params, TReplyEvent onReply);

namespace xhttp {

// Connect and I/O time-outs in milliseconds (8000 and 20000); tests make them short.
void SetTimeouts(int connectMs, int ioMs);
// Forgets the last signature (tests that send the same list twice in a row).
void ResetDuplicateGuard();

QString UnescapeUnicode(const QString& text);
std::string UnescapeUnicodeUtf8(const std::string& text);
// The whole body as UTF-8 text, a leading byte-order mark removed.
std::string StreamToText(const std::string& body);
// True when the text begins with {"ret" (any letter case) and its last character is "}".
bool LooksLikeEnvelope(const std::string& text);

} // namespace xhttp

// Common parameters of a request after sign-in.
QString ApiTokenParam();  // "token=" + the login token
QString ApiTimeParam();   // "t=" + ApiTimestamp
QString ApiTickParam();   // "r=" + milliseconds since system start
