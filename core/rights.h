#pragma once
// The rights rule shared by client and server. A right is a group ("cg", "xs", "cw", "jc"), ":" and an
// action ("view", "add", "edit", "del"); "*" grants every right, and so does the administrator role "99".
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr const char* kAdminRole = "99";
inline constexpr const char* kNoRightMessage = "无权限操作，请联系账本管理员";

// Case-insensitive (ASCII) equality, as rights and role codes compare.
bool EqualsNoCase(std::string_view a, std::string_view b);

bool HasPermission(const std::vector<std::string>& roles, const std::vector<std::string>& permissions,
                   std::string_view code);

// True when at least one of group:view, :add, :edit, :del is held (tried in that order).
bool HasModuleAccess(const std::vector<std::string>& roles, const std::vector<std::string>& permissions,
                     std::string_view group);

} // namespace qv
