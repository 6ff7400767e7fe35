#pragma once
// The one map from an "s=" value to its handler. Each area registers its actions in its own file under
// server/actions/ (see RegisterAllActions).
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/http/context.h"
#include "server/http/reply.h"

namespace qvs {

using ActionHandler = std::function<Reply(RequestContext&)>;

// The six actions a client sends before it holds a token; every other action needs one.
bool IsPreLoginAction(std::string_view action);

class ActionTable
{
public:
    // Registers `action` ("Xkuser.login"); a second registration of a name replaces the first.
    void add(const std::string& action, ActionHandler handler);
    const ActionHandler* find(std::string_view action) const;
    size_t size() const { return m_handlers.size(); }

private:
    std::unordered_map<std::string, ActionHandler> m_handlers;
};

} // namespace qvs
