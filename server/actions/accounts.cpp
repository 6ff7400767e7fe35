#include "server/actions/accounts.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/rights.h"
#include "core/text.h"
#include "server/actions/recoverymail.h"
#include "server/db/passwords.h"
#include "server/db/sessions.h"
#include "server/db/updateoffer.h"
#include "server/db/users.h"
#include "server/http/passwordturns.h"

namespace qvs {

void RegisterAccountActions(ActionTable& t)
{
    t.add("Xkuser.login", ActLogin);
    t.add("Xkuser.register", ActRegister);
    t.add("Xkuser.resetPwd", ActResetPwd);
    t.add("Xkuser.changePwd", ActChangePwd);
    t.add("Xkuser.setEmail", ActSetEmail);
    t.add("Xkuser.permissionList", ActPermissionList);
    t.add("Xkuser.listUsers", ActListUsers);
    t.add("Xkuser.addUser", ActAddUser);
    t.add("Xkuser.editUser", ActEditUser);
    t.add("Xkuser.delUser", ActDelUser);
}

namespace {

constexpr size_t kMaxUserNameBytes = 256;
constexpr size_t kMaxPasswordBytes = 1024;
constexpr size_t kMaxEmailBytes = 100;
constexpr size_t kMaxNicknameChars = 50;
constexpr int kResetDigits = 8;

// The client version on offer (server/db/updateoffer.h).
void AddUpdateOffer(Db& db, std::int64_t clientVer, Json& data)
{
    const UpdateOffer offer = ReadUpdateOffer(db);
    bool newer = offer.version > clientVer && !offer.url.empty();
    data["svermsg"] = newer ? (offer.message.empty() ? "发现新版本，建议立即升级" : offer.message) : "0";
    data["upurl"] = offer.url;
    data["upinfo"] = Json { { "ver", std::to_string(offer.version) }, { "url", offer.url } };
}

// One password check under the throttle of `key`. Every way out reports to the throttle; a fault (an
// exception) counts neither way.
class ThrottledTry
{
public:
    ThrottledTry(LoginThrottle& throttle, std::string key)
        : m_throttle(throttle)
        , m_key(std::move(key))
    {
    }
    ThrottledTry(const ThrottledTry&) = delete;
    ThrottledTry& operator=(const ThrottledTry&) = delete;
    ~ThrottledTry()
    {
        if (m_started && !m_reported)
            m_throttle.cancel(m_key);
    }
    // 0 when the try may go ahead, else the milliseconds the key stays locked.
    std::int64_t begin()
    {
        std::int64_t locked = m_throttle.begin(m_key, LoginThrottle::NowMs());
        m_started = locked == 0;
        return locked;
    }
    void report(bool ok)
    {
        m_throttle.finish(m_key, ok, LoginThrottle::NowMs());
        m_reported = true;
    }

private:
    LoginThrottle& m_throttle;
    std::string m_key;
    bool m_started = false;
    bool m_reported = false;
};

// The throttle key of a name tried from the request's address.
std::string UserAtAddress(const std::string& user, const RequestContext& ctx)
{
    return user + "\n" + LoginThrottle::AddressKey(ctx.clientAddress);
}

// A turn in the password work for a request that is not a sign-in.
PasswordTurn TurnOf(const RequestContext& ctx)
{
    return PasswordTurn { LoginThrottle::AddressKey(ctx.clientAddress), PasswordPriority::Normal };
}

Reply PasswordBusy()
{
    return Fail(kMsgPasswordBusy, kRetServerError);
}

// A place held in the sign-in rate of an address and an account; a try that ends without success frees it.
class RateHold
{
public:
    RateHold(SignInRate& rate, std::string addressKey, std::int64_t accountId)
        : m_rate(rate)
        , m_addressKey(std::move(addressKey))
        , m_accountId(accountId)
    {
        m_held = m_rate.reserve(m_addressKey, m_accountId, LoginThrottle::NowMs());
    }
    RateHold(const RateHold&) = delete;
    RateHold& operator=(const RateHold&) = delete;
    ~RateHold()
    {
        if (m_held)
            m_rate.failed(m_addressKey, m_accountId);
    }
    explicit operator bool() const { return m_held; }
    void succeeded()
    {
        m_rate.succeeded(m_addressKey, m_accountId, LoginThrottle::NowMs());
        m_held = false;
    }

private:
    SignInRate& m_rate;
    std::string m_addressKey;
    std::int64_t m_accountId;
    bool m_held = false;
};

Reply LockedReply(std::int64_t lockedMs)
{
    std::int64_t seconds = (lockedMs + 999) / 1000;
    return Fail(std::string(kMsgLoginLocked) + std::to_string(seconds) + kMsgLoginLockedTail, kRetTooManyTries);
}

// Checks the signed-in user's own password (password and e-mail changes) under the login throttle of the
// name, so a stolen session cannot be used to guess the password faster than the login could. The caller
// holds a PasswordTicket.
std::optional<Reply> CheckOwnPassword(RequestContext& ctx, const std::string& password)
{
    std::optional<UserRecord> me;
    {
        Database::Reader r = ctx.db.read();
        me = FindUserById(*r, ctx.userId);
    }
    if (!me)
        return Fail(kMsgTokenExpired, kRetNeedLogin);
    ThrottledTry attempt(ctx.state.loginThrottle, UserAtAddress(me->username, ctx));
    if (std::int64_t locked = attempt.begin())
        return LockedReply(locked);
    bool ok = !password.empty() && password.size() <= kMaxPasswordBytes && VerifyPassword(me->passwordHash, password);
    attempt.report(ok);
    if (!ok)
        return Fail(kMsgOldPwdWrong);
    return std::nullopt;
}

bool IsAsciiAlnum(std::string_view s)
{
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An address the client may send for recovery: empty is "none".
std::string CheckEmail(const std::string& trimmed)
{
    if (trimmed.size() > kMaxEmailBytes || !qv::IsValidEmail(trimmed))
        return kMsgBadEmail;
    return {};
}

// "ps=": codes joined with "," (the text of a JSON array of strings is taken too). Only codes of the
// catalogue are accepted, stored in catalogue order; anything else refuses the whole request, so a member
// never holds a right the catalogue does not offer ("*" included).
bool ParseRights(const std::string& text, std::vector<std::string>& out, std::string& bad)
{
    std::string clean;
    for (char c : text)
        if (c != '[' && c != ']' && c != '"' && c != ' ')
            clean += c;
    std::vector<bool> held(RightsCatalogue().size(), false);
    size_t start = 0;
    while (start <= clean.size()) {
        size_t end = clean.find(',', start);
        if (end == std::string::npos)
            end = clean.size();
        std::string code = qv::TrimCtl(std::string_view(clean).substr(start, end - start));
        start = end + 1;
        if (code.empty())
            continue;
        bool found = false;
        for (size_t i = 0; i < RightsCatalogue().size(); ++i) {
            if (qv::EqualsNoCase(code, RightsCatalogue()[i].code)) {
                held[i] = true;
                found = true;
                break;
            }
        }
        if (!found) {
            bad = code.size() <= 64 ? code : code.substr(0, 64);
            return false;
        }
    }
    out.clear();
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i])
            out.emplace_back(RightsCatalogue()[i].code);
    return true;
}

std::string CheckNickname(const std::string& trimmed)
{
    if (!qv::IsValidUtf8(trimmed) || qv::Utf8Chars(trimmed) > kMaxNicknameChars)
        return "昵称太长了，最多50个字";
    return {};
}

// A member of the caller's ledger by "uid=": the account, or the reply refusing it.
std::optional<UserRecord> LedgerMember(Db& db, const RequestContext& ctx, std::int64_t uid, Reply& refused)
{
    std::optional<UserRecord> u;
    if (uid > 0)
        u = FindUserById(db, uid);
    if (!u || u->ledgerId != ctx.ledgerId) {
        refused = Fail(kMsgMemberNotFound);
        return std::nullopt;
    }
    if (u->isAdmin()) {
        refused = Fail(kMsgMemberIsAdmin);
        return std::nullopt;
    }
    return u;
}

std::string NewResetPassword()
{
    InitCrypto();
    std::string code;
    for (int i = 0; i < kResetDigits; ++i)
        code += static_cast<char>('0' + randombytes_uniform(10));
    return code;
}

std::mutex& NoticeMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const RecoveryNotice&)>& NoticeSink()
{
    static std::function<void(const RecoveryNotice&)> sink;
    return sink;
}

// The operator passes the one-time password on to the recovery address by hand; this line is all the
// server keeps of it besides its hash.
void PrintNotice(const RecoveryNotice& n)
{
    std::time_t t = static_cast<std::time_t>(n.expiresAt);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr,
        "quorvane-server: password recovery for user \"%s\": send the one-time password %s to %s "
        "(valid until %s UTC)\n",
        n.username.c_str(), n.password.c_str(), n.email.c_str(), when);
    std::fflush(stderr);
}

void Notify(const RecoveryNotice& n)
{
    std::lock_guard<std::mutex> lock(NoticeMutex());
    if (NoticeSink())
        NoticeSink()(n);
    else
        PrintNotice(n);
}

Json UserItem(const UserRecord& u)
{
    Json perms = Json::array();
    for (const auto& p : u.permissions)
        perms.push_back(p);
    return Json { { "user_id", u.id }, { "username", u.username }, { "nickname", u.nickname }, { "role", u.role },
        { "permissions", std::move(perms) } };
}

} // namespace

void SetRecoveryNoticeSink(std::function<void(const RecoveryNotice&)> sink)
{
    std::lock_guard<std::mutex> lock(NoticeMutex());
    NoticeSink() = std::move(sink);
}

std::optional<SignInCheck> CheckSignIn(
    RequestContext& ctx, const std::string& user, const std::string& password, Reply& refused)
{
    if (user.empty() || password.empty()) {
        refused = Fail(kMsgLoginEmpty, kRetBadRequest);
        return std::nullopt;
    }
    // No account has a name this long; it is not worth a hash or a place in the throttle.
    if (user.size() > kMaxUserNameBytes || password.size() > kMaxPasswordBytes) {
        refused = Fail(kMsgLoginWrong, kRetNeedLogin);
        return std::nullopt;
    }

    // Each refusal here costs less than the next step: an address that has had its fill of sign-ins, then a
    // throttle, then the account's fill, then no turn in the password work.
    const std::string addressKey = LoginThrottle::AddressKey(ctx.clientAddress);
    const std::int64_t nowMs = LoginThrottle::NowMs();
    if (ctx.state.signInRate.addressFull(addressKey, nowMs)) {
        refused = Fail(kMsgSignInTooOften, kRetTooManyTries);
        return std::nullopt;
    }
    std::int64_t now = NowSeconds();
    std::optional<UserRecord> found;
    std::optional<PasswordReset> reset;
    // The name signed in from this address before: most likely its owner, at the computer it works at.
    bool known = false;
    {
        Database::Reader r = ctx.db.read();
        found = FindUserByName(*r, user);
        if (found) {
            reset = FindPasswordReset(*r, found->id);
            known = SignedInFrom(*r, found->id, addressKey, now);
        }
    }

    // The address first: one that guesses across many names is held back whatever name it tries next. A name
    // known here is not held back by the other names' failures; its own failures count all the same.
    std::optional<ThrottledTry> byAddress;
    if (!known) {
        byAddress.emplace(ctx.state.addressThrottle, addressKey);
        if (std::int64_t locked = byAddress->begin()) {
            refused = LockedReply(locked);
            return std::nullopt;
        }
    }
    auto addressFailed = [&] {
        if (byAddress)
            byAddress->report(false);
        else
            ctx.state.addressThrottle.fail(addressKey, LoginThrottle::NowMs());
    };
    ThrottledTry attempt(ctx.state.loginThrottle, UserAtAddress(user, ctx));
    if (std::int64_t locked = attempt.begin()) {
        refused = LockedReply(locked);
        return std::nullopt;
    }
    // Right passwords are bounded too, before their hash is spent.
    std::optional<RateHold> rate;
    if (found) {
        rate.emplace(ctx.state.signInRate, addressKey, found->id);
        if (!*rate) {
            refused = Fail(kMsgSignInTooOften, kRetTooManyTries);
            return std::nullopt;
        }
    }
    // A turn in the password work: a name known here before anybody else, addresses with recent failures
    // after everybody else. A refusal for want of a turn counts against the address like a failure, so a
    // flood of guesses reaches its lock however few turns it gets.
    PasswordTurn turn { addressKey, PasswordPriority::Normal };
    if (known)
        turn.priority = PasswordPriority::Known;
    else if (ctx.state.addressThrottle.recentFailures(addressKey, LoginThrottle::NowMs()) > 0)
        turn.priority = PasswordPriority::Suspect;
    PasswordTicket ticket(turn);
    if (!ticket) {
        addressFailed();
        refused = PasswordBusy();
        return std::nullopt;
    }

    // Hashing runs with no connection held; an unknown name costs the same time as a wrong password.
    bool ok = false;
    bool byReset = false;
    if (found) {
        ok = VerifyPassword(found->passwordHash, password);
        // A one-time password from recovery works beside the old one until either is used.
        if (!ok && reset && reset->expiresAt > now) {
            ok = VerifyPassword(reset->codeHash, password);
            byReset = ok;
        }
    } else {
        VerifyDummyPassword(password);
    }
    attempt.report(ok);
    if (byAddress)
        byAddress->report(ok);
    else if (!ok)
        addressFailed();
    if (!ok) {
        refused = Fail(kMsgLoginWrong, kRetNeedLogin);
        return std::nullopt;
    }
    rate->succeeded();
    return SignInCheck { std::move(*found), std::move(reset), byReset };
}

void SpendPasswordReset(Db& writer, const SignInCheck& check)
{
    if (check.byReset) {
        // The one-time password becomes the password; sessions of the old one end with it.
        SetUserPasswordHash(writer, check.user.id, check.reset->codeHash);
        EndUserSessions(writer, check.user.id);
    }
    // Signing in, with either password, spends any pending one-time password.
    if (check.reset)
        ClearPasswordReset(writer, check.user.id);
}

Reply OpenSession(RequestContext& ctx, const UserRecord& user, const SignInCheck* spend)
{
    std::int64_t now = NowSeconds();
    std::string token;
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        PurgeExpiredSessions(*w, now);
        if (spend)
            SpendPasswordReset(*w, *spend);
        token = CreateSession(*w, user, now, LoginThrottle::AddressKey(ctx.clientAddress));
        tx.commit();
    }

    Json data = Json::object();
    data["token"] = token;
    data["role"] = user.isAdmin() ? kRoleAdmin : kRoleMember;
    data["permissions"] = Json::array();
    for (const auto& p : user.permissions)
        data["permissions"].push_back(p);
    data["user"] = Json { { "user_id", user.id }, { "username", user.username }, { "nickname", user.nickname },
        { "email", user.email } };
    {
        Database::Reader r = ctx.db.read();
        AddUpdateOffer(*r, ctx.paramInt("ver", 0), data);
    }
    return Ok(std::move(data), kMsgLoginOk);
}

Reply ActLogin(RequestContext& ctx)
{
    // The client sends the name as typed; its checks, and so the account, use the trimmed form.
    Reply refused;
    std::optional<SignInCheck> check
        = CheckSignIn(ctx, qv::TrimCtl(ctx.param("u")), qv::TrimCtl(ctx.param("p")), refused);
    if (!check)
        return refused;
    return OpenSession(ctx, check->user, &*check);
}

Reply ActRegister(RequestContext& ctx)
{
    // The sign-up form allows letters and digits only and types them in lower case; the server holds
    // requests from elsewhere to the same rule, so no name differs from another by letter case alone.
    const std::string typed = ctx.param("u");
    if (typed.empty())
        return Fail("请输入要注册的管理员用户名！", kRetBadRequest);
    if (typed.size() > kMaxUserNameBytes || !IsAsciiAlnum(typed))
        return Fail(kMsgRegisterName, kRetBadRequest);
    const std::string user = AsciiLower(typed);
    if (std::string msg = CheckNewUserName(user); !msg.empty())
        return Fail(msg, kRetBadRequest);
    const std::string password = qv::TrimCtl(ctx.param("p"));
    if (std::string msg = CheckNewPassword(password); !msg.empty())
        return Fail(msg, kRetBadRequest);
    const std::string email = qv::TrimCtl(ctx.param("e"));
    if (!email.empty())
        if (std::string msg = CheckEmail(email); !msg.empty())
            return Fail(msg, kRetBadRequest);

    PasswordTicket ticket(TurnOf(ctx));
    if (!ticket)
        return PasswordBusy();
    // Every sign-up that gets this far costs a hash and may make a ledger: a few per address and hour.
    ThrottledTry signup(ctx.state.signupLimit, LoginThrottle::AddressKey(ctx.clientAddress));
    if (signup.begin() > 0)
        return Fail(kMsgRegisterTooMany, kRetTooManyTries);
    signup.report(false);
    std::int64_t id = 0;
    if (CreateAdministrator(ctx.db, user, password, ctx.state.passwordCost, &id, email) == CreateResult::Exists)
        return Fail(kMsgNameTaken);
    return Ok(Json { { "user_id", id }, { "username", user } }, kMsgRegisterOk);
}

Reply ActResetPwd(RequestContext& ctx)
{
    const std::string user = qv::TrimCtl(ctx.param("u"));
    const std::string email = qv::TrimCtl(ctx.param("e"));
    if (user.empty())
        return Fail("请填写登陆用户名", kRetBadRequest);
    if (email.empty())
        return Fail(kMsgNoEmail, kRetBadRequest);
    if (user.size() > kMaxUserNameBytes || email.size() > kMaxEmailBytes)
        return Fail(kMsgRecoveryMismatch);

    // Guessing the address of a name is throttled like guessing its password, on a key of its own so a
    // recovery attempt never locks the account's sign-in.
    ThrottledTry perAddress(ctx.state.recoveryLimit, LoginThrottle::AddressKey(ctx.clientAddress));
    if (perAddress.begin() > 0)
        return Fail(kMsgRecoveryTooMany, kRetTooManyTries);
    perAddress.report(false);
    ThrottledTry attempt(ctx.state.loginThrottle, "reset\n" + UserAtAddress(user, ctx));
    if (attempt.begin() > 0)
        return Fail(kMsgRecoveryTooMany, kRetTooManyTries);

    std::int64_t now = NowSeconds();
    std::optional<UserRecord> found;
    std::optional<PasswordReset> reset;
    {
        Database::Reader r = ctx.db.read();
        found = FindUserByName(*r, user);
        if (found)
            reset = FindPasswordReset(*r, found->id);
    }
    if (found && !found->isAdmin()) {
        attempt.report(true);
        return Fail(kMsgRecoveryMember);
    }
    // An account without a recovery address has nothing to match.
    bool match = found && !found->email.empty() && qv::EqualsNoCase(qv::TrimCtl(found->email), email);
    attempt.report(match);
    if (!match)
        return Fail(kMsgRecoveryMismatch);

    const bool byMail = RecoveryMailOn();
    // One notice per account in a while: repeated requests neither flood the operator or the mailbox nor
    // replace a password that may be on its way.
    if (reset && reset->expiresAt > now && now - reset->createdAt < kResetRepeatSeconds) {
        if (byMail)
            return Fail(kMsgRecoveryMailedRecently, kRetTooManyTries);
        return Fail(kMsgRecoveryByOperator, kRetRecoveryByOperator);
    }

    PasswordTicket ticket(TurnOf(ctx));
    if (!ticket)
        return PasswordBusy();
    // The old password stays valid: a request made by someone else locks nobody out.
    const std::string code = NewResetPassword();
    const std::string hash = HashPassword(code, ctx.state.passwordCost);
    const std::int64_t expires = now + kResetValidSeconds;
    if (byMail) {
        // Kept only once the mail server took the mail: a mail that failed leaves nothing but the old password.
        std::string error;
        if (!MailRecoveryPassword(found->email, found->username, code, expires, error)) {
            std::fprintf(stderr, "quorvane-server: password recovery mail for user \"%s\" failed: %s\n",
                found->username.c_str(), error.c_str());
            std::fflush(stderr);
            return Fail(kMsgRecoveryMailFailed, kRetFailed);
        }
    }
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        SavePasswordReset(*w, found->id, hash, now, expires);
        tx.commit();
    }
    if (byMail)
        return Ok(Json::object(), kMsgRecoveryMailed);
    Notify(RecoveryNotice { found->username, found->email, code, expires });
    return Fail(kMsgRecoveryByOperator, kRetRecoveryByOperator);
}

Reply ActChangePwd(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    // Trimmed as at sign-up and sign-in, so the stored password is the one the login sends.
    const std::string oldPwd = qv::TrimCtl(ctx.param("old_pwd"));
    const std::string newPwd = qv::TrimCtl(ctx.param("new_pwd"));
    if (std::string msg = CheckNewPassword(newPwd); !msg.empty())
        return Fail(msg, kRetBadRequest);
    PasswordTicket ticket(TurnOf(ctx));
    if (!ticket)
        return PasswordBusy();
    if (std::optional<Reply> refused = CheckOwnPassword(ctx, oldPwd))
        return *refused;
    const std::string hash = HashPassword(newPwd, ctx.state.passwordCost);
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        SetUserPasswordHash(*w, ctx.userId, hash);
        ClearPasswordReset(*w, ctx.userId);
        // Other sessions signed in with the old password end; the one asking goes on.
        EndUserSessions(*w, ctx.userId, TokenDigest(ctx.param("token")));
        tx.commit();
    }
    return Ok(Json::object(), kMsgPwdChanged);
}

Reply ActSetEmail(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    const std::string email = qv::TrimCtl(ctx.param("e"));
    if (email.empty())
        return Fail(kMsgNoEmail, kRetBadRequest);
    if (std::string msg = CheckEmail(email); !msg.empty())
        return Fail(msg, kRetBadRequest);
    PasswordTicket ticket(TurnOf(ctx));
    if (!ticket)
        return PasswordBusy();
    if (std::optional<Reply> refused = CheckOwnPassword(ctx, qv::TrimCtl(ctx.param("old_pwd"))))
        return *refused;
    {
        Database::Writer w = ctx.db.write();
        SetUserEmail(*w, ctx.userId, email);
    }
    return Ok(Json { { "email", email } }, kMsgEmailChanged);
}

Reply ActPermissionList(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    Json items = Json::array();
    for (const RightDef& r : RightsCatalogue())
        items.push_back(Json { { "code", r.code }, { "name", r.name }, { "group", r.group } });
    return Ok(Json { { "items", std::move(items) } });
}

Reply ActListUsers(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    std::vector<UserRecord> users;
    {
        Database::Reader r = ctx.db.read();
        users = ListLedgerUsers(*r, ctx.ledgerId);
    }
    Json items = Json::array();
    for (const UserRecord& u : users)
        items.push_back(UserItem(u));
    return Ok(Json { { "items", std::move(items) } });
}

Reply ActAddUser(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    const std::string user = qv::TrimCtl(ctx.param("u"));
    if (user.size() > kMaxUserNameBytes)
        return Fail("用户名太长了，最多30个字", kRetBadRequest);
    if (std::string msg = CheckNewUserName(user); !msg.empty())
        return Fail(msg, kRetBadRequest);
    const std::string password = qv::TrimCtl(ctx.param("p"));
    if (std::string msg = CheckNewPassword(password); !msg.empty())
        return Fail(msg, kRetBadRequest);
    const std::string nickname = qv::TrimCtl(ctx.param("n"));
    if (std::string msg = CheckNickname(nickname); !msg.empty())
        return Fail(msg, kRetBadRequest);
    std::vector<std::string> rights;
    std::string bad;
    if (!ParseRights(ctx.param("ps"), rights, bad))
        return Fail(kMsgBadRight + bad, kRetBadRequest);

    PasswordTicket ticket(TurnOf(ctx));
    if (!ticket)
        return PasswordBusy();
    std::int64_t id = 0;
    if (CreateMember(ctx.db, ctx.ledgerId, user, password, nickname, rights, ctx.state.passwordCost, &id)
        == CreateResult::Exists)
        return Fail(kMsgNameTaken);
    return Ok(Json { { "user_id", id } }, kMsgMemberAdded);
}

Reply ActEditUser(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    const std::int64_t uid = ctx.paramInt("uid", 0);
    Reply refused;
    std::optional<UserRecord> member;
    {
        Database::Reader r = ctx.db.read();
        member = LedgerMember(*r, ctx, uid, refused);
    }
    if (!member)
        return refused;
    // A missing parameter keeps what is stored; the client always sends "n=" and "ps=".
    const std::string nickname = ctx.has("n") ? qv::TrimCtl(ctx.param("n")) : member->nickname;
    if (std::string msg = CheckNickname(nickname); !msg.empty())
        return Fail(msg, kRetBadRequest);
    std::vector<std::string> rights = member->permissions;
    if (ctx.has("ps")) {
        std::string bad;
        if (!ParseRights(ctx.param("ps"), rights, bad))
            return Fail(kMsgBadRight + bad, kRetBadRequest);
    }
    const std::string password = qv::TrimCtl(ctx.param("p"));
    std::string hash;
    if (!password.empty()) {
        if (std::string msg = CheckNewPassword(password); !msg.empty())
            return Fail(msg, kRetBadRequest);
        PasswordTicket ticket(TurnOf(ctx));
        if (!ticket)
            return PasswordBusy();
        hash = HashPassword(password, ctx.state.passwordCost);
    }
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        // Deleted or changed meanwhile by another request of the administrator.
        if (!LedgerMember(*w, ctx, uid, refused))
            return refused;
        SetMemberProfile(*w, uid, nickname, rights);
        if (!hash.empty()) {
            // A new password from the administrator shuts out whoever signed in with the old one.
            SetUserPasswordHash(*w, uid, hash);
            EndUserSessions(*w, uid);
        }
        tx.commit();
    }
    return Ok(Json::object(), kMsgMemberSaved);
}

Reply ActDelUser(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return NoRight();
    const std::int64_t uid = ctx.paramInt("uid", 0);
    Reply refused;
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    if (!LedgerMember(*w, ctx, uid, refused))
        return refused;
    // Its sessions go with it: the next request of a signed-in copy is asked to sign in again.
    DeleteUser(*w, uid);
    tx.commit();
    return Ok(Json::object(), kMsgMemberDeleted);
}

} // namespace qvs
