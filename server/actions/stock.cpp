/*
 * Serves the stock actions. It pages the current stock grouped by the ledger's saved grouping
 * keys, pages the log of stock movements with type, date and keyword filters, and reads and saves
 * those keys. Every handler first checks access to the purchase ("cg") or sales ("xs") module. The
 * two paging actions read inside one ReadSnapshot, so each answer's totals and rows come from the
 * same database state. Quantities are stored as integer units and shown as decimals through Qty.
 */
#include "server/actions/stock.h"

#include <algorithm>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "core/rights.h"
#include "core/text.h"
#include "server/actions/bills.h"
#include "server/actions/requestparams.h"
#include "server/db/db.h"
#include "server/db/stockstore.h"

namespace qvs {

void RegisterStockActions(ActionTable& t)
{
    t.add("Xstock.page", ActStockPage);
    t.add("Xstock.logs", ActStockLogs);
    t.add("Xstock.groupGet", ActStockGroupGet);
    t.add("Xstock.groupSave", ActStockGroupSave);
}

namespace {

bool CanOpenStock(const RequestContext& ctx)
{
    return qv::HasModuleAccess(ctx.roles(), ctx.permissions, "cg")
        || qv::HasModuleAccess(ctx.roles(), ctx.permissions, "xs");
}

PageParams ReadPaging(const RequestContext& ctx)
{
    return ReadPageParams(ctx, kStockPageDefaultSize, kStockPageMaxSize);
}

// Converts whole units to a quantity by dividing by kQtyUnitsPerOne and rounding to 4 decimals.
double Qty(std::int64_t units)
{
    return qv::RoundDec(4, double(units) / double(kQtyUnitsPerOne));
}

Json KeysJson(const std::vector<std::string>& keys)
{
    Json arr = Json::array();
    for (const std::string& k : keys)
        arr.push_back(k);
    return arr;
}

// "采购入库" for "in": the bill title without its closing "单".
std::string TypeName(std::string_view type)
{
    const qv::BillTypeInfo* info = qv::FindBillType(type);
    if (!info)
        return std::string(type);
    std::string title = info->title;
    const std::string suffix = "单";
    // The size test keeps a title that is nothing but "单", and a type unknown to FindBillType is
    // returned as its key.
    if (title.size() > suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
        title.resize(title.size() - suffix.size());
    return title;
}

Json MoveJson(const StockMove& m)
{
    Json row = Json::object();
    row["bill_uid"] = m.billUid;
    row["bill_no"] = m.billNo;
    row["bill_type"] = m.billType;
    row["type_name"] = TypeName(m.billType);
    // The direction comes from the sign StockSign gives the bill type: a positive sign means stock
    // in, anything else stock out.
    row["io_name"] = StockSign(m.billType) > 0 ? "入库" : "出库";
    row["bill_date"] = m.billDate;
    row["company_name"] = m.companyName;
    row["code"] = m.code;
    row["name"] = m.name;
    row["spec"] = m.spec;
    row["unit"] = m.unit;
    // The five extra fields go out as "ext1" to "ext5".
    for (size_t e = 0; e < 5; ++e)
        row["ext" + std::to_string(e + 1)] = m.ext[e];
    row["change_qty"] = Qty(m.units);
    row["remark"] = m.remark;
    // The movement happened on the bill's date, which is also what the log is filtered and sorted by.
    row["created_at"] = m.billDate;
    return row;
}

} // namespace

Reply ActStockPage(RequestContext& ctx)
{
    if (!CanOpenStock(ctx))
        return NoRight();
    const PageParams p = ReadPaging(ctx);
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));

    // The groups come from the stock totals kept in memory as of this request's snapshot, so the count, the sum and
    // the rows of one answer belong to one moment, whoever wrote the file.
    Database::Reader r = ctx.db.read();
    ReadSnapshot snapshot(*r);
    // The keys fix both the grouping and the JSON field names of each row; PageStock returns one
    // value per key, in key order.
    const std::vector<std::string> keys = ReadStockGroup(*r, ctx.ledgerId);
    const StockPage page = PageStock(*r, ctx.ledgerId, keys, keyword, p.offset(), p.perPage);

    Json items = Json::array();
    for (const StockGroup& g : page.rows) {
        Json row = Json::object();
        // Keys and values are paired by index; if a row has fewer values than there are keys, the
        // missing keys are left out of that row.
        for (size_t i = 0; i < keys.size() && i < g.values.size(); ++i)
            row[keys[i]] = g.values[i];
        row["qty"] = Qty(g.units);
        items.push_back(std::move(row));
    }
    Json data = Json::object();
    data["items"] = std::move(items);
    data["total"] = page.total;
    data["fields"] = KeysJson(keys);
    data["sum"] = Json { { "qty", Qty(page.sumUnits) } };
    data["page"] = p.page;
    data["perpage"] = p.perPage;
    return Ok(std::move(data));
}

Reply ActStockLogs(RequestContext& ctx)
{
    if (!CanOpenStock(ctx))
        return NoRight();
    StockLogFilter f;
    const std::string type = qv::TrimCtl(ctx.param("type"));
    // An empty type or "all" applies no type filter; any other value must be a known bill type
    // key, or the request fails.
    if (!type.empty() && type != "all") {
        if (!qv::IsBillTypeKey(type))
            return Fail(kMsgStockBadType, kRetBadRequest);
        f.type = type;
    }
    // A date that is not a real "yyyy-mm-dd" date is not applied, as in the bill lists.
    const std::string sdate = qv::TrimCtl(ctx.param("sdate"));
    const std::string edate = qv::TrimCtl(ctx.param("edate"));
    f.sdate = IsBillDate(sdate) ? sdate : std::string();
    f.edate = IsBillDate(edate) ? edate : std::string();
    f.keyword = qv::TrimCtl(ctx.param("keyword"));
    const PageParams p = ReadPaging(ctx);

    Database::Reader r = ctx.db.read();
    ReadSnapshot snapshot(*r);
    const std::int64_t total = CountStockLog(*r, ctx.ledgerId, f);
    Json items = Json::array();
    // A page past the end returns no rows without running the page query, while the total is still
    // reported.
    if (p.offset() < total) {
        for (const StockMove& m : PageStockLog(*r, ctx.ledgerId, f, p.offset(), p.perPage))
            items.push_back(MoveJson(m));
    }
    Json data = Json::object();
    data["items"] = std::move(items);
    data["total"] = total;
    data["page"] = p.page;
    data["perpage"] = p.perPage;
    return Ok(std::move(data));
}

Reply ActStockGroupGet(RequestContext& ctx)
{
    if (!CanOpenStock(ctx))
        return NoRight();
    Database::Reader r = ctx.db.read();
    return Ok(Json { { "fields", KeysJson(ReadStockGroup(*r, ctx.ledgerId)) } });
}

Reply ActStockGroupSave(RequestContext& ctx)
{
    if (!CanOpenStock(ctx))
        return NoRight();
    const std::string text = ctx.param("fields");
    // The text length is checked before parsing, so an oversized body is never parsed.
    if (text.size() > kStockGroupTextMax)
        return Fail(kMsgStockBadGroup, kRetBadRequest);
    Json arr;
    if (!qv::ParseJson(text, arr) || !arr.is_array())
        return Fail(kMsgStockBadGroup, kRetBadRequest);
    std::vector<std::string> keys;
    // Every element must be a valid group key string, or the whole request is refused. Duplicates
    // are dropped while keeping the first order, so ["a","b","a"] saves ["a","b"].
    for (const Json& k : arr) {
        if (!k.is_string() || !IsStockGroupKey(k.get<std::string>()))
            return Fail(kMsgStockBadGroup, kRetBadRequest);
        const std::string key = k.get<std::string>();
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    if (keys.empty())
        return Fail(kMsgStockNoGroup, kRetBadRequest);
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    // Saved inside a transaction, and the reply echoes the cleaned list so the client shows what
    // was stored.
    SaveStockGroup(*w, ctx.ledgerId, keys);
    tx.commit();
    return Ok(Json { { "fields", KeysJson(keys) } }, kMsgStockGroupSaved);
}

} // namespace qvs
