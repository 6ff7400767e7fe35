/*
 * Plugs customers and suppliers into the shared catalogue flow: a CatalogTexts under rights group
 * "jc" and a CatalogStore of company store calls, with each handler forwarding to CatalogPick,
 * CatalogPage, CatalogSave or CatalogDelete. The save is registered through IdempotentSave keyed
 * on "id". A changed company is read through FromRecord, has the request laid over it by
 * ReadCompany, and is then turned away when its name clashes.
 */
#include "server/actions/companies.h"
#include "server/http/savekey.h"

#include <algorithm>

#include "core/rights.h"
#include "core/text.h"
#include "server/actions/catalog.h"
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

const CatalogTexts kTexts
    = { "jc", kMsgCompanySaved, kMsgCompanyDeleted, kMsgCompanyNotFound, kMsgCompanyBadId, kMsgCompanyBadStatus };

// A stored record without status reads as 1, and the text members come out through JsonStr.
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

// Text limits are checked first, so a too-long field is reported before an empty name. The name
// check runs on the merged record: an edit that omits name keeps the stored one, while a name sent
// blank fails.
std::string ReadCompany(const RequestContext& ctx, NewCompany& c)
{
    static const CatalogText<NewCompany> kFields[] = {
        { "name", "单位名称", kCompanyNameMax, &NewCompany::name },
        { "contact", "联系人", kCompanyContactMax, &NewCompany::contact },
        { "phone", "电话", kCompanyPhoneMax, &NewCompany::phone },
        { "address", "地址", kCompanyAddressMax, &NewCompany::address },
        { "remark", "备注", kCompanyRemarkMax, &NewCompany::remark },
    };
    std::string msg = ReadCatalogTexts(ctx, c, kFields);
    if (!msg.empty())
        return msg;
    if (c.name.empty())
        return kMsgCompanyNoName;
    return ReadCatalogStatus(ctx, c.status, kMsgCompanyBadStatus);
}

const CatalogStore<NewCompany> kStore = {
    FindCompany,
    FromRecord,
    ReadCompany,
    [](Db& db, std::int64_t ledgerId, const NewCompany& c, std::int64_t exceptId) -> std::string {
        // CatalogSave passes the id being saved as exceptId, and 0 on an add.
        return CompanyNameTaken(db, ledgerId, c.name, exceptId) ? kMsgCompanyNameTaken : "";
    },
    [](Db& w, std::int64_t ledgerId, const NewCompany& c, std::int64_t now) -> Json {
        // The reply data carries the id InsertCompany returns, and the update form returns the id
        // it was given.
        return Json { { "id", InsertCompany(w, ledgerId, c, now) } };
    },
    [](Db& w, std::int64_t ledgerId, std::int64_t id, const NewCompany& c, std::int64_t now) -> Json {
        UpdateCompany(w, ledgerId, id, c, now);
        return Json { { "id", id } };
    },
    DeleteCompany,
};

} // namespace

Reply ActCompanyPick(RequestContext& ctx)
{
    return CatalogPick(ctx, PickCompanies);
}

Reply ActCompanyPage(RequestContext& ctx)
{
    return CatalogPage(ctx, kTexts, kCompanyPageDefaultSize, kCompanyPageMaxSize, PageCompanies);
}

Reply ActCompanySave(RequestContext& ctx)
{
    return CatalogSave(ctx, kTexts, kStore);
}

Reply ActCompanyDel(RequestContext& ctx)
{
    return CatalogDelete(ctx, kTexts, DeleteCompany);
}

} // namespace qvs
