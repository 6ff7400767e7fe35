#pragma once
// What a handler gets: the server's shared state, the request's parameters by name, and, after sign-in,
// who asks (ledger, user, role, rights).
#include <cstdint>
#include <map>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/sign.h"
#include "server/db/db.h"
#include "server/db/passwords.h"
#include "server/http/loginthrottle.h"
#include "server/http/qrlogins.h"
#include "server/http/savekey_locks.h"
#include "server/http/signinrate.h"

namespace qvs {

// Lives as long as the server; shared by all request threads.
struct ServerState
{
    explicit ServerState(const std::string& dbPath, int logRestartPages = Database::kRestartPages)
        : db(dbPath, logRestartPages)
    {
    }
    Database db;
    // Password tries per user name at one client address: a guesser elsewhere never locks the right user out.
    LoginThrottle loginThrottle;
    // Failed tries from one address across every name; a success there does not wipe them.
    LoginThrottle addressThrottle { kAddressMaxFailures, 60'000, 15 * 60'000, false };
    // Sign-ups and password-recovery requests from one address, each counted.
    LoginThrottle signupLimit { kSignupsPerHour, 3'600'000, 3'600'000, false };
    LoginThrottle recoveryLimit { kRecoveriesPerHour, 3'600'000, 3'600'000, false };
    // Successful sign-ins per address and per account.
    SignInRate signInRate;
    static constexpr int kAddressMaxFailures = 20;
    static constexpr int kSignupsPerHour = 10;
    static constexpr int kRecoveriesPerHour = 10;
    SaveKeyLocks saveKeyLocks;
    PasswordCost passwordCost = PasswordCost::Interactive;
    QrLoginStore qrLogins;
    // The address phones reach this server at ("http://192.168.1.5:8848"), written into QR pictures; set
    // before the listener starts.
    std::string publicUrl;
    // Pictures made at start ("/xiazai.png" -> PNG), served where the static folder has none of its own.
    std::map<std::string, std::string> madeFiles;
};

class RequestContext
{
public:
    RequestContext(ServerState& state, std::vector<qv::FormParam> params);

    ServerState& state;
    Database& db;
    std::string action; // the "s=" value
    std::string clientAddress; // the peer's IP address (behind a proxy, the forwarded one); what the
                               // per-address limits count; empty when unknown
    std::string saveKey; // "save_key=" of a save not answered before (see IdempotentSave)

    // The signed-in user; zero and empty for the actions made before sign-in.
    std::int64_t ledgerId = 0;
    std::int64_t userId = 0;
    std::string username;
    std::string role; // "1" administrator, "2" member
    std::vector<std::string> permissions;

    const std::vector<qv::FormParam>& params() const { return m_params; }
    bool has(std::string_view name) const;
    // The value of `name`, `def` when the request has no such parameter.
    std::string param(std::string_view name, const std::string& def = std::string()) const;
    // A whole decimal number (sign allowed); `def` when missing, empty or not a number.
    std::int64_t paramInt(std::string_view name, std::int64_t def = 0) const;

    bool isAdmin() const;
    // The client's role list for the rights rule: "99" for the administrator, "0" for a member.
    std::vector<std::string> roles() const;
    // The rights rule of the client (qv::HasPermission): the administrator and "*" hold every right.
    bool can(std::string_view right) const;
    // At least one right of any of these groups ("cg", "xs", "cw", "jc").
    bool canAnyGroup(std::initializer_list<std::string_view> groups) const;

private:
    const qv::FormParam* find(std::string_view name) const;
    std::vector<qv::FormParam> m_params;
};

} // namespace qvs
