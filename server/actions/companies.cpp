#include "server/actions/companies.h"

#include <algorithm>

#include "core/text.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterCompanyActions(ActionTable& t)
{
    t.add("Xjcom.pick", ActCompanyPick);
}

Reply ActCompanyPick(RequestContext& ctx)
{
    // No base-data right is asked: whoever writes a bill must be able to pick its company.
    std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    int limit = static_cast<int>(std::clamp<std::int64_t>(ctx.paramInt("limit", kPickLimitDefault), 0, kPickLimitMax));
    Database::Reader r = ctx.db.read();
    Json data = Json::object();
    data["items"] = PickCompanies(*r, ctx.ledgerId, keyword, limit);
    return Ok(std::move(data));
}

} // namespace qvs
