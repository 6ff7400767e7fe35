#pragma once
// The one road from the program to the API server: sign a list of "name=value" lines, drop an identical
// request made within the last second, POST it on a worker thread and hand the reply text to the caller on
// the main thread.
//
// Shutdown: workers are detached and never joined, so quitting never waits for a slow server. A worker holds
// only its own copies; it reaches the main thread through one process-wide receiver that dies with the
// application object, and once that is gone the worker drops its callbacks and ends quietly (or is ended
// with the process).
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TReplyEvent = std::function<void(const QString& reply)>;
using TStatusEvent = std::function<void(const QString& status)>; // "star" or "end"

// The two envelopes the layer makes itself when the transport fails, character for character.
inline constexpr const char* kEnvelopeUnrecognised
    = "{\"ret\": 404,\"data\": {},\"msg\": \"你的网络可能开小差了，请检查一下网络是否稳定1001\"}";
inline constexpr const char* kEnvelopeFailed
    = "{\"ret\": 404,\"data\": {},\"msg\": \"你的网络可能开小差了，请检查一下网络1009\"}";

// Signs `params`, appends "sign=" and posts to `baseUrl` (nothing is appended to it). `context` is the page
// or dialog that asked: when it is destroyed before the reply arrives, `onReply` is never called (a null
// context binds nothing: the reply is always delivered). Status words are always delivered (they drive the
// one loading indicator, which lives the whole run). `extraHeaders` holds "name=value" lines sent as
// additional headers. Callbacks run on the main thread, for a sent request in the order "star", "end",
// reply; for a failed one "star", the failed-request envelope, "end". An exception thrown by a callback is
// dropped. Must be called on the main thread. `deadlineMs` above 0 bounds the whole request, connecting
// included: past it the request fails as a time-out does (the failed-request envelope).
void SignAndPostRequest(const QString& baseUrl, const QStringList* extraHeaders, const QStringList& params,
    QObject* context, TReplyEvent onReply, TStatusEvent onStatus, int deadlineMs = 0);

// The usual call: the address of the signed-in state and the data module's loading indicator.
void PostApi(QObject* context, const QStringList& params, TReplyEvent onReply);
// The same without the loading indicator (background requests).
void PostApiQuiet(QObject* context, const QStringList& params, TReplyEvent onReply);

namespace xhttp {

// Connect and I/O time-outs in milliseconds (8000 and 20000); tests make them short. The I/O time-out is
// the longest time without any data moving. Requests started later use the new values.
void SetTimeouts(int connectMs, int ioMs);
int ConnectTimeoutMs();
int IoTimeoutMs();
// The longest a request the keyboard waits for may take in all (3000 ms): a server that accepts and never
// answers must not hold typing for the I/O time-out. Tests make it short.
void SetKeyboardWaitMs(int ms);
int KeyboardWaitMs();
// Forgets the last signature (tests that send the same list twice in a row).
void ResetDuplicateGuard();
// Replaces the millisecond clock of the duplicate guard; nullptr restores the system's.
void SetTickSource(std::uint64_t (*tick)());
// Workers still running.
int ActiveWorkers();

// The caller's lines as UTF-8 with "sign=" + the signature appended (the caller's order kept).
std::vector<std::string> SignedCopy(const QStringList& params, std::string* signature = nullptr);

QString UnescapeUnicode(const QString& text);
std::string UnescapeUnicodeUtf8(const std::string& text);
// The whole body as UTF-8 text, a leading byte-order mark removed.
std::string StreamToText(const std::string& body);
// True when the text begins with {"ret" (any letter case) and its last character is "}".
bool LooksLikeEnvelope(const std::string& text);

} // namespace xhttp

// Common parameters of a request after sign-in.
QString ApiTokenParam(); // "token=" + the login token
QString ApiTimeParam(); // "t=" + ApiTimestamp
QString ApiTickParam(); // "r=" + milliseconds since system start
