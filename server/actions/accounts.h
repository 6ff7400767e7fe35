#pragma once
// Accounts area: sign-in (and, later, sign-up, password recovery and change, members).
#include "server/http/actiontable.h"

namespace qvs {

void RegisterAccountActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActLogin(RequestContext& ctx);

inline constexpr const char* kMsgLoginEmpty = "请输入用户名和密码";
inline constexpr const char* kMsgLoginWrong = "用户名或密码错误";
inline constexpr const char* kMsgLoginOk = "登录成功";
// Followed by the seconds left and kMsgLoginLockedTail.
inline constexpr const char* kMsgLoginLocked = "登录失败次数过多，请";
inline constexpr const char* kMsgLoginLockedTail = "秒后再试";

} // namespace qvs
