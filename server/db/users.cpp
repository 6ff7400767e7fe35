/*
 * Keeps user accounts, their rights lists and password-reset codes in SQL tables. Every lookup
 * shares one column list and ReadUser's fixed column order. Both creation paths go through
 * CreateUser, which checks the name, hashes the password and runs a caller-supplied insert inside
 * one write transaction. Rights are stored as the JSON text of an array of codes, written by
 * PermissionListText and read by ParsePermissionList. The update and delete functions take a
 * writer Db and open no transaction themselves.
 */
#include "server/db/users.h"

#include "core/json.h"
#include "core/text.h"
#include "server/db/db.h"

namespace qvs {

namespace {

// The list ends with "FROM users " so each caller only appends its WHERE clause. The column order
// is the one ReadUser reads by index.
constexpr const char* kUserColumns
    = "id, ledger_id, username, password_hash, role, permissions, nickname, email FROM users ";

UserRecord ReadUser(const Stmt& st)
{
    UserRecord u;
    u.id = st.i64(0);
    u.ledgerId = st.i64(1);
    u.username = st.text(2);
    u.passwordHash = st.text(3);
    u.role = st.text(4);
    u.permissions = ParsePermissionList(st.text(5));
    u.nickname = st.text(6);
    u.email = st.text(7);
    return u;
}

bool UserExists(Db& db, const std::string& username)
{
    Stmt st = db.prepare("SELECT 1 FROM users WHERE username = ?");
    st.bind(username);
    return st.step();
}

// The name is checked on a reader first and the password hashed before the writer is taken (a hash is slow),
// then the name is checked again and `insert(writer, hash)` adds the user, last, in one transaction.
template <class Insert>
CreateResult CreateUser(Database& db, const std::string& username, const std::string& password, PasswordCost cost,
    std::int64_t* userId, Insert insert)
{
    {
        Database::Reader r = db.read();
        if (UserExists(*r, username))
            return CreateResult::Exists;
    }
    const std::string hash = HashPassword(password, cost);
    Database::Writer w = db.write();
    Tx tx(*w);
    // The name is checked again under the writer, because another request may have taken it
    // between the read and here.
    if (UserExists(*w, username))
        return CreateResult::Exists;
    insert(*w, hash);
    if (userId)
        *userId = w->lastInsertId();
    tx.commit();
    return CreateResult::Created;
}

} // namespace

const std::vector<RightDef>& RightsCatalogue()
{
    // There are four areas, each with view, add, edit and delete codes; an administrator gets
    // every code, in this order.
    static const std::vector<RightDef> rights = {
        { "cg:view", "浏览", "采购管理权限" },
        { "cg:add", "增加", "采购管理权限" },
        { "cg:edit", "修改", "采购管理权限" },
        { "cg:del", "删除", "采购管理权限" },
        { "xs:view", "浏览", "销售管理权限" },
        { "xs:add", "增加", "销售管理权限" },
        { "xs:edit", "修改", "销售管理权限" },
        { "xs:del", "删除", "销售管理权限" },
        { "cw:view", "浏览", "财务管理权限" },
        { "cw:add", "增加", "财务管理权限" },
        { "cw:edit", "修改", "财务管理权限" },
        { "cw:del", "删除", "财务管理权限" },
        { "jc:view", "浏览", "基础资料管理权限" },
        { "jc:add", "增加", "基础资料管理权限" },
        { "jc:edit", "修改", "基础资料管理权限" },
        { "jc:del", "删除", "基础资料管理权限" },
    };
    return rights;
}

std::vector<std::string> AllRightCodes()
{
    std::vector<std::string> codes;
    for (const RightDef& r : RightsCatalogue())
        codes.emplace_back(r.code);
    return codes;
}

std::optional<UserRecord> FindUserByName(Db& db, std::string_view username)
{
    Stmt st = db.prepare(std::string("SELECT ") + kUserColumns + "WHERE username = ?");
    st.bind(username);
    if (!st.step())
        return std::nullopt;
    return ReadUser(st);
}

std::optional<UserRecord> FindUserById(Db& db, std::int64_t id)
{
    Stmt st = db.prepare(std::string("SELECT ") + kUserColumns + "WHERE id = ?");
    st.bind(id);
    if (!st.step())
        return std::nullopt;
    return ReadUser(st);
}

std::string CheckNewUserName(std::string_view name)
{
    if (name.empty())
        return "请输入用户名！";
    if (!qv::IsValidUtf8(name))
        return "用户名含有无效字符";
    // Control characters below 0x20 and DEL are refused. Multibyte UTF-8 characters never contain
    // these bytes.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return "用户名含有无效字符";
    if (qv::Utf8ByteLength(name) < 6)
        return "用户名太短啦，至少要有6位！";
    size_t chars = 0;
    // Code points are counted by skipping continuation bytes. Ten CJK characters are 30 bytes but
    // count as 10, so at most 30 characters are allowed whatever their width.
    for (unsigned char c : name)
        chars += (c & 0xC0) != 0x80;
    if (chars > 30)
        return "用户名太长了，最多30个字";
    // An empty string means the name is accepted; any other string is the message to show.
    return {};
}

std::string CheckNewPassword(std::string_view pwd)
{
    if (pwd.empty())
        return "请输入密码！";
    if (qv::Utf8ByteLength(pwd) < 6)
        return "密码太短啦，至少要有6位！";
    // The upper bound counts bytes, not characters.
    if (pwd.size() > 128)
        return "密码太长了";
    return {};
}

std::vector<std::string> ParsePermissionList(const std::string& jsonText)
{
    std::vector<std::string> out;
    qv::Json j;
    // Text that is not a JSON array gives no rights, and entries whose string form is empty are
    // dropped.
    if (!qv::ParseJson(jsonText, j) || !j.is_array())
        return out;
    for (const auto& v : j) {
        std::string s = qv::JsonValueStr(v);
        if (!s.empty())
            out.push_back(std::move(s));
    }
    return out;
}

std::string PermissionListText(const std::vector<std::string>& codes)
{
    qv::Json j = qv::Json::array();
    for (const auto& c : codes)
        j.push_back(c);
    return qv::DumpJson(j);
}

CreateResult CreateAdministrator(Database& db, const std::string& username, const std::string& password,
    PasswordCost cost, std::int64_t* userId, const std::string& email)
{
    return CreateUser(db, username, password, cost, userId, [&](Db& w, const std::string& hash) {
        const std::int64_t now = NowSeconds();
        // Each administrator gets a new ledger named after the username, then a user row in it
        // holding every right, with the username as nickname.
        w.prepare("INSERT INTO ledgers (name, created_at) VALUES (?, ?)").bind(username, now).run();
        const std::int64_t ledger = w.lastInsertId();
        w.prepare("INSERT INTO users (ledger_id, username, password_hash, role, permissions, nickname, email, "
                  "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(ledger, username, hash, kRoleAdmin, PermissionListText(AllRightCodes()), username, email, now)
            .run();
    });
}

CreateResult CreateMember(Database& db, std::int64_t ledgerId, const std::string& username, const std::string& password,
    const std::string& nickname, const std::vector<std::string>& permissions, PasswordCost cost, std::int64_t* userId)
{
    return CreateUser(db, username, password, cost, userId, [&](Db& w, const std::string& hash) {
        // A member joins an existing ledger with the rights given, and the email column is not
        // set.
        w.prepare("INSERT INTO users (ledger_id, username, password_hash, role, permissions, nickname, created_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind(ledgerId, username, hash, kRoleMember, PermissionListText(permissions), nickname, NowSeconds())
            .run();
    });
}

std::vector<UserRecord> ListLedgerUsers(Db& db, std::int64_t ledgerId)
{
    // role <> ? is 0 for the administrator, so that row sorts first and the rest follow by id.
    Stmt st = db.prepare(std::string("SELECT ") + kUserColumns + "WHERE ledger_id = ? ORDER BY role <> ?, id");
    st.bind(ledgerId, kRoleAdmin);
    std::vector<UserRecord> out;
    while (st.step())
        out.push_back(ReadUser(st));
    return out;
}

void SetUserPasswordHash(Db& writer, std::int64_t userId, const std::string& hash)
{
    writer.prepare("UPDATE users SET password_hash = ? WHERE id = ?").bind(hash, userId).run();
}

void SetUserEmail(Db& writer, std::int64_t userId, const std::string& email)
{
    writer.prepare("UPDATE users SET email = ? WHERE id = ?").bind(email, userId).run();
}

void SetMemberProfile(
    Db& writer, std::int64_t userId, const std::string& nickname, const std::vector<std::string>& permissions)
{
    writer.prepare("UPDATE users SET nickname = ?, permissions = ? WHERE id = ?")
        .bind(nickname, PermissionListText(permissions), userId)
        .run();
}

int EndUserSessions(Db& writer, std::int64_t userId, const std::string& keepDigest)
{
    // Every session of the user is removed except the one whose token hash equals keepDigest, so
    // the caller's own session can stay.
    return writer.prepare("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?").bind(userId, keepDigest).run();
}

void DeleteUser(Db& writer, std::int64_t userId)
{
    // The sessions and any pending reset are removed before the user row, all on the caller's
    // writer.
    EndUserSessions(writer, userId);
    ClearPasswordReset(writer, userId);
    writer.prepare("DELETE FROM users WHERE id = ?").bind(userId).run();
}

std::optional<PasswordReset> FindPasswordReset(Db& db, std::int64_t userId)
{
    Stmt st = db.prepare("SELECT code_hash, created_at, expires_at FROM password_resets WHERE user_id = ?");
    st.bind(userId);
    if (!st.step())
        return std::nullopt;
    return PasswordReset { st.text(0), st.i64(1), st.i64(2) };
}

void SavePasswordReset(
    Db& writer, std::int64_t userId, const std::string& codeHash, std::int64_t now, std::int64_t expiresAt)
{
    // INSERT OR REPLACE overwrites a row that conflicts on a unique column instead of failing, so
    // a new code can take the place of an earlier one.
    writer
        .prepare("INSERT OR REPLACE INTO password_resets (user_id, code_hash, created_at, expires_at) "
                 "VALUES (?, ?, ?, ?)")
        .bind(userId, codeHash, now, expiresAt)
        .run();
}

void ClearPasswordReset(Db& writer, std::int64_t userId)
{
    writer.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(userId).run();
}

} // namespace qvs
