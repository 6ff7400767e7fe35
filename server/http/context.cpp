/*
 * RequestContext answers parameter queries by a linear scan of the request's parameters, where the
 * first match wins for a repeated name. It also turns the stored role into the role list that the
 * rights rules take.
 */
#include "server/http/context.h"

#include <charconv>

#include "core/rights.h"
#include "server/db/users.h"

namespace qvs {

RequestContext::RequestContext(ServerState& s, std::vector<qv::FormParam> params)
    : state(s)
    , db(s.db)
    , m_params(std::move(params))
{
}

const qv::FormParam* RequestContext::find(std::string_view name) const
{
    for (const auto& p : m_params)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool RequestContext::has(std::string_view name) const
{
    return find(name) != nullptr;
}

std::string RequestContext::param(std::string_view name, const std::string& def) const
{
    const qv::FormParam* p = find(name);
    // A parameter that is present but empty gives an empty string, not `def`.
    return p ? p->value : def;
}

std::int64_t RequestContext::paramInt(std::string_view name, std::int64_t def) const
{
    const qv::FormParam* p = find(name);
    if (!p || p->value.empty())
        return def;
    const char* b = p->value.data();
    const char* e = b + p->value.size();
    // from_chars takes no '+', so one is skipped. "+12" gives 12, while "12x" or "-" gives `def`,
    // because the whole text must be read.
    if (*b == '+')
        ++b;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || end != e)
        return def;
    return v;
}

bool RequestContext::isAdmin() const
{
    return role == kRoleAdmin;
}

std::vector<std::string> RequestContext::roles() const
{
    // Only the stored role "1" maps to qv::kAdminRole. Any other role, including the empty one
    // before sign-in, becomes "0".
    return { isAdmin() ? qv::kAdminRole : "0" };
}

bool RequestContext::can(std::string_view right) const
{
    return qv::HasPermission(roles(), permissions, right);
}

bool RequestContext::canAnyGroup(std::initializer_list<std::string_view> groups) const
{
    // The role list is built once for all groups. An empty group list gives false.
    const std::vector<std::string> r = roles();
    for (std::string_view g : groups)
        if (qv::HasModuleAccess(r, permissions, g))
            return true;
    return false;
}

} // namespace qvs
