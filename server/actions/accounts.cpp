#include "server/actions/accounts.h"

#include "core/text.h"
#include "server/db/passwords.h"
#include "server/db/sessions.h"
#include "server/db/settings.h"
#include "server/db/users.h"

namespace qvs {

void RegisterAccountActions(ActionTable& t)
{
    t.add("Xkuser.login", ActLogin);
}

namespace {

constexpr size_t kMaxUserNameBytes = 256;
constexpr size_t kMaxPasswordBytes = 1024;

// The client version on offer, kept in site_settings: client_ver (a whole number), client_url (the package
// address) and client_msg (the text of the update prompt).
void AddUpdateOffer(Db& db, std::int64_t clientVer, Json& data)
{
    std::string verText = GetSiteSetting(db, "client_ver", "0");
    std::string url = GetSiteSetting(db, "client_url");
    std::string msg = GetSiteSetting(db, "client_msg");
    std::int64_t offered = 0;
    try {
        offered = std::stoll(verText);
    } catch (const std::exception&) {
        offered = 0;
    }
    bool newer = offered > clientVer && !url.empty();
    data["svermsg"] = newer ? (msg.empty() ? "发现新版本，建议立即升级" : msg) : "0";
    data["upurl"] = url;
    data["upinfo"] = Json{{"ver", std::to_string(offered)}, {"url", url}};
}

} // namespace

Reply ActLogin(RequestContext& ctx)
{
    // The client sends the name as typed; its checks, and so the account, use the trimmed form.
    std::string user = qv::TrimCtl(ctx.param("u"));
    std::string password = qv::TrimCtl(ctx.param("p"));
    if (user.empty() || password.empty())
        return Fail(kMsgLoginEmpty, kRetBadRequest);
    // No account has a name this long; it is not worth a hash or a place in the throttle.
    if (user.size() > kMaxUserNameBytes || password.size() > kMaxPasswordBytes)
        return Fail(kMsgLoginWrong, kRetNeedLogin);

    LoginThrottle& throttle = ctx.state.loginThrottle;
    std::int64_t lockedMs = throttle.begin(user, LoginThrottle::NowMs());
    if (lockedMs > 0) {
        std::int64_t seconds = (lockedMs + 999) / 1000;
        return Fail(std::string(kMsgLoginLocked) + std::to_string(seconds) + kMsgLoginLockedTail, kRetTooManyTries);
    }
    // Every way out of the try reports to the throttle; a fault counts neither way.
    struct TryReport {
        LoginThrottle& throttle;
        const std::string& user;
        bool reported = false;
        void report(bool ok)
        {
            throttle.finish(user, ok, LoginThrottle::NowMs());
            reported = true;
        }
        ~TryReport()
        {
            if (!reported)
                throttle.cancel(user);
        }
    } tryReport{throttle, user};

    std::optional<UserRecord> found;
    {
        Database::Reader r = ctx.db.read();
        found = FindUserByName(*r, user);
    }
    // Hashing runs with no connection held; an unknown name costs the same time as a wrong password.
    bool ok = false;
    if (found)
        ok = VerifyPassword(found->passwordHash, password);
    else
        VerifyDummyPassword(password);
    tryReport.report(ok);
    if (!ok)
        return Fail(kMsgLoginWrong, kRetNeedLogin);

    std::string token;
    std::int64_t now = NowSeconds();
    {
        Database::Writer w = ctx.db.write();
        Tx tx(*w);
        PurgeExpiredSessions(*w, now);
        token = CreateSession(*w, *found, now);
        tx.commit();
    }

    Json data = Json::object();
    data["token"] = token;
    data["role"] = found->isAdmin() ? kRoleAdmin : kRoleMember;
    data["permissions"] = Json::array();
    for (const auto& p : found->permissions)
        data["permissions"].push_back(p);
    data["user"] = Json{{"user_id", found->id},
                        {"username", found->username},
                        {"nickname", found->nickname},
                        {"email", found->email}};
    {
        Database::Reader r = ctx.db.read();
        AddUpdateOffer(*r, ctx.paramInt("ver", 0), data);
    }
    return Ok(std::move(data), kMsgLoginOk);
}

} // namespace qvs
