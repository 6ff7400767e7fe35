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
