#pragma once
// Mails the one-time password of a password recovery through an SMTP server (libcurl). Configured once at
// start-up from --smtp URL --smtp-from ADDRESS; the credentials come from a file or the environment, never
// from the command line, and are never written to any log.
#include <cstdint>
#include <string>

namespace qvs {

struct SmtpSettings
{
    std::string url; // smtp://host[:port] (STARTTLS when offered; required with credentials off this host)
                     // or smtps://host[:port] (TLS from the start)
    std::string from; // the sender address
    std::string user; // empty: no login
    std::string password;
    long timeoutMs = 15000; // the whole exchange; inside the client's 20 s
};

// Checks the URL and sender; reads the credentials from `authFile` (two lines: user, password) when given,
// else from QV_SMTP_USER / QV_SMTP_PASSWORD. False with `error` on a bad setting.
bool PrepareSmtpSettings(const std::string& url, const std::string& from, const std::string& authFile,
    SmtpSettings& out, std::string& error);

// The mail route of password recovery: set at start-up (an empty URL turns it off, the default).
void SetRecoveryMail(const SmtpSettings& settings);
bool RecoveryMailOn();

// Sends the one-time password to `to`; true once the mail server accepted the message. `error` says why not
// (no credentials in it).
bool MailRecoveryPassword(const std::string& to, const std::string& username, const std::string& password,
    std::int64_t expiresAt, std::string& error);

// The whole message as sent (headers and a base64 UTF-8 body), for tests.
std::string RecoveryMessage(const std::string& from, const std::string& to, const std::string& username,
    const std::string& password, std::int64_t expiresAt, std::int64_t now);

} // namespace qvs
