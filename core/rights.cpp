/*
 * Decides rights from a user's roles and permission codes, comparing with ASCII case folding. The
 * administrator role grants any non-empty code; otherwise a "*" permission or an equal code does.
 * Module access holds when any of the four actions of a group is granted.
 */
#include "core/rights.h"

#include <algorithm>

namespace qv {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        // Adding 32 maps A-Z to a-z, and bytes above 127 compare unchanged.
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

bool HasPermission(const std::vector<std::string>& roles, const std::vector<std::string>& permissions,
                   std::string_view code)
{
    if (code.empty())
        return false;
    for (const auto& r : roles)
        if (EqualsNoCase(r, kAdminRole))
            return true;
    return std::any_of(permissions.begin(), permissions.end(),
                       [&](const std::string& p) { return p == "*" || EqualsNoCase(p, code); });
}

bool HasModuleAccess(const std::vector<std::string>& roles, const std::vector<std::string>& permissions,
                     std::string_view group)
{
    for (const char* action : {":view", ":add", ":edit", ":del"})
        if (HasPermission(roles, permissions, std::string(group) + action))
            return true;
    return false;
}

} // namespace qv
