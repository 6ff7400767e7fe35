#pragma once
// Accounts area: sign-in, sign-up of a new ledger, password recovery, password and recovery e-mail change,
// and the members of a ledger with their rights.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/db/users.h"
#include "server/http/actiontable.h"

namespace qvs {

void RegisterAccountActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActLogin(RequestContext& ctx);
Reply ActRegister(RequestContext& ctx);
Reply ActResetPwd(RequestContext& ctx);
Reply ActChangePwd(RequestContext& ctx);
Reply ActSetEmail(RequestContext& ctx);
Reply ActPermissionList(RequestContext& ctx);
Reply ActListUsers(RequestContext& ctx);
Reply ActAddUser(RequestContext& ctx);
Reply ActEditUser(RequestContext& ctx);
Reply ActDelUser(RequestContext& ctx);

// The check of a name and password every way of signing in goes through: the same limits, the same
// throttle and key, a pending one-time recovery password honoured. Both texts come trimmed. Gives the
// account, or nothing with `refused` set to the answer.
struct SignInCheck
{
    UserRecord user;
    std::optional<PasswordReset> reset; // the account's pending one-time password, if any
    bool byReset = false; // signed in with it
};
std::optional<SignInCheck> CheckSignIn(
    RequestContext& ctx, const std::string& user, const std::string& password, Reply& refused);
// Inside the writer's transaction: a sign-in with the one-time password makes it the password and ends the
// account's other sessions; any sign-in spends a pending one.
void SpendPasswordReset(Db& writer, const SignInCheck& check);
// A new session for `user` and the login reply's data (with the update offer for the client's "ver=");
// `spend` is spent in the same transaction.
Reply OpenSession(RequestContext& ctx, const UserRecord& user, const SignInCheck* spend = nullptr);

inline constexpr const char* kMsgLoginEmpty = "请输入用户名和密码";
inline constexpr const char* kMsgLoginWrong = "用户名或密码错误";
inline constexpr const char* kMsgLoginOk = "登录成功";
// Followed by the seconds left and kMsgLoginLockedTail.
inline constexpr const char* kMsgLoginLocked = "登录失败次数过多，请";
inline constexpr const char* kMsgLoginLockedTail = "秒后再试";
// More than SignInRate::kPerMinute sign-ins in a minute from one address or of one account.
inline constexpr const char* kMsgSignInTooOften = "登录过于频繁，请稍后再试";
// Every place in the password work is taken (PasswordTicket); answered with kRetServerError.
inline constexpr const char* kMsgPasswordBusy = "服务器繁忙，请稍后再试";

inline constexpr const char* kMsgRegisterOk = "注册成功";
inline constexpr const char* kMsgRegisterTooMany = "注册过于频繁，请稍后再试";
inline constexpr const char* kMsgRegisterName = "用户名仅限英文和数字，不能用汉字和特殊符号";
inline constexpr const char* kMsgNameTaken = "用户名已存在，请换一个";
inline constexpr const char* kMsgBadEmail = "邮箱格式不正确";
inline constexpr const char* kMsgNoEmail = "请填写密保邮箱！";

// Password recovery. With a mail server (--smtp, SetRecoveryMail) the one-time password is mailed to the
// account's recovery address and the reply is 200 only once the mail server accepted it. Without one, it
// is issued to the operator (see SetRecoveryNoticeSink), who passes it on, and the reply says so with
// kRetRecoveryByOperator, never with 200, because the client reads 200 as "mailed".
inline constexpr int kRetRecoveryByOperator = 202;
inline constexpr const char* kMsgRecoveryByOperator
    = "本服务器不能自动发送邮件：新密码（8位数字，30分钟内有效）已交给服务器管理员，由其发送到您的密保邮箱。"
      "在您用新密码登录之前，原密码仍然有效。";
inline constexpr const char* kMsgRecoveryMailed = "密码重置成功，新密码已发送到您的密保邮箱，请登录邮箱查收";
inline constexpr const char* kMsgRecoveryMailFailed = "邮件发送失败，原密码仍然有效，请稍后再试或联系服务器管理员";
inline constexpr const char* kMsgRecoveryMailedRecently
    = "新密码已发送到您的密保邮箱，请查收；如未收到，请10分钟后再试";
inline constexpr const char* kMsgRecoveryMismatch = "用户名或密保邮箱不正确";
inline constexpr const char* kMsgRecoveryMember = "记账成员的密码，请联系账本管理员修改";
inline constexpr const char* kMsgRecoveryTooMany = "尝试次数过多，请稍后再试";
// A one-time password stays valid this long; a new one is issued at most this often per account.
inline constexpr std::int64_t kResetValidSeconds = 30 * 60;
inline constexpr std::int64_t kResetRepeatSeconds = 10 * 60;

inline constexpr const char* kMsgOldPwdWrong = "原密码错误";
inline constexpr const char* kMsgPwdChanged = "密码修改成功";
inline constexpr const char* kMsgEmailChanged = "密保邮箱修改成功";

inline constexpr const char* kMsgMemberNotFound = "成员不存在";
inline constexpr const char* kMsgMemberIsAdmin = "不能修改或删除账本管理员";
// Followed by the unknown code.
inline constexpr const char* kMsgBadRight = "权限不存在：";
inline constexpr const char* kMsgMemberAdded = "子用户添加成功";
inline constexpr const char* kMsgMemberSaved = "子用户修改成功";
inline constexpr const char* kMsgMemberDeleted = "子用户已删除";

// What the operator is told when a one-time password is issued.
struct RecoveryNotice
{
    std::string username;
    std::string email;
    std::string password; // the one-time password, 8 digits
    std::int64_t expiresAt = 0; // seconds since the epoch
};
// Replaces where notices go (tests); nullptr restores the default, one line on the server's standard error.
void SetRecoveryNoticeSink(std::function<void(const RecoveryNotice&)> sink);

} // namespace qvs
