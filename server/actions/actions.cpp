#include "server/actions/actions.h"

#include "server/actions/accounts.h"

namespace qvs {

void RegisterAllActions(ActionTable& table)
{
    RegisterAccountActions(table);
}

} // namespace qvs
