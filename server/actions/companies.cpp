#include "server/actions/companies.h"
#include "server/http/savekey.h"

#include <algorithm>

#include "core/rights.h"
#include "core/text.h"
#include "server/actions/requestparams.h"
#include "server/db/companystore.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

void RegisterCompanyActions(ActionTable& t)
{
    t.add("Xjcom.pick", ActCompanyPick);
    t.add("Xjcom.page", ActCompanyPage);
    t.add("Xjcom.save", IdempotentSave(ActCompanySave, "id"));
    t.add("Xjcom.del", ActCompanyDel);
}

namespace {

const char* kGroup = "jc";

std::string Right(const char* action)
{
    return std::string(kGroup) + ":" + action;
}

NewCompany FromRecord(const Json& r)
{
    NewCompany c;
    c.name = qv::JsonStr(r, "name");
    c.contact = qv::JsonStr(r, "contact");
    c.phone = qv::JsonStr(r, "phone");
    c.address = qv::JsonStr(r, "address");
    c.remark = qv::JsonStr(r, "remark");
    c.status = static_cast<int>(r.value("status", std::int64_t(1)));
    return c;
}

// Reads the request over `c` (the stored entry, or a blank one); the failure text, empty when it is sound.
std::string ReadCompany(const RequestContext& ctx, NewCompany& c)
{
    struct TextMember
    {
        const char* param;
        const char* what;
        size_t maxChars;
        std::string NewCompany::*field;
    };
    static const TextMember kTexts[] = {
        { "name", "单位名称", kCompanyNameMax, &NewCompany::name },
        { "contact", "联系人", kCompanyContactMax, &NewCompany::contact },
        { "phone", "电话", kCompanyPhoneMax, &NewCompany::phone },
        { "address", "地址", kCompanyAddressMax, &NewCompany::address },
        { "remark", "备注", kCompanyRemarkMax, &NewCompany::remark },
    };
    for (const TextMember& m : kTexts) {
        if (ctx.has(m.param))
            c.*m.field = qv::TrimCtl(ctx.param(m.param));
        if (Utf8Chars(c.*m.field) > m.maxChars)
            return std::string(m.what) + "不能超过" + std::to_string(m.maxChars) + "个字";
    }
    if (c.name.empty())
        return kMsgCompanyNoName;
    const std::string status = qv::TrimCtl(ctx.param("status"));
    if (status == "0" || status == "1")
        c.status = status[0] - '0';
    else if (!status.empty())
        return kMsgCompanyBadStatus;
    return {};
}

} // namespace

Reply ActCompanyPick(RequestContext& ctx)
{
    // The pickers serve the bill editor and the journal entry: any right of those forms or of base data
    // will do, none at all will not (such a member has no form that opens a picker).
    if (!ctx.canAnyGroup({ "cg", "xs", "jc", "cw" }))
        return NoRight();
    std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    int limit = static_cast<int>(std::clamp<std::int64_t>(ctx.paramInt("limit", kPickLimitDefault), 0, kPickLimitMax));
    Database::Reader r = ctx.db.read();
    Json data = Json::object();
    data["items"] = PickCompanies(*r, ctx.ledgerId, keyword, limit);
    return Ok(std::move(data));
}

Reply ActCompanyPage(RequestContext& ctx)
{
    if (!qv::HasModuleAccess(ctx.roles(), ctx.permissions, kGroup))
        return NoRight();
    const PageParams paging = ReadPageParams(ctx, kCompanyPageDefaultSize, kCompanyPageMaxSize);
    const std::int64_t page = paging.page;
    const std::int64_t perPage = paging.perPage;
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));

    Database::Reader r = ctx.db.read();
    CompanyPage found = PageCompanies(*r, ctx.ledgerId, keyword, (page - 1) * perPage, perPage);
    Json data = Json::object();
    data["items"] = std::move(found.items);
    data["total"] = found.total;
    data["page"] = page;
    data["perpage"] = perPage;
    return Ok(std::move(data));
}

Reply ActCompanySave(RequestContext& ctx)
{
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id < 0)
        return Fail(kMsgCompanyBadId, kRetBadRequest);
    if (!ctx.can(Right(id == 0 ? "add" : "edit")))
        return NoRight();

    NewCompany c;
    if (id == 0) {
        std::string msg = ReadCompany(ctx, c);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
    }
    const std::int64_t now = NowSeconds();
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    std::int64_t savedId = id;
    if (id != 0) {
        std::optional<Json> stored = FindCompany(*w, ctx.ledgerId, id);
        if (!stored)
            return Fail(kMsgCompanyNotFound);
        c = FromRecord(*stored);
        std::string msg = ReadCompany(ctx, c);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
    }
    if (CompanyNameTaken(*w, ctx.ledgerId, c.name, id))
        return Fail(kMsgCompanyNameTaken);
    if (id == 0)
        savedId = InsertCompany(*w, ctx.ledgerId, c, now);
    else
        UpdateCompany(*w, ctx.ledgerId, id, c, now);
    Reply saved = Ok(Json { { "id", savedId } }, kMsgCompanySaved);
    RememberSave(*w, ctx, saved);
    tx.commit();
    return saved;
}

Reply ActCompanyDel(RequestContext& ctx)
{
    if (!ctx.can(Right("del")))
        return NoRight();
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id <= 0)
        return Fail(kMsgCompanyNotFound);
    Database::Writer w = ctx.db.write();
    if (!DeleteCompany(*w, ctx.ledgerId, id))
        return Fail(kMsgCompanyNotFound);
    return Ok(Json::object(), kMsgCompanyDeleted);
}

} // namespace qvs
