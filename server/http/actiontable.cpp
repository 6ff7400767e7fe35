/*
 * Answers which actions may run without a token by scanning a fixed list, and keeps the map from
 * an action name to its handler that request handling looks up by exact name.
 */
#include "server/http/actiontable.h"

namespace qvs {

bool IsPreLoginAction(std::string_view action)
{
    static const char* const kPublic[] = { "Xkuser.login", "Wxlogin.pcqr", "Wxlogin.loginok", "site.getloginhtml",
        "Xkuser.resetPwd", "Xkuser.register" };
    for (const char* a : kPublic)
        if (action == a)
            return true;
    return false;
}

void ActionTable::add(const std::string& action, ActionHandler handler)
{
    m_handlers[action] = std::move(handler);
}

const ActionHandler* ActionTable::find(std::string_view action) const
{
    // The map's key type is std::string, so the view is copied into one. The pointer refers to the
    // stored element, so a later add of the same name changes what it calls.
    auto it = m_handlers.find(std::string(action));
    return it == m_handlers.end() ? nullptr : &it->second;
}

} // namespace qvs
