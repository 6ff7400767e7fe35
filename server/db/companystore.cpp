#include "server/db/companystore.h"

#include <algorithm>

#include "server/db/catalogquery.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"

namespace qvs {

namespace {

constexpr const char* kCompanyColumns = "id, name, contact, phone, address, remark, status";

qv::Json CompanyJson(const Stmt& st)
{
    qv::Json c = qv::Json::object();
    c["id"] = st.i64(0);
    c["name"] = st.text(1);
    c["contact"] = st.text(2);
    c["phone"] = st.text(3);
    c["address"] = st.text(4);
    c["remark"] = st.text(5);
    c["status"] = st.i64(6);
    return c;
}

const CatalogTable kCompanies { "companies", kCompanyColumns, 7, "name, id", kCompanyNameMax, CompanyJson };
constexpr const char* kCompanyMatch
    = "(name LIKE ?2 ESCAPE '\\' OR contact LIKE ?2 ESCAPE '\\' OR phone LIKE ?2 ESCAPE '\\')";

} // namespace

qv::Json PickCompanies(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit)
{
    return PickRows(db, kCompanies, kCompanyMatch,
        "CASE WHEN name = ?3 COLLATE NOCASE THEN 0 WHEN name LIKE ?4 ESCAPE '\\' THEN 1 ELSE 2 END", ledgerId, keyword,
        limit);
}

std::int64_t InsertCompany(Db& writer, std::int64_t ledgerId, const NewCompany& c, std::int64_t now)
{
    writer
        .prepare("INSERT INTO companies (ledger_id, name, contact, phone, address, remark, status, created_at, "
                 "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(ledgerId, c.name, c.contact, c.phone, c.address, c.remark, c.status, now, now)
        .run();
    return writer.lastInsertId();
}

} // namespace qvs

namespace qvs {

CompanyPage PageCompanies(
    Db& db, std::int64_t ledgerId, std::string_view keyword, std::int64_t offset, std::int64_t limit)
{
    CompanyPage page;
    PageRows(db, kCompanies, kCompanyMatch, ledgerId, keyword, offset, limit, page.total, page.items);
    return page;
}

std::optional<qv::Json> FindCompany(Db& db, std::int64_t ledgerId, std::int64_t companyId)
{
    return FindRow(db, kCompanies, ledgerId, companyId);
}

bool CompanyNameTaken(Db& db, std::int64_t ledgerId, std::string_view name, std::int64_t exceptId)
{
    Stmt st = db.prepare("SELECT 1 FROM companies WHERE ledger_id = ? AND name = ? AND id <> ?");
    st.bind(ledgerId, name, exceptId);
    return st.step();
}

void UpdateCompany(Db& writer, std::int64_t ledgerId, std::int64_t companyId, const NewCompany& c, std::int64_t now)
{
    writer
        .prepare("UPDATE companies SET name = ?, contact = ?, phone = ?, address = ?, remark = ?, status = ?, "
                 "updated_at = ? WHERE id = ? AND ledger_id = ?")
        .bind(c.name, c.contact, c.phone, c.address, c.remark, c.status, now, companyId, ledgerId)
        .run();
}

bool DeleteCompany(Db& writer, std::int64_t ledgerId, std::int64_t companyId)
{
    return writer.prepare("DELETE FROM companies WHERE id = ? AND ledger_id = ?").bind(companyId, ledgerId).run() > 0;
}

} // namespace qvs
