#pragma once
// Customers and suppliers area: the picker's search (the page, its editor and import come later).
#include "server/http/actiontable.h"

namespace qvs {

void RegisterCompanyActions(ActionTable& table);

// "s=Xjcom.pick": "keyword" over name, contact and phone, "limit" (at most 200).
Reply ActCompanyPick(RequestContext& ctx);

} // namespace qvs
