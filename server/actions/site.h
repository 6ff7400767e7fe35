#pragma once
// Site area: what the client shows before anyone signs in (the welcome page's links).
#include "server/http/actiontable.h"

namespace qvs {

void RegisterSiteActions(ActionTable& table);

// "s=site.getloginhtml": the help links of table help_links for the client channel "qd", in their order.
Reply ActGetLoginHtml(RequestContext& ctx);

} // namespace qvs
