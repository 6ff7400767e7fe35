#include "server/actions/goods.h"

#include <algorithm>

#include "core/text.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterGoodsActions(ActionTable& t)
{
    t.add("Xgoods.pick", ActGoodsPick);
}

Reply ActGoodsPick(RequestContext& ctx)
{
    // No base-data right is asked: whoever writes a bill must be able to pick its goods.
    std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    int limit = static_cast<int>(std::clamp<std::int64_t>(ctx.paramInt("limit", kPickLimitDefault), 0, kPickLimitMax));
    Database::Reader r = ctx.db.read();
    Json data = Json::object();
    data["items"] = PickGoods(*r, ctx.ledgerId, keyword, limit);
    return Ok(std::move(data));
}

} // namespace qvs
