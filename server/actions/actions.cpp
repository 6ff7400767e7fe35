#include "server/actions/actions.h"

#include "server/actions/accounts.h"
#include "server/actions/site.h"

namespace qvs {

void RegisterAllActions(ActionTable& table)
{
    RegisterAccountActions(table);
    RegisterSiteActions(table);
}

} // namespace qvs
