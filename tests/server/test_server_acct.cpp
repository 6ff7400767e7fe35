// The account actions: sign-up of a new ledger, password recovery through the operator, password and
// recovery e-mail change, and the members of a ledger with their rights.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <regex>
#include <unistd.h>

#include "core/timeutil.h"
#include "server/actions/accounts.h"
#include "server/actions/recoverymail.h"
#include "server/db/users.h"
#include "support/smtpsink.h"
#include "support/testserver.h"

namespace {

using Result = qvt::ApiClient::Result;

class Accounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh server, so the counts asserted later (4 users, 2 ledgers) start
        // from exactly what this setup creates.
        server = std::make_unique<qvt::TestServer>();
        adminId = server->createAdmin("boss01", "secret123");
        // The address is written straight to the table in mixed case, so recovery tests can ask in
        // other letter cases and expect this exact spelling back in the notice and the mail
        // recipient.
        server->exec("UPDATE users SET email = 'Boss@Example.com' WHERE username = 'boss01'");
        // createMember takes the administrator's name, so each administrator is created before its
        // member; the nickname is checked later to show that refused edits left it unchanged.
        clerkId = server->createMember("boss01", "clerk01", "clerk123", { "xs:view" }, "小王");
        // other01 is given no e-mail, which the recovery test uses as the case where no address
        // can match.
        otherAdminId = server->createAdmin("other01", "secret123");
        otherClerkId = server->createMember("other01", "clerk02", "clerk123", { "cg:view" });
        client = std::make_unique<qvt::ApiClient>(server->url());
        // Without mail settings, recovery hands its one-time password to this sink instead of
        // mailing it. The callback appends under noticeMutex, so Notices() on the test thread
        // never reads the vector while it grows.
        qvs::SetRecoveryNoticeSink([this](const qvs::RecoveryNotice& n) {
            std::lock_guard<std::mutex> lock(noticeMutex);
            notices.push_back(n);
        });
    }
    // Both settings are process-wide, so they are reset here: a sink that captured this fixture,
    // or the SMTP settings of a mail test, would otherwise reach the next test.
    void TearDown() override
    {
        qvs::SetRecoveryNoticeSink(nullptr);
        qvs::SetRecoveryMail(qvs::SmtpSettings());
    }

    // Sign-up and reset are posted without a session token: the fields go one by one, the action
    // name in s, and a fresh API timestamp in t.
    Result Register(const std::string& u, const std::string& p, const std::string& e)
    {
        return client->post({ "u=" + u, "p=" + p, "e=" + e, "ch=pc", "s=Xkuser.register", "t=" + qv::ApiTimestamp() });
    }
    Result Reset(const std::string& u, const std::string& e)
    {
        return client->post({ "s=Xkuser.resetPwd", "u=" + u, "e=" + e, "t=" + qv::ApiTimestamp() });
    }
    // Returns a copy taken under the lock, so a test can index into it while later notices are
    // still appended.
    std::vector<qvs::RecoveryNotice> Notices()
    {
        std::lock_guard<std::mutex> lock(noticeMutex);
        return notices;
    }
    std::string Login(const std::string& u, const std::string& p) { return client->login(u, p); }
    // A request that needs a live session: "200" or "403" while it lives, "401" once it ended.
    std::string SessionState(const std::string& token) { return client->call("Xkuser.listUsers", {}, token).ret(); }

    std::unique_ptr<qvt::TestServer> server;
    std::unique_ptr<qvt::ApiClient> client;
    // Filled by SetUp and used to build uid= fields and SQL WHERE clauses.
    std::int64_t adminId = 0, clerkId = 0, otherAdminId = 0, otherClerkId = 0;
    std::mutex noticeMutex;
    std::vector<qvs::RecoveryNotice> notices;
};

TEST_F(Accounts, RegisterMakesANewLedgerWithItsAdministrator)
{
    // The name is given in mixed case and the password and e-mail with blanks around them, so the
    // checks below show that the name is lower-cased and the other two are trimmed before they are
    // stored.
    Result r = Register("NewBoss7", " pass1234 ", " me@mail.cn ");
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgRegisterOk);
    // Stored in lower case, as the sign-up form types it; the password trimmed and only as a hash.
    EXPECT_EQ(r.data()["username"], "newboss7");
    auto rows = server->query("SELECT role, email, password_hash, ledger_id, permissions FROM users WHERE "
                              "username = 'newboss7'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "me@mail.cn");
    // rfind with position 0 is a starts-with test: the stored value must begin with the Argon2id
    // prefix, and the next line checks that the plain password appears nowhere in it.
    EXPECT_EQ(rows[0][2].rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(rows[0][2].find("pass1234"), std::string::npos);
    // The new administrator gets a ledger of its own, not boss01's, so the ledger count rises from
    // the setup's two to three.
    EXPECT_NE(rows[0][3], std::to_string(server->ledgerOf("boss01")));
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM ledgers"), "3");

    qvt::ApiClient::Result login;
    ASSERT_FALSE(client->login("newboss7", "pass1234", &login).empty()) << login.text;
    EXPECT_EQ(login.data()["role"], "1");
    EXPECT_EQ(login.data()["user"]["email"], "me@mail.cn");
    // An administrator signs in holding every right, one for each entry of the rights catalogue.
    EXPECT_EQ(login.data()["permissions"].size(), qvs::RightsCatalogue().size());

    // An empty e-mail is allowed.
    EXPECT_EQ(Register("plain01", "pass1234", "").ret(), "200");
    // The e-mail column holds an empty text, not some placeholder address.
    EXPECT_EQ(server->queryValue("SELECT email FROM users WHERE username = 'plain01'"), "");
}

TEST_F(Accounts, RegisterRefusesBadInput)
{
    // ret is the expected answer code: 400 for input that fails a format check, 500 for a name
    // already in use.
    struct Case
    {
        const char* user;
        const char* password;
        const char* email;
        const char* ret;
    } cases[] = {
        { "", "pass1234", "", "400" }, { "new boss", "pass1234", "", "400" }, // blank
        { " newboss", "pass1234", "", "400" }, // blank in front: no trimming of the name
        { "张三丰张三", "pass1234", "", "400" }, { "new_boss", "pass1234", "", "400" },
        { "abc12", "pass1234", "", "400" }, // 5 letters
        { "abcdefghijabcdefghijabcdefghijk", "pass1234", "", "400" }, // 31
        { "newboss2", "12345", "", "400" }, { "newboss2", "      ", "", "400" },
        { "newboss2", "pass1234", "not-an-address", "400" }, { "newboss2", "pass1234", "a@b", "400" },
        { "boss01", "pass1234", "", "500" }, // taken
        { "BOSS01", "pass1234", "", "500" }, // taken in another letter case
    };
    // Every refusal must come with a message, whatever its code, so the client always has text to
    // show.
    for (const Case& c : cases) {
        Result r = Register(c.user, c.password, c.email);
        EXPECT_EQ(r.ret(), c.ret) << c.user << " / " << c.password << " / " << c.email << ": " << r.text;
        EXPECT_FALSE(r.msg().empty());
    }
    // After all the refusals the counts are still those of the setup, so no refused sign-up left a
    // user or a ledger behind.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM users"), "4");
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM ledgers"), "2");
}

TEST_F(Accounts, RecoveryNeedsNameAndAddressAndGoesThroughTheOperator)
{
    // A null msg means only the answer code is checked for that case.
    struct Case
    {
        const char* user;
        const char* email;
        const char* ret;
        const char* msg;
    } refused[] = {
        { "", "boss@example.com", "400", nullptr }, { "boss01", "  ", "400", qvs::kMsgNoEmail },
        { "boss01", "other@example.com", "500", qvs::kMsgRecoveryMismatch },
        { "nobody01", "boss@example.com", "500", qvs::kMsgRecoveryMismatch },
        { "clerk01", "boss@example.com", "500", qvs::kMsgRecoveryMember },
        { "other01", "x@y.cn", "500", qvs::kMsgRecoveryMismatch }, // no address stored: nothing matches
    };
    for (const Case& c : refused) {
        Result r = Reset(c.user, c.email);
        EXPECT_EQ(r.ret(), c.ret) << c.user << ": " << r.text;
        if (c.msg) {
            EXPECT_EQ(r.msg(), c.msg);
        }
    }
    // None of the refusals produced a notice or a stored reset row.
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM password_resets"), "0");

    // Name and address (letter case and blanks aside): never 200, which the client reads as "mailed".
    Result r = Reset(" boss01 ", " boss@EXAMPLE.com ");
    // kRetRecoveryByOperator is used instead of 200 for the operator route, so the client does not
    // tell the user to look in the mailbox.
    EXPECT_EQ(r.ret(), std::to_string(qvs::kRetRecoveryByOperator)) << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgRecoveryByOperator);
    std::vector<qvs::RecoveryNotice> n = Notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].username, "boss01");
    // The notice carries the address as stored, not the trimmed, differently cased text that was
    // typed.
    EXPECT_EQ(n[0].email, "Boss@Example.com");
    // The one-time password has exactly eight characters, all decimal digits.
    ASSERT_EQ(n[0].password.size(), 8u);
    EXPECT_EQ(n[0].password.find_first_not_of("0123456789"), std::string::npos);
    // Only its hash is kept.
    std::string stored = server->queryValue("SELECT code_hash FROM password_resets");
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(stored.find(n[0].password), std::string::npos);

    // Asking again soon issues nothing new.
    EXPECT_EQ(Reset("boss01", "boss@example.com").ret(), std::to_string(qvs::kRetRecoveryByOperator));
    // The second request was answered with the same code but added no notice, so a pending
    // one-time password is not replaced.
    EXPECT_EQ(Notices().size(), 1u);
}

// The text of a base64 mail body.
std::string MailBody(const std::string& data)
{
    // The headers end at the first empty line, CR LF CR LF. If there is none, the substring starts
    // at the end and the body decodes as empty.
    const size_t start = data.find("\r\n\r\n");
    std::string b64;
    // CR and LF are dropped so that the wrapped base64 lines become one unbroken run for
    // EVP_DecodeBlock.
    for (char c : data.substr(start == std::string::npos ? data.size() : start + 4))
        if (c != '\r' && c != '\n')
            b64 += c;
    // Decoded data is never longer than its base64 text, so this size is enough for any input.
    std::string out(b64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    // EVP_DecodeBlock returns -1 on bad input, which becomes an empty body. Its count also
    // includes the bytes of '=' padding, so up to two NUL bytes may trail the text; the digit
    // search below is unaffected.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

TEST_F(Accounts, RecoveryByMailAnswers200OnlyOnceTheMailIsAccepted)
{
    qvt::SmtpSink sink;
    qvs::SmtpSettings smtp;
    // The login comes only from the environment and is set just around PrepareSmtpSettings.
    // Checking smtp.user after unsetenv shows the settings copied it when they were prepared.
    std::string error;
    ::setenv("QV_SMTP_USER", "mailer", 1);
    ::setenv("QV_SMTP_PASSWORD", "mail-secret", 1);
    ASSERT_TRUE(qvs::PrepareSmtpSettings(sink.url(), "noreply@quorvane.test", "", smtp, error)) << error;
    ::unsetenv("QV_SMTP_USER");
    ::unsetenv("QV_SMTP_PASSWORD");
    EXPECT_EQ(smtp.user, "mailer");
    qvs::SetRecoveryMail(smtp);

    Result r = Reset("boss01", "boss@example.com");
    // With mail settings in place, 200 means the mail server accepted the message, and no operator
    // notice is made.
    EXPECT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgRecoveryMailed);
    EXPECT_TRUE(Notices().empty()) << "nothing for the operator";
    std::vector<qvt::SinkMail> mails = sink.mails();
    ASSERT_EQ(mails.size(), 1u);
    // The envelope sender and recipient are in angle brackets; the recipient is the stored
    // spelling of the address.
    EXPECT_EQ(mails[0].from, "<noreply@quorvane.test>");
    EXPECT_EQ(mails[0].rcpt, std::vector<std::string> { "<Boss@Example.com>" });
    EXPECT_EQ(mails[0].auth.rfind("AUTH PLAIN", 0), 0u) << "the login from the environment is used";
    EXPECT_NE(mails[0].data.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    const std::string body = MailBody(mails[0].data);
    std::smatch m;
    // The eight-digit one-time password is captured from the decoded body and used for the sign-in
    // at the end.
    ASSERT_TRUE(std::regex_search(body, m, std::regex("([0-9]{8})"))) << body;
    EXPECT_NE(body.find("boss01"), std::string::npos);
    // The mailed password signs in; asking again soon mails nothing.
    EXPECT_EQ(Reset("boss01", "boss@example.com").ret(), "429");
    EXPECT_EQ(sink.mails().size(), 1u);
    EXPECT_FALSE(Login("boss01", m[1].str()).empty());
}

TEST_F(Accounts, RecoveryMailThatFailsKeepsTheOldPassword)
{
    qvt::SmtpSink sink;
    qvs::SmtpSettings smtp;
    std::string error;
    ASSERT_TRUE(qvs::PrepareSmtpSettings(sink.url(), "noreply@quorvane.test", "", smtp, error)) << error;
    smtp.timeoutMs = 700; // a stalled mail server, sooner than the real 15 s
    qvs::SetRecoveryMail(smtp);
    // The sink refuses the message with SMTP code 554: the answer is 500 with the mail-failure
    // message.
    sink.refuseWith(554);
    Result r = Reset("boss01", "boss@example.com");
    EXPECT_EQ(r.ret(), "500") << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgRecoveryMailFailed);
    sink.refuseWith(0);
    // The stalled sink never answers, so only smtp.timeoutMs ends the wait; the answer is again
    // 500.
    sink.stall(true);
    r = Reset("boss01", "boss@example.com");
    EXPECT_EQ(r.ret(), "500") << "a mail server that does not answer: " << r.text;
    EXPECT_TRUE(sink.mails().empty());
    // Neither failure stored a reset row, so nothing but the old password can sign in.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM password_resets"), "0") << "no one-time password";
    EXPECT_TRUE(Notices().empty());
    EXPECT_FALSE(Login("boss01", "secret123").empty()) << "the old password stays valid";
}

TEST(RecoveryMailSettings, ChecksAndCredentials)
{
    // The process id in the name keeps test processes run side by side from sharing one
    // credentials file.
    const std::string authFile = ::testing::TempDir() + "qv_smtp_auth_" + std::to_string(::getpid());
    // The first line holds the user and the second the password; the CR before the first newline
    // must not end up in the user, as checked below.
    std::ofstream(authFile) << "mailer\r\nfile-secret\n";
    struct Case
    {
        // ok tells whether PrepareSmtpSettings must accept this URL, sender and credentials file:
        // only smtp and smtps schemes with a host, a sender that is an address, no login in the
        // URL, and an existing file are expected to pass.
        const char* url;
        const char* from;
        std::string auth;
        bool ok;
    } cases[] = {
        { "smtp://127.0.0.1:25", "a@b.cn", "", true },
        { "smtps://mail.example.com", "a@b.cn", authFile, true },
        { "http://mail.example.com", "a@b.cn", "", false },
        { "smtps://user:pw@mail.example.com", "a@b.cn", "", false }, // a password on the command line
        { "smtp://", "a@b.cn", "", false },
        { "smtp://mail.example.com", "not an address", "", false },
        { "smtp://mail.example.com", "a@b.cn", authFile + "_missing", false },
    };
    for (const Case& c : cases) {
        qvs::SmtpSettings s;
        std::string error;
        EXPECT_EQ(qvs::PrepareSmtpSettings(c.url, c.from, c.auth, s, error), c.ok) << c.url << " " << error;
        // No error message may repeat the password given inside a URL.
        EXPECT_EQ(error.find("pw"), std::string::npos);
    }
    qvs::SmtpSettings s;
    std::string error;
    ASSERT_TRUE(qvs::PrepareSmtpSettings("smtps://mail.example.com", "a@b.cn", authFile, s, error));
    EXPECT_EQ(s.user, "mailer");
    EXPECT_EQ(s.password, "file-secret");
    std::remove(authFile.c_str());
}

TEST_F(Accounts, OneTimePasswordReplacesTheOldOneWhenUsed)
{
    std::string before = Login("boss01", "secret123");
    ASSERT_FALSE(before.empty());
    Reset("boss01", "boss@example.com");
    ASSERT_EQ(Notices().size(), 1u);
    // The one-time password is taken from the operator notice, just as the operator would pass it
    // on.
    const std::string code = Notices()[0].password;

    // Until it is used, the old password still works beside it; the session made before goes on.
    EXPECT_EQ(SessionState(before), "200");
    std::string byCode = Login("boss01", code);
    ASSERT_FALSE(byCode.empty());
    // Once the one-time password signs in it takes over, and the old password is refused.
    EXPECT_TRUE(Login("boss01", "secret123").empty()) << "the old password ended with the reset";
    EXPECT_EQ(SessionState(before), "401") << "sessions of the old password end";
    EXPECT_EQ(SessionState(byCode), "200");
    // The reset row is consumed by that sign-in, so a later sign-in with the same digits goes
    // through the ordinary password check.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM password_resets"), "0");
    EXPECT_FALSE(Login("boss01", code).empty()) << "the one-time password is now the password";
}

TEST_F(Accounts, SigningInWithTheOldPasswordSpendsTheOneTimePassword)
{
    Reset("boss01", "boss@example.com");
    ASSERT_EQ(Notices().size(), 1u);
    ASSERT_FALSE(Login("boss01", "secret123").empty());
    // Signing in with the old password while a one-time password is pending spends it: the digits
    // no longer sign in.
    EXPECT_TRUE(Login("boss01", Notices()[0].password).empty());
    // An expired one is refused as well.
    server->exec("DELETE FROM password_resets");
    Reset("boss01", "boss@example.com");
    ASSERT_EQ(Notices().size(), 2u);
    // An expiry of 1 (seconds since the epoch) lies long in the past, so the pending password
    // counts as expired.
    server->exec("UPDATE password_resets SET expires_at = 1");
    EXPECT_TRUE(Login("boss01", Notices()[1].password).empty());
}

TEST_F(Accounts, GuessingTheRecoveryAddressIsThrottledApartFromSignIn)
{
    // Each wrong address is answered 500; kMaxFailures of them use up the recovery limit for this
    // name.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        EXPECT_EQ(Reset("boss01", "guess" + std::to_string(i) + "@example.com").ret(), "500");
    // Even the right address is now answered 429, and no notice is made.
    Result r = Reset("boss01", "boss@example.com");
    EXPECT_EQ(r.ret(), "429") << r.text;
    EXPECT_TRUE(Notices().empty());
    // The recovery limit is kept apart from the sign-in limit, so the correct password still signs
    // in.
    EXPECT_FALSE(Login("boss01", "secret123").empty()) << "recovery tries never lock the sign-in";
}

TEST_F(Accounts, ChangePassword)
{
    std::string token = Login("boss01", "secret123");
    // A second session of the same administrator, used to show that other sessions end when the
    // password changes.
    std::string elsewhere = Login("boss01", "secret123");
    std::string clerk = Login("clerk01", "clerk123");
    ASSERT_FALSE(token.empty());

    struct Case
    {
        const char* oldPwd;
        const char* newPwd;
        // Expected codes: 400 when the new password is empty or too short even after trimming ("
        // 12345  " trims to five characters), 500 when the old one is wrong or empty.
        const char* ret;
    } refused[] = {
        { "secret123", "", "400" },
        { "secret123", "12345", "400" },
        { "secret123", "  12345  ", "400" },
        { "wrong1234", "newpass123", "500" },
        { "", "newpass123", "500" },
    };
    for (const Case& c : refused) {
        Result r = client->call(
            "Xkuser.changePwd", { std::string("old_pwd=") + c.oldPwd, std::string("new_pwd=") + c.newPwd }, token);
        EXPECT_EQ(r.ret(), c.ret) << c.oldPwd << " -> " << c.newPwd << ": " << r.text;
    }
    EXPECT_EQ(client->call("Xkuser.changePwd", { "old_pwd=wrong1234", "new_pwd=newpass123" }, token).msg(),
        qvs::kMsgOldPwdWrong);
    // Members have their passwords changed by the administrator.
    EXPECT_EQ(client->call("Xkuser.changePwd", { "old_pwd=clerk123", "new_pwd=newpass123" }, clerk).ret(), "403");

    // Blanks typed around either password are not part of it, as at sign-in.
    Result ok = client->call("Xkuser.changePwd", { "old_pwd=secret123 ", "new_pwd=newpass123 " }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.msg(), qvs::kMsgPwdChanged);
    EXPECT_FALSE(Login("boss01", "newpass123").empty());
    EXPECT_TRUE(Login("boss01", "secret123").empty());
    // The session that made the change keeps working, while the other session of the same user
    // ends with 401.
    EXPECT_EQ(SessionState(token), "200") << "the session that changed it goes on";
    EXPECT_EQ(SessionState(elsewhere), "401") << "other sessions of the old password end";
    // The member's session still answers 403 on this request, not 401, so it was not ended.
    EXPECT_EQ(SessionState(clerk), "403") << "a member's session is not touched";
}

TEST_F(Accounts, WrongOldPasswordsCountAgainstTheSignInLimit)
{
    std::string token = Login("boss01", "secret123");
    // Each setEmail with a wrong old password counts as one failed sign-in for boss01,
    // kMaxFailures in all.
    for (int i = 0; i < qvs::LoginThrottle::kMaxFailures; ++i)
        client->call("Xkuser.setEmail", { "e=a@b.cn", "old_pwd=wrong" + std::to_string(i) }, token);
    Result r = client->call("Xkuser.changePwd", { "old_pwd=secret123", "new_pwd=newpass123" }, token);
    // After that, even the correct old password is refused with 429 on changePwd.
    EXPECT_EQ(r.ret(), "429") << r.text;
    // Ordinary sign-in with the correct password is locked by the same count.
    EXPECT_TRUE(Login("boss01", "secret123").empty());
}

TEST_F(Accounts, SetEmail)
{
    std::string token = Login("boss01", "secret123");
    struct Case
    {
        // Cases that must be refused: 400 for an empty, blank or badly formed address, 500 for a
        // wrong password.
        const char* email;
        const char* pwd;
        const char* ret;
    } refused[] = {
        { "", "secret123", "400" },
        { "   ", "secret123", "400" },
        { "nope", "secret123", "400" },
        { "a@b", "secret123", "400" },
        { "new@mail.cn", "wrong1234", "500" },
    };
    for (const Case& c : refused) {
        Result r
            = client->call("Xkuser.setEmail", { std::string("e=") + c.email, std::string("old_pwd=") + c.pwd }, token);
        EXPECT_EQ(r.ret(), c.ret) << c.email << ": " << r.text;
    }
    // After every refusal the stored address is still the setup's value, in its original letter
    // case.
    EXPECT_EQ(server->queryValue("SELECT email FROM users WHERE id = " + std::to_string(adminId)), "Boss@Example.com");

    // Blanks around both the address and the password are trimmed before the checks.
    Result ok = client->call("Xkuser.setEmail", { "e= new@mail.cn ", "old_pwd= secret123" }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.msg(), qvs::kMsgEmailChanged);
    EXPECT_EQ(ok.data()["email"], "new@mail.cn");
    qvt::ApiClient::Result login;
    client->login("boss01", "secret123", &login);
    EXPECT_EQ(login.data()["user"]["email"], "new@mail.cn");
    // A member's own session cannot change its e-mail: 403.
    EXPECT_EQ(
        client->call("Xkuser.setEmail", { "e=x@y.cn", "old_pwd=clerk123" }, Login("clerk01", "clerk123")).ret(), "403");
}

TEST_F(Accounts, MembersAreManagedByTheAdministratorOnly)
{
    std::string clerk = Login("clerk01", "clerk123");
    // Every member-management action is refused for a member. The fields sent cover what each
    // action reads, so the 403 does not come from missing input.
    const char* actions[]
        = { "Xkuser.permissionList", "Xkuser.listUsers", "Xkuser.addUser", "Xkuser.editUser", "Xkuser.delUser" };
    for (const char* a : actions) {
        Result r
            = client->call(a, { "u=helper01", "p=helper123", "n=x", "ps=", "uid=" + std::to_string(clerkId) }, clerk);
        EXPECT_EQ(r.ret(), "403") << a << ": " << r.text;
    }
    // The refused calls added, changed and deleted nothing: still four users, and the nickname is
    // unchanged.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM users"), "4");
    EXPECT_EQ(server->queryValue("SELECT nickname FROM users WHERE id = " + std::to_string(clerkId)), "小王");
    // Without a session none of them runs.
    EXPECT_EQ(client->call("Xkuser.listUsers", {}, "").ret(), "401");
}

TEST_F(Accounts, PermissionListIsTheCatalogueAndListUsersTheLedger)
{
    std::string token = Login("boss01", "secret123");
    Result cat = client->call("Xkuser.permissionList", {}, token);
    ASSERT_EQ(cat.ret(), "200") << cat.text;
    const qv::Json& items = cat.data()["items"];
    ASSERT_EQ(items.size(), qvs::RightsCatalogue().size());
    // The first catalogue entry gives its code, name and group.
    EXPECT_EQ(items[0], (qv::Json { { "code", "cg:view" }, { "name", "浏览" }, { "group", "采购管理权限" } }));

    Result list = client->call("Xkuser.listUsers", {}, token);
    ASSERT_EQ(list.ret(), "200") << list.text;
    const qv::Json& users = list.data()["items"];
    // Only the administrator's own ledger is listed: boss01 first, then its one member.
    ASSERT_EQ(users.size(), 2u) << "another ledger's accounts are not listed";
    EXPECT_EQ(users[0]["username"], "boss01");
    EXPECT_EQ(users[0]["role"], "1");
    // A member's entry carries its id, name, nickname, role 2 and its rights as an array of codes.
    EXPECT_EQ(users[1],
        (qv::Json { { "user_id", clerkId }, { "username", "clerk01" }, { "nickname", "小王" }, { "role", "2" },
            { "permissions", { "xs:view" } } }));
}

TEST_F(Accounts, AddMemberTakesOnlyRightsOfTheCatalogue)
{
    std::string token = Login("boss01", "secret123");
    struct Case
    {
        // Refusals: 400 for a name too short, a short password, the "*" code or any code not in
        // the catalogue, 500 for a name already used in any ledger.
        const char* user;
        const char* password;
        const char* rights;
        const char* ret;
    } refused[] = {
        { "abcde", "helper123", "", "400" }, { "helper01", "12345", "", "400" },
        { "helper01", "helper123", "*", "400" }, { "helper01", "helper123", "cg:view,cg:all", "400" },
        { "helper01", "helper123", "xx:view", "400" }, { "clerk01", "helper123", "", "500" }, // taken in this ledger
        { "clerk02", "helper123", "", "500" }, // taken in another ledger: names are unique everywhere
    };
    for (const Case& c : refused) {
        Result r = client->call("Xkuser.addUser",
            { std::string("u=") + c.user, std::string("p=") + c.password, "n=", std::string("ps=") + c.rights }, token);
        EXPECT_EQ(r.ret(), c.ret) << c.user << " " << c.rights << ": " << r.text;
    }
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM users"), "4");

    // Codes in any letter case and order, repeated, or as a JSON array, are stored once, in catalogue order.
    Result ok = client->call(
        "Xkuser.addUser", { "u= 张三丰 ", "p= helper123 ", "n= 老张 ", "ps=JC:VIEW,xs:add,,xs:add, cg:del" }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.msg(), qvs::kMsgMemberAdded);
    auto rows = server->query("SELECT ledger_id, role, nickname, permissions FROM users WHERE username = '张三丰'");
    ASSERT_EQ(rows.size(), 1u);
    // The member joins the ledger of the administrator who added it, with role 2.
    EXPECT_EQ(rows[0][0], std::to_string(server->ledgerOf("boss01")));
    EXPECT_EQ(rows[0][1], "2");
    EXPECT_EQ(rows[0][2], "老张");
    EXPECT_EQ(rows[0][3], R"(["cg:del","xs:add","jc:view"])");
    qvt::ApiClient::Result login;
    ASSERT_FALSE(client->login("张三丰", "helper123", &login).empty());
    // The sign-in answer gives the same three rights in the same order.
    EXPECT_EQ(login.data()["permissions"], (qv::Json { "cg:del", "xs:add", "jc:view" }));

    // A JSON array in ps= is accepted as well as the comma list.
    EXPECT_EQ(client->call("Xkuser.addUser", { "u=helper02", "p=helper123", "n=", R"(ps=["cg:view","cw:add"])" }, token)
                  .ret(),
        "200");
    EXPECT_EQ(
        server->queryValue("SELECT permissions FROM users WHERE username = 'helper02'"), R"(["cg:view","cw:add"])");
}

TEST_F(Accounts, EditMember)
{
    std::string token = Login("boss01", "secret123");
    std::string clerk = Login("clerk01", "clerk123");
    const std::string uid = "uid=" + std::to_string(clerkId);

    struct Case
    {
        std::string uid;
        const char* ret;
        // For an unknown id, a non-number, zero, or another ledger's member the message is the
        // same "not found", so another ledger's members cannot be told from ids that do not exist.
        // An administrator's id gets its own message.
        const char* msg;
    } refused[] = {
        { "uid=0", "500", qvs::kMsgMemberNotFound },
        { "uid=abc", "500", qvs::kMsgMemberNotFound },
        { "uid=99999", "500", qvs::kMsgMemberNotFound },
        { "uid=" + std::to_string(otherClerkId), "500", qvs::kMsgMemberNotFound },
        { "uid=" + std::to_string(adminId), "500", qvs::kMsgMemberIsAdmin },
    };
    for (const Case& c : refused) {
        Result r = client->call("Xkuser.editUser", { c.uid, "n=x", "ps=cg:view" }, token);
        EXPECT_EQ(r.ret(), c.ret) << c.uid << ": " << r.text;
        EXPECT_EQ(r.msg(), c.msg);
    }
    // A password given in an edit must pass the same length check as on sign-up, or the whole edit
    // is refused with 400.
    EXPECT_EQ(client->call("Xkuser.editUser", { uid, "n=x", "p=12345", "ps=" }, token).ret(), "400");
    EXPECT_EQ(client->call("Xkuser.editUser", { uid, "n=x", "ps=*" }, token).ret(), "400");
    // The refused edit aimed at another ledger's member left its rights untouched.
    EXPECT_EQ(server->queryValue("SELECT permissions FROM users WHERE id = " + std::to_string(otherClerkId)),
        R"(["cg:view"])");

    // Without a password: nickname and rights change, the member's session goes on with the new rights.
    Result ok = client->call("Xkuser.editUser", { uid, "n=小李", "ps=jc:view,jc:add" }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.msg(), qvs::kMsgMemberSaved);
    EXPECT_EQ(
        server->queryValue("SELECT nickname || ' ' || permissions FROM users WHERE id = " + std::to_string(clerkId)),
        R"(小李 ["jc:view","jc:add"])");
    // The member's session still answers 403 rather than 401, so it lives on with the new rights.
    EXPECT_EQ(SessionState(clerk), "403");
    EXPECT_FALSE(Login("clerk01", "clerk123").empty());

    // An empty "ps=" takes every right away; a new password ends the member's sessions.
    ASSERT_EQ(client->call("Xkuser.editUser", { uid, "n=小李", "p= clerk456 ", "ps=" }, token).ret(), "200");
    // An empty ps= stores an empty JSON array.
    EXPECT_EQ(server->queryValue("SELECT permissions FROM users WHERE id = " + std::to_string(clerkId)), "[]");
    // The new password ends the member's session, and only the new password signs in; the
    // administrator's session goes on.
    EXPECT_EQ(SessionState(clerk), "401");
    EXPECT_TRUE(Login("clerk01", "clerk123").empty());
    EXPECT_FALSE(Login("clerk01", "clerk456").empty());
    EXPECT_EQ(SessionState(token), "200");
}

TEST_F(Accounts, DeleteMemberEndsItsSessions)
{
    std::string token = Login("boss01", "secret123");
    std::string clerk = Login("clerk01", "clerk123");
    std::string otherToken = Login("other01", "secret123");
    const std::string uid = "uid=" + std::to_string(clerkId);

    // Another ledger's administrator cannot reach it, nor can anyone delete an administrator.
    EXPECT_EQ(client->call("Xkuser.delUser", { uid }, otherToken).msg(), qvs::kMsgMemberNotFound);
    EXPECT_EQ(
        client->call("Xkuser.delUser", { "uid=" + std::to_string(adminId) }, token).msg(), qvs::kMsgMemberIsAdmin);
    // After both refusals the member's session is still alive: 403, not 401.
    EXPECT_EQ(SessionState(clerk), "403");

    Result ok = client->call("Xkuser.delUser", { uid }, token);
    ASSERT_EQ(ok.ret(), "200") << ok.text;
    EXPECT_EQ(ok.msg(), qvs::kMsgMemberDeleted);
    EXPECT_EQ(SessionState(clerk), "401");
    EXPECT_TRUE(Login("clerk01", "clerk123").empty());
    // The deleted member's session rows are removed, not merely left unusable.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM sessions WHERE user_id = " + std::to_string(clerkId)), "0");
    // Deleting the same id again reports "not found".
    EXPECT_EQ(client->call("Xkuser.delUser", { uid }, token).msg(), qvs::kMsgMemberNotFound);
    EXPECT_EQ(SessionState(token), "200");
}

} // namespace
