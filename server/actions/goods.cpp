#include "server/actions/goods.h"
#include "server/http/savekey.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/requestparams.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterGoodsActions(ActionTable& t)
{
    t.add("Xgoods.pick", ActGoodsPick);
    t.add("Xgoods.page", ActGoodsPage);
    t.add("Xgoods.save", IdempotentSave(ActGoodsSave, "id"));
    t.add("Xgoods.del", ActGoodsDel);
}

namespace {

const char* kGroup = "jc";

std::string Right(const char* action)
{
    return std::string(kGroup) + ":" + action;
}

std::string TooLong(const std::string& what, size_t maxChars)
{
    return what + "不能超过" + std::to_string(maxChars) + "个字";
}

// A text member: the request's value trimmed when it has one, else `stored`.
std::string TextParam(const RequestContext& ctx, const char* name, const std::string& stored)
{
    return ctx.has(name) ? qv::TrimCtl(ctx.param(name)) : stored;
}

// A price: empty is 0, else a plain decimal from 0 to kGoodsMaxPrice; the failure text, empty when it reads.
std::string ReadPrice(const RequestContext& ctx, const char* name, const std::string& what, double& value)
{
    if (!ctx.has(name))
        return {};
    const std::string s = qv::TrimCtl(ctx.param(name));
    if (s.empty()) {
        value = 0;
        return {};
    }
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+')
        ++b;
    double v = 0;
    auto [end, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
    if (ec != std::errc() || end != e || !std::isfinite(v))
        return what + "无效";
    if (v < 0)
        return what + "不能小于 0";
    if (v > kGoodsMaxPrice)
        return what + "过大";
    value = qv::RoundDec(4, v);
    return {};
}

// The record as stored, in the shape of a save.
NewGoods FromRecord(const Json& r)
{
    NewGoods g;
    g.code = qv::JsonStr(r, "code");
    g.name = qv::JsonStr(r, "name");
    g.spec = qv::JsonStr(r, "spec");
    g.unit = qv::JsonStr(r, "unit");
    g.category = qv::JsonStr(r, "category");
    g.barcode = qv::JsonStr(r, "barcode");
    g.costPrice = r.value("cost_price", 0.0);
    g.salePrice = r.value("sale_price", 0.0);
    g.remark = qv::JsonStr(r, "remark");
    for (size_t i = 0; i < 5; ++i)
        g.ext[i] = qv::JsonStr(r, ("ext" + std::to_string(i + 1)).c_str());
    g.status = static_cast<int>(r.value("status", std::int64_t(1)));
    return g;
}

// Reads the request over `g` (the stored record, or a blank one); the failure text, empty when it is sound.
std::string ReadGoods(const RequestContext& ctx, NewGoods& g)
{
    struct TextMember
    {
        const char* param;
        const char* what;
        size_t maxChars;
        std::string NewGoods::*field;
    };
    static const TextMember kTexts[] = {
        { "code", "商品编码", kGoodsCodeMax, &NewGoods::code },
        { "name", "商品名称", kGoodsNameMax, &NewGoods::name },
        { "spec", "规格", kGoodsSpecMax, &NewGoods::spec },
        { "unit", "单位", kGoodsUnitMax, &NewGoods::unit },
        { "category", "分类", kGoodsCategoryMax, &NewGoods::category },
        { "barcode", "条码", kGoodsBarcodeMax, &NewGoods::barcode },
        { "remark", "备注", kGoodsRemarkMax, &NewGoods::remark },
    };
    for (const TextMember& m : kTexts) {
        g.*m.field = TextParam(ctx, m.param, g.*m.field);
        if (Utf8Chars(g.*m.field) > m.maxChars)
            return TooLong(m.what, m.maxChars);
    }
    if (g.name.empty())
        return kMsgGoodsNoName;
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = "ext" + std::to_string(i + 1);
        g.ext[i] = TextParam(ctx, name.c_str(), g.ext[i]);
        if (Utf8Chars(g.ext[i]) > kGoodsExtMax)
            return TooLong("自定义字段" + std::to_string(i + 1), kGoodsExtMax);
    }
    std::string msg = ReadPrice(ctx, "cost", "进价", g.costPrice);
    if (msg.empty())
        msg = ReadPrice(ctx, "sale", "售价", g.salePrice);
    if (!msg.empty())
        return msg;
    const std::string status = qv::TrimCtl(ctx.param("status"));
    if (status == "0" || status == "1")
        g.status = status[0] - '0';
    else if (!status.empty())
        return kMsgGoodsBadStatus;
    return {};
}

} // namespace

Reply ActGoodsPick(RequestContext& ctx)
{
    // The pickers serve the bill editor and the journal entry: any right of those forms or of base data
    // will do, none at all will not (such a member has no form that opens a picker).
    if (!ctx.canAnyGroup({ "cg", "xs", "jc", "cw" }))
        return NoRight();
    std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    int limit = static_cast<int>(std::clamp<std::int64_t>(ctx.paramInt("limit", kPickLimitDefault), 0, kPickLimitMax));
    Database::Reader r = ctx.db.read();
    Json data = Json::object();
    data["items"] = PickGoods(*r, ctx.ledgerId, keyword, limit);
    return Ok(std::move(data));
}

Reply ActGoodsPage(RequestContext& ctx)
{
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, kGroup))
        return NoRight();
    const PageParams paging = ReadPageParams(ctx, kGoodsPageDefaultSize, kGoodsPageMaxSize);
    const std::int64_t page = paging.page;
    const std::int64_t perPage = paging.perPage;
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));

    Database::Reader r = ctx.db.read();
    GoodsPage found = PageGoods(*r, ctx.ledgerId, keyword, (page - 1) * perPage, perPage);
    Json data = Json::object();
    data["items"] = std::move(found.items);
    data["total"] = found.total;
    data["page"] = page;
    data["perpage"] = perPage;
    return Ok(std::move(data));
}

Reply ActGoodsSave(RequestContext& ctx)
{
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id < 0)
        return Fail(kMsgGoodsBadId, kRetBadRequest);
    if (!ctx.can(Right(id == 0 ? "add" : "edit")))
        return NoRight();

    // A new record is checked before the writer is taken; a changed one needs the stored record first.
    NewGoods g;
    if (id == 0) {
        std::string msg = ReadGoods(ctx, g);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
    }
    const std::int64_t now = NowSeconds();
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    std::int64_t savedId = id;
    std::string code;
    if (id == 0) {
        if (!g.code.empty() && GoodsCodeTaken(*w, ctx.ledgerId, g.code, 0))
            return Fail(kMsgGoodsCodeTaken);
        savedId = InsertGoods(*w, ctx.ledgerId, g, now);
        std::optional<Json> stored = FindGoods(*w, ctx.ledgerId, savedId);
        code = stored ? qv::JsonStr(*stored, "code") : g.code;
    } else {
        std::optional<Json> stored = FindGoods(*w, ctx.ledgerId, id);
        if (!stored)
            return Fail(kMsgGoodsNotFound);
        g = FromRecord(*stored);
        std::string msg = ReadGoods(ctx, g);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
        if (!g.code.empty() && GoodsCodeTaken(*w, ctx.ledgerId, g.code, id))
            return Fail(kMsgGoodsCodeTaken);
        code = UpdateGoods(*w, ctx.ledgerId, id, g, now);
    }
    Reply saved = Ok(Json { { "id", savedId }, { "code", code } }, kMsgGoodsSaved);
    RememberSave(*w, ctx, saved);
    tx.commit();
    return saved;
}

Reply ActGoodsDel(RequestContext& ctx)
{
    if (!ctx.can(Right("del")))
        return NoRight();
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id <= 0)
        return Fail(kMsgGoodsNotFound);
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    if (!DeleteGoods(*w, ctx.ledgerId, id))
        return Fail(kMsgGoodsNotFound);
    tx.commit();
    return Ok(Json::object(), kMsgGoodsDeleted);
}

} // namespace qvs
