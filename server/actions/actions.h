#pragma once
#include "server/http/actiontable.h"

namespace qvs {

// Every area's actions; a new area adds its Register call in actions.cpp.
void RegisterAllActions(ActionTable& table);

} // namespace qvs
