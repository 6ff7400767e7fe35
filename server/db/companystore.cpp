#include "server/db/companystore.h"

#include <algorithm>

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

} // namespace

qv::Json PickCompanies(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit)
{
    qv::Json items = qv::Json::array();
    limit = limit <= 0 ? kPickLimitDefault : std::min(limit, kPickLimitMax);
    if (Utf8Chars(keyword) > kCompanyNameMax)
        return items;
    if (keyword.empty()) {
        Stmt st = db.prepare(
            std::string("SELECT ") + kCompanyColumns + " FROM companies WHERE ledger_id = ? ORDER BY name, id LIMIT ?");
        st.bind(ledgerId, limit);
        while (st.step())
            items.push_back(CompanyJson(st));
        return items;
    }
    Stmt st = db.prepare(std::string("SELECT ") + kCompanyColumns
        + " FROM companies WHERE ledger_id = ?1 AND (name LIKE ?2 ESCAPE '\\'"
          " OR contact LIKE ?2 ESCAPE '\\' OR phone LIKE ?2 ESCAPE '\\')"
          " ORDER BY CASE WHEN name = ?3 COLLATE NOCASE THEN 0 WHEN name LIKE ?4 ESCAPE '\\' THEN 1"
          " ELSE 2 END, name, id LIMIT ?5");
    st.bind(ledgerId, LikeContains(keyword), keyword, LikePrefix(keyword), limit);
    while (st.step())
        items.push_back(CompanyJson(st));
    return items;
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
    if (Utf8Chars(keyword) > kCompanyNameMax)
        return page;
    const std::string where = keyword.empty()
        ? std::string(" FROM companies WHERE ledger_id = ?1")
        : std::string(" FROM companies WHERE ledger_id = ?1 AND (name LIKE ?2 ESCAPE '\\'"
                      " OR contact LIKE ?2 ESCAPE '\\' OR phone LIKE ?2 ESCAPE '\\')");
    const std::string pattern = LikeContains(keyword);
    // The count rides in the page's own statement, so both come from one snapshot of the table.
    {
        Stmt st = db.prepare(std::string("SELECT ") + kCompanyColumns + ", (SELECT COUNT(*)" + where + ")" + where
            + " ORDER BY name, id LIMIT ?3 OFFSET ?4");
        st.bindAt(1, ledgerId);
        if (!keyword.empty())
            st.bindAt(2, pattern);
        st.bindAt(3, limit).bindAt(4, offset);
        while (st.step()) {
            page.total = st.i64(7);
            page.items.push_back(CompanyJson(st));
        }
    }
    if (page.items.empty()) {
        Stmt st = db.prepare("SELECT COUNT(*)" + where);
        st.bindAt(1, ledgerId);
        if (!keyword.empty())
            st.bindAt(2, pattern);
        page.total = st.step() ? st.i64(0) : 0;
    }
    return page;
}

std::optional<qv::Json> FindCompany(Db& db, std::int64_t ledgerId, std::int64_t companyId)
{
    Stmt st = db.prepare(std::string("SELECT ") + kCompanyColumns + " FROM companies WHERE id = ? AND ledger_id = ?");
    st.bind(companyId, ledgerId);
    if (!st.step())
        return std::nullopt;
    return CompanyJson(st);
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
