/*
 * Holds the untemplated parts of the shared catalogue flow: the too-long message, the status
 * reader, the rights checks, the picker and the delete. Each catalogue passes its CatalogTexts and
 * a store function. The rights checks build "group:action" names from texts.group, and the delete
 * commits only when its remover reports a row removed.
 */
#include "server/actions/catalog.h"

#include <algorithm>

#include "core/rights.h"
#include "server/db/goodsstore.h"

namespace qvs {

std::string CatalogTooLong(const std::string& what, size_t maxChars)
{
    return what + "不能超过" + std::to_string(maxChars) + "个字";
}

std::string ReadCatalogStatus(const RequestContext& ctx, int& status, const char* badStatus)
{
    // Only the exact trimmed texts "0" and "1" set status. A blank or absent parameter keeps the
    // current value, so an edit that omits status keeps the stored one. Text such as "2" or "01"
    // returns badStatus.
    const std::string s = qv::TrimCtl(ctx.param("status"));
    if (s == "0" || s == "1")
        status = s[0] - '0';
    else if (!s.empty())
        return badStatus;
    return {};
}

Reply CatalogPick(RequestContext& ctx, Json (*pick)(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit))
{
    if (!ctx.canAnyGroup({ "cg", "xs", "jc", "cw" }))
        return NoRight();
    std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    // A missing limit takes kPickLimitDefault. A negative one becomes 0, and one above
    // kPickLimitMax is cut down to it before narrowing to int.
    int limit = static_cast<int>(std::clamp<std::int64_t>(ctx.paramInt("limit", kPickLimitDefault), 0, kPickLimitMax));
    Database::Reader r = ctx.db.read();
    Json data = Json::object();
    data["items"] = pick(*r, ctx.ledgerId, keyword, limit);
    return Ok(std::move(data));
}

bool CatalogMayPage(const RequestContext& ctx, const CatalogTexts& texts)
{
    return qv::HasModuleAccess(ctx.roles(), ctx.permissions, texts.group);
}

bool CatalogMay(const RequestContext& ctx, const CatalogTexts& texts, const char* action)
{
    return ctx.can(std::string(texts.group) + ":" + action);
}

Reply CatalogDelete(
    RequestContext& ctx, const CatalogTexts& texts, bool (*remove)(Db& writer, std::int64_t ledgerId, std::int64_t id))
{
    if (!CatalogMay(ctx, texts, "del"))
        return NoRight();
    const std::int64_t id = ParseId(ctx.param("id"));
    // Ids that are not positive answer notFound before any writer is taken.
    if (id <= 0)
        return Fail(texts.notFound);
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    // When the remover reports nothing removed, the reply leaves before tx.commit().
    if (!remove(*w, ctx.ledgerId, id))
        return Fail(texts.notFound);
    tx.commit();
    return Ok(Json::object(), texts.deleted);
}

} // namespace qvs
