#pragma once
// Goods area: the pickers' search (the goods page, its editor and import come later).
#include "server/http/actiontable.h"

namespace qvs {

void RegisterGoodsActions(ActionTable& table);

// "s=Xgoods.pick": "keyword", "limit" (50 for the type-ahead lookup, 200 for the picker; at most 200).
Reply ActGoodsPick(RequestContext& ctx);

} // namespace qvs
