#pragma once
// Ledgers and their users: lookup, creation, the rights catalogue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/db/passwords.h"

namespace qvs {

class Db;
class Database;

// Stored role codes. The login reply sends the administrator's "1", which the client turns into "99".
inline constexpr const char* kRoleAdmin = "1";
inline constexpr const char* kRoleMember = "2";

struct UserRecord
{
    std::int64_t id = 0;
    std::int64_t ledgerId = 0;
    std::string username;
    std::string passwordHash;
    std::string role;
    std::vector<std::string> permissions;
    std::string nickname;
    std::string email;
    bool isAdmin() const { return role == kRoleAdmin; }
};

struct RightDef
{
    const char* code; // "cg:view"
    const char* name; // "浏览"
    const char* group; // "采购管理权限"
};

// Every right a member can be given, in display order.
const std::vector<RightDef>& RightsCatalogue();
std::vector<std::string> AllRightCodes();

std::optional<UserRecord> FindUserByName(Db& db, std::string_view username);
std::optional<UserRecord> FindUserById(Db& db, std::int64_t id);

// Rules shared by every way an account is made: empty when acceptable, else the message to show. Lengths
// count UTF-8 bytes after trimming, as the client does.
std::string CheckNewUserName(std::string_view trimmedName);
std::string CheckNewPassword(std::string_view trimmedPassword);

// A permission list is stored as the text of a JSON array of codes.
std::vector<std::string> ParsePermissionList(const std::string& jsonText);
std::string PermissionListText(const std::vector<std::string>& codes);

enum class CreateResult { Created, Exists };

// A new ledger and its administrator holding every right, in one transaction. The password is hashed
// before the writer is taken.
CreateResult CreateAdministrator(Database& db, const std::string& username, const std::string& password,
    PasswordCost cost = PasswordCost::Interactive, std::int64_t* userId = nullptr, const std::string& email = {});

// A member of an existing ledger with the given rights.
CreateResult CreateMember(Database& db, std::int64_t ledgerId, const std::string& username, const std::string& password,
    const std::string& nickname, const std::vector<std::string>& permissions,
    PasswordCost cost = PasswordCost::Interactive, std::int64_t* userId = nullptr);

// Every account of a ledger, the administrator first, then the members in the order they were made.
std::vector<UserRecord> ListLedgerUsers(Db& db, std::int64_t ledgerId);

// Writer-side changes of one account (call inside a transaction). A hash comes from HashPassword.
void SetUserPasswordHash(Db& writer, std::int64_t userId, const std::string& hash);
void SetUserEmail(Db& writer, std::int64_t userId, const std::string& email);
void SetMemberProfile(
    Db& writer, std::int64_t userId, const std::string& nickname, const std::vector<std::string>& permissions);
// Ends the account's sessions, all but the one whose digest is `keepDigest` (empty: all); gives how many.
int EndUserSessions(Db& writer, std::int64_t userId, const std::string& keepDigest = {});
// The account with its sessions and pending password reset.
void DeleteUser(Db& writer, std::int64_t userId);

// A one-time password issued by password recovery, kept only as its hash until it is used or expires.
struct PasswordReset
{
    std::string codeHash;
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
};
std::optional<PasswordReset> FindPasswordReset(Db& db, std::int64_t userId);
// Replaces any earlier one.
void SavePasswordReset(
    Db& writer, std::int64_t userId, const std::string& codeHash, std::int64_t now, std::int64_t expiresAt);
void ClearPasswordReset(Db& writer, std::int64_t userId);

} // namespace qvs
