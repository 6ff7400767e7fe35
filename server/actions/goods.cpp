/*
 * Plugs goods into the shared catalogue flow: CatalogTexts under rights group "jc" and a
 * CatalogStore of goods store calls, with each handler forwarding to its Catalog* template and the
 * save wrapped in IdempotentSave keyed on "id". Besides the common text members, ReadGoods handles
 * five numbered custom fields and two prices, all laid over the stored record so absent parameters
 * keep their values. Both write paths report the code as the store holds it, since a blank code
 * may be filled in by the store.
 */
#include "server/actions/goods.h"
#include "server/http/savekey.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/catalog.h"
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

const CatalogTexts kTexts
    = { "jc", kMsgGoodsSaved, kMsgGoodsDeleted, kMsgGoodsNotFound, kMsgGoodsBadId, kMsgGoodsBadStatus };

// A price: empty is 0, else a plain decimal from 0 to kGoodsMaxPrice; the failure text, empty when it reads.
std::string ReadPrice(const RequestContext& ctx, const char* name, const std::string& what, double& value)
{
    // An absent parameter leaves value untouched, which on an edit is the stored price. Only a
    // present but blank parameter resets it to 0.
    if (!ctx.has(name))
        return {};
    const std::string s = qv::TrimCtl(ctx.param(name));
    if (s.empty()) {
        value = 0;
        return {};
    }
    const char* b = s.data();
    const char* e = b + s.size();
    // One leading '+' is skipped because std::from_chars does not accept it. A '-' still parses,
    // so "-3" reaches the negative check rather than the invalid one.
    if (*b == '+')
        ++b;
    double v = 0;
    // The fixed format rejects exponent text such as "1e3", end != e rejects trailing text like
    // "12abc", and isfinite turns away non-finite results.
    auto [end, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
    if (ec != std::errc() || end != e || !std::isfinite(v))
        return what + "无效";
    if (v < 0)
        return what + "不能小于 0";
    if (v > kGoodsMaxPrice)
        return what + "过大";
    // The range is checked on the unrounded value, and the stored price then keeps four decimal
    // places.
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
    // Custom fields are read from "ext1".."ext5" into ext[0]..ext[4]. Missing prices read as 0.0,
    // and a missing status reads as 1.
    for (size_t i = 0; i < 5; ++i)
        g.ext[i] = qv::JsonStr(r, ("ext" + std::to_string(i + 1)).c_str());
    g.status = static_cast<int>(r.value("status", std::int64_t(1)));
    return g;
}

std::string ReadGoods(const RequestContext& ctx, NewGoods& g)
{
    static const CatalogText<NewGoods> kFields[] = {
        { "code", "商品编码", kGoodsCodeMax, &NewGoods::code },
        { "name", "商品名称", kGoodsNameMax, &NewGoods::name },
        { "spec", "规格", kGoodsSpecMax, &NewGoods::spec },
        { "unit", "单位", kGoodsUnitMax, &NewGoods::unit },
        { "category", "分类", kGoodsCategoryMax, &NewGoods::category },
        { "barcode", "条码", kGoodsBarcodeMax, &NewGoods::barcode },
        { "remark", "备注", kGoodsRemarkMax, &NewGoods::remark },
    };
    std::string msg = ReadCatalogTexts(ctx, g, kFields);
    if (!msg.empty())
        return msg;
    if (g.name.empty())
        return kMsgGoodsNoName;
    // The custom fields follow the same rule as the other texts: a present parameter overwrites
    // and an absent one keeps. They are checked after the name, so an empty name is reported
    // first, and a too-long one is named by its number, so ext3 is reported as custom field 3.
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = "ext" + std::to_string(i + 1);
        if (ctx.has(name))
            g.ext[i] = qv::TrimCtl(ctx.param(name));
        if (Utf8Chars(g.ext[i]) > kGoodsExtMax)
            return CatalogTooLong("自定义字段" + std::to_string(i + 1), kGoodsExtMax);
    }
    // The sale price is read only when the cost price passed, so only the first faulty price is
    // reported. Status is checked last.
    msg = ReadPrice(ctx, "cost", "进价", g.costPrice);
    if (msg.empty())
        msg = ReadPrice(ctx, "sale", "售价", g.salePrice);
    if (!msg.empty())
        return msg;
    return ReadCatalogStatus(ctx, g.status, kMsgGoodsBadStatus);
}

const CatalogStore<NewGoods> kStore = {
    FindGoods,
    FromRecord,
    ReadGoods,
    [](Db& db, std::int64_t ledgerId, const NewGoods& g, std::int64_t exceptId) -> std::string {
        // An empty code is made by the server and never clashes.
        return !g.code.empty() && GoodsCodeTaken(db, ledgerId, g.code, exceptId) ? kMsgGoodsCodeTaken : "";
    },
    [](Db& w, std::int64_t ledgerId, const NewGoods& g, std::int64_t now) -> Json {
        const std::int64_t id = InsertGoods(w, ledgerId, g, now);
        // The new record is read back inside the same transaction so the reply carries the code
        // the store kept, including one filled in for a blank code. When the lookup finds nothing,
        // the requested code is sent instead.
        std::optional<Json> stored = FindGoods(w, ledgerId, id);
        return Json { { "id", id }, { "code", stored ? qv::JsonStr(*stored, "code") : g.code } };
    },
    [](Db& w, std::int64_t ledgerId, std::int64_t id, const NewGoods& g, std::int64_t now) -> Json {
        // The value UpdateGoods returns is sent as the reply's code.
        return Json { { "id", id }, { "code", UpdateGoods(w, ledgerId, id, g, now) } };
    },
    DeleteGoods,
};

} // namespace

Reply ActGoodsPick(RequestContext& ctx)
{
    return CatalogPick(ctx, PickGoods);
}

Reply ActGoodsPage(RequestContext& ctx)
{
    return CatalogPage(ctx, kTexts, kGoodsPageDefaultSize, kGoodsPageMaxSize, PageGoods);
}

Reply ActGoodsSave(RequestContext& ctx)
{
    return CatalogSave(ctx, kTexts, kStore);
}

Reply ActGoodsDel(RequestContext& ctx)
{
    return CatalogDelete(ctx, kTexts, DeleteGoods);
}

} // namespace qvs
