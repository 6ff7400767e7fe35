/*
 * Sends the one-time password of a password recovery as a single plain-text mail through libcurl's
 * SMTP client. PrepareSmtpSettings checks the command-line values and loads the credentials,
 * SetRecoveryMail stores the result in a mutex-guarded global, and MailRecoveryPassword copies
 * that global, builds the message with RecoveryMessage and uploads it through a read callback. An
 * empty URL in the stored settings means recovery by mail is off, and every send attempt then
 * fails at once.
 */
#include "server/actions/recoverymail.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qvs {

namespace {

// Guards g_settings, which SetRecoveryMail writes and RecoveryMailOn and MailRecoveryPassword read
// from other threads.
std::mutex g_mutex;
SmtpSettings g_settings;

std::string Base64(const std::string& in)
{
    // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL; for
    // 5 bytes that is (5+2)/3 = 2 groups, 8 characters and the NUL, so 9 bytes are reserved.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    // The returned count excludes the NUL, so the resize drops it; a negative result yields an
    // empty string.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Lines of at most 76 characters, as mail wants.
std::string Wrapped(const std::string& b64)
{
    std::string out;
    // Each line, including the last short one, ends in CRLF; an empty input gives an empty result.
    for (size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "\r\n";
    return out;
}

std::string HostOf(const std::string& url)
{
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t at = url.find('@', start);
    size_t end = url.find_first_of("/?#", start);
    if (at != std::string::npos && (end == std::string::npos || at < end))
        start = at + 1;
    std::string hostPort = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!hostPort.empty() && hostPort[0] == '[')
        return hostPort.substr(1, hostPort.find(']') - 1);
    return hostPort.substr(0, hostPort.find(':'));
}

bool IsLoopback(const std::string& host)
{
    // Only these exact names and any dotted address starting with "127." count; the comparison is
    // case-sensitive.
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The address goes inside "<...>" in the header lines and the SMTP envelope, so blanks, control
// characters, DEL and angle brackets are refused to keep it from ending that wrapping or the line.
// It must contain an '@' and be at most 254 bytes long.
bool PlainAddress(const std::string& a)
{
    if (a.empty() || a.size() > 254 || a.find('@') == std::string::npos)
        return false;
    for (unsigned char c : a)
        if (c <= ' ' || c == '<' || c == '>' || c == 0x7F)
            return false;
    return true;
}

// Read position over the finished message, handed to libcurl as the read callback's user pointer.
struct Upload
{
    const std::string* text;
    size_t pos = 0;
};

size_t ReadUpload(char* buf, size_t size, size_t count, void* user)
{
    auto* u = static_cast<Upload*>(user);
    // Copies at most the buffer's size*count bytes from the current position; once everything is
    // sent this returns 0, which libcurl takes as the end of the upload.
    const size_t n = std::min(size * count, u->text->size() - u->pos);
    std::memcpy(buf, u->text->data() + u->pos, n);
    u->pos += n;
    return n;
}

} // namespace

bool PrepareSmtpSettings(
    const std::string& url, const std::string& from, const std::string& authFile, SmtpSettings& out, std::string& error)
{
    // Reset first, so that on failure `out` holds only defaults and never half of a setting.
    out = SmtpSettings();
    if (url.rfind("smtp://", 0) != 0 && url.rfind("smtps://", 0) != 0) {
        error = "--smtp expects smtp://HOST[:PORT] or smtps://HOST[:PORT]";
        return false;
    }
    const size_t start = url.find("://") + 3;
    const size_t at = url.find('@', start);
    // A ':' between "://" and the '@' means "user:password@" was written into the URL itself.
    if (at != std::string::npos && url.find(':', start) < at) {
        error = "--smtp: no password in the URL (it would show in the process list); use --smtp-auth-file or "
                "QV_SMTP_USER and QV_SMTP_PASSWORD";
        return false;
    }
    if (HostOf(url).empty()) {
        error = "--smtp: no host in \"" + url + "\"";
        return false;
    }
    if (!PlainAddress(from)) {
        error = "--smtp-from expects a mail address";
        return false;
    }
    out.url = url;
    out.from = from;
    if (!authFile.empty()) {
        std::ifstream f(authFile);
        // Only the first two lines are read: the user, then the password; a file with fewer lines
        // is refused.
        if (!f || !std::getline(f, out.user) || !std::getline(f, out.password)) {
            error = "--smtp-auth-file: cannot read a user line and a password line from \"" + authFile + "\"";
            return false;
        }
        // Strips a trailing CR that a CRLF-edited file leaves on each line.
        for (std::string* s : { &out.user, &out.password })
            if (!s->empty() && s->back() == '\r')
                s->pop_back();
    } else {
        // The environment is consulted only when no auth file is named; either variable may be
        // absent, and an empty user means no login.
        if (const char* u = std::getenv("QV_SMTP_USER"))
            out.user = u;
        if (const char* p = std::getenv("QV_SMTP_PASSWORD"))
            out.password = p;
    }
    return true;
}

void SetRecoveryMail(const SmtpSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = settings;
}

bool RecoveryMailOn()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_settings.url.empty();
}

std::string RecoveryMessage(const std::string& from, const std::string& to, const std::string& username,
    const std::string& password, std::int64_t expiresAt, std::int64_t now)
{
    // Formats a Unix time in UTC, so the mail shows the same times whatever the server's time
    // zone.
    auto stamp = [](std::int64_t secs, const char* format) {
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm {};
        gmtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, format, &tm);
        return std::string(buf);
    };
    // Twelve random bytes become 24 lowercase hex digits for the left part of the Message-ID.
    unsigned char rnd[12];
    RAND_bytes(rnd, sizeof rnd);
    std::string id;
    for (unsigned char c : rnd) {
        static const char* hex = "0123456789abcdef";
        id += hex[c >> 4];
        id += hex[c & 15];
    }
    // The Message-ID domain is the sender's part after '@'; PrepareSmtpSettings only accepts a
    // sender that contains one.
    const std::string domain = from.substr(from.find('@') + 1);
    const std::string body = "您好：\r\n\r\n账本管理员账号“" + username + "”申请了找回密码。\r\n新密码为：" + password
        + "\r\n有效期至 " + stamp(expiresAt, "%Y-%m-%d %H:%M:%S")
        + "（UTC）。\r\n\r\n请尽快用新密码登录并修改为自己的密码。在您用新密码登录之前，原密码仍然有效。\r\n"
          "如果这不是您本人的操作，请忽略本邮件。\r\n";
    // The subject is a base64 UTF-8 encoded word, and the body is base64 wrapped into 76-character
    // lines, so every line of the message stays ASCII.
    return "Date: " + stamp(now, "%a, %d %b %Y %H:%M:%S +0000") + "\r\nFrom: <" + from + ">\r\nTo: <" + to
        + ">\r\nMessage-ID: <" + id + "@" + domain + ">\r\nSubject: =?UTF-8?B?" + Base64("找回管理员密码")
        + "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n"
        + Wrapped(Base64(body));
}

bool MailRecoveryPassword(const std::string& to, const std::string& username, const std::string& password,
    std::int64_t expiresAt, std::string& error)
{
    // Works on a copy taken under the lock, so the lock is not held during the network exchange
    // and a concurrent SetRecoveryMail cannot change the settings halfway through a send.
    SmtpSettings s;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        s = g_settings;
    }
    if (s.url.empty()) {
        error = "no mail server configured";
        return false;
    }
    if (!PlainAddress(to)) {
        error = "the recovery address is not a plain mail address";
        return false;
    }
    static std::once_flag once;
    // libcurl's global setup must run once per process before any easy handle is made, whichever
    // thread sends first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "cannot start a mail transfer";
        return false;
    }
    const std::string message = RecoveryMessage(s.from, to, username, password, expiresAt, std::time(nullptr));
    Upload upload { &message };
    const std::string fromPath = "<" + s.from + ">";
    const std::string toPath = "<" + to + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, toPath.c_str());
    char curlError[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, s.url.c_str());
    // Restricts the transfer to the two mail schemes, whatever the URL holds.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which a multi-threaded server needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, s.timeoutMs);
    // The connect phase gets the overall timeout but never more than 8 seconds.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(s.timeoutMs, 8000L));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromPath.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    if (!s.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
    }
    // smtps:// is TLS throughout. On smtp://, a login to another machine is never sent in clear: STARTTLS
    // is then required; otherwise it is used when the server offers it.
    if (s.url.rfind("smtp://", 0) == 0)
        curl_easy_setopt(curl, CURLOPT_USE_SSL,
            !s.user.empty() && !IsLoopback(HostOf(s.url)) ? static_cast<long>(CURLUSESSL_ALL)
                                                          : static_cast<long>(CURLUSESSL_TRY));
    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // The last SMTP reply code is read before the handle is cleaned up, so it can be added to the
    // error text; 0 means no reply was received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        error = std::string(curl_easy_strerror(rc)) + (curlError[0] ? std::string(": ") + curlError : std::string())
            + (code ? " (SMTP " + std::to_string(code) + ")" : std::string());
        return false;
    }
    return true;
}

} // namespace qvs
