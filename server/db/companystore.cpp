/*
 * Keeps a ledger's customers and suppliers and answers the pickers and the list page over them. An
 * empty keyword goes straight to catalogquery's ordered reads of the companies table. A keyword is
 * matched against the rows KeptRows holds in memory; MatchCompanies ranks and orders those matches
 * and returns ids. RowsById then reads those ids as full rows in the same order, inside one
 * ReadSnapshot. Inserts, updates and deletes are plain statements scoped by ledger_id and run
 * inside the writer's transaction.
 */
#include "server/db/companystore.h"

#include <algorithm>

#include "server/db/catalogquery.h"
#include "server/db/db.h"
#include "server/db/goodsstore.h"
#include "server/db/keptrows.h"

namespace qvs {

namespace {

// CompanyJson reads these columns by position 0 to 6, so this list, CompanyJson and the count 7 in
// kCompanies must change together.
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

// Ordered by name, then id, so two entries with the same name still have a fixed order across
// pages.
const CatalogTable kCompanies { "companies", kCompanyColumns, 7, "name, id", CompanyJson };

struct CompanyMeta
{
    std::int64_t id = 0;
    TextSpan find; // name, contact, phone
    // rawField(m, 0) gives the stored name and rawField(m, 1) its lowered form, in the order
    // read() appends them.
    TextSpan raw; // the name as stored (its order), then with ASCII letters in lower case (its rank)
};

struct CompanyTraits
{
    using Meta = CompanyMeta;
    static constexpr const char* kName = "companies";
    static constexpr const char* kLog = "company_changes";
    static constexpr const char* kLogId = "company_id";
    static constexpr int kChunkBits = 8;
    static constexpr const char* kSelect = "SELECT id, name, contact, phone FROM companies WHERE ledger_id = ?1";
    static void read(const Stmt& st, Meta& m, std::string& text, std::string& raw)
    {
        m.id = st.i64(0);
        for (int c : { 1, 2, 3 })
            AppendSearchField(text, st.text(c));
        const std::string name = st.text(1);
        AppendRawField(raw, name);
        AppendRawField(raw, AsciiLower(name));
    }
    static bool samePlace(const KeptChunk<Meta>&, const Meta&, const KeptChunk<Meta>&, const Meta&) { return false; }
};

using KeptCompanies = KeptRows<CompanyTraits>;

// The name is a view into the kept rows, valid only while MatchCompanies holds `companies`.
struct FoundCompany
{
    int rank;
    std::string_view name;
    std::int64_t id;
};

// Ids are unique, so the order is total and every match has one place.
bool InNameOrder(const FoundCompany& a, const FoundCompany& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    return a.name != b.name ? a.name < b.name : a.id < b.id;
}

// The ids of [offset, offset + limit) of the entries whose name, contact or phone holds `keyword`, by rank (when
// `ranked`: the name equal to the keyword, then beginning with it, ASCII letters in either case; then the rest),
// name and id; the number of matches in `total`.
std::vector<std::int64_t> MatchCompanies(Db& reader, std::int64_t ledgerId, std::string_view keyword, bool ranked,
    std::int64_t offset, std::int64_t limit, std::int64_t* total)
{
    const auto companies = KeptCompanies::Get(reader, ledgerId);
    const KeywordNeedle needle(keyword);
    const std::string low = AsciiLower(keyword);
    // A bad window keeps no rows, but every match is still counted into `total`.
    if (offset < 0 || limit <= 0)
        offset = limit = 0;
    // Only the first offset + limit matches in order are kept; for example, offset 20 and limit 10
    // keep 30 and return ids 20 to 29.
    FirstInOrder<FoundCompany, decltype(&InNameOrder)> first(size_t(offset + limit), &InNameOrder);
    std::int64_t matches = 0;
    companies->forEachMatch(needle, ~0u, [&](const KeptChunk<CompanyMeta>& c, const CompanyMeta& m) {
        int rank = 0;
        if (ranked) {
            const std::string_view name = c.rawField(m, 1);
            // For keyword "Ab" (low "ab"), the lowered names "ab", "abc" and "xab" get ranks 0, 1
            // and 2.
            rank = name == low ? 0 : name.substr(0, low.size()) == low ? 1 : 2;
        }
        ++matches;
        first.offer({ rank, c.rawField(m, 0), m.id });
    });
    if (total)
        *total = matches;
    const std::vector<FoundCompany> found = first.take();
    std::vector<std::int64_t> ids;
    // When there are fewer matches than `offset`, no ids are returned.
    for (size_t i = size_t(offset); i < found.size(); ++i)
        ids.push_back(found[i].id);
    return ids;
}

} // namespace

qv::Json PickCompanies(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit)
{
    if (keyword.empty()) // every entry by name
        return PickRows(db, kCompanies, ledgerId, limit);
    limit = limit <= 0 ? kPickLimitDefault : std::min(limit, kPickLimitMax);
    // A keyword longer than kCompanyNameMax characters returns an empty list without searching.
    if (Utf8Chars(keyword) > kCompanyNameMax)
        return qv::Json::array();
    // The match and the row reads share one snapshot, so the ids found are read from the same
    // state.
    ReadSnapshot snapshot(db);
    return RowsById(db, kCompanies, ledgerId, MatchCompanies(db, ledgerId, keyword, true, 0, limit, nullptr));
}

void PrepareCompanySearch(Db& reader, std::int64_t ledgerId)
{
    // Called only to fill the kept rows; the result is discarded.
    KeptCompanies::Get(reader, ledgerId);
}

KeptRowCounts KeptCompanyStats()
{
    return KeptCompanies::Stats();
}

std::int64_t InsertCompany(Db& writer, std::int64_t ledgerId, const NewCompany& c, std::int64_t now)
{
    writer
        .prepare("INSERT INTO companies (ledger_id, name, contact, phone, address, remark, status, created_at, "
                 "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(ledgerId, c.name, c.contact, c.phone, c.address, c.remark, c.status, now, now)
        .run();
    // This is the new entry's id, read from the same connection that ran the insert.
    return writer.lastInsertId();
}

} // namespace qvs

namespace qvs {

CompanyPage PageCompanies(
    Db& db, std::int64_t ledgerId, std::string_view keyword, std::int64_t offset, std::int64_t limit)
{
    CompanyPage page;
    if (keyword.empty()) {
        PageRows(db, kCompanies, ledgerId, offset, limit, page.total, page.items);
        return page;
    }
    // The total stays 0 and the items stay empty.
    if (Utf8Chars(keyword) > kCompanyNameMax)
        return page;
    ReadSnapshot snapshot(db);
    // ranked is false here, so a page orders its matches by name and id only.
    page.items = RowsById(
        db, kCompanies, ledgerId, MatchCompanies(db, ledgerId, keyword, false, offset, limit, &page.total));
    return page;
}

std::optional<qv::Json> FindCompany(Db& db, std::int64_t ledgerId, std::int64_t companyId)
{
    return FindRow(db, kCompanies, ledgerId, companyId);
}

bool CompanyNameTaken(Db& db, std::int64_t ledgerId, std::string_view name, std::int64_t exceptId)
{
    // `exceptId` lets an entry keep its own name when it is edited.
    Stmt st = db.prepare("SELECT 1 FROM companies WHERE ledger_id = ? AND name = ? AND id <> ?");
    st.bind(ledgerId, name, exceptId);
    return st.step();
}

void UpdateCompany(Db& writer, std::int64_t ledgerId, std::int64_t companyId, const NewCompany& c, std::int64_t now)
{
    // created_at is left as it was; an id outside the ledger changes no row and reports nothing.
    writer
        .prepare("UPDATE companies SET name = ?, contact = ?, phone = ?, address = ?, remark = ?, status = ?, "
                 "updated_at = ? WHERE id = ? AND ledger_id = ?")
        .bind(c.name, c.contact, c.phone, c.address, c.remark, c.status, now, companyId, ledgerId)
        .run();
}

bool DeleteCompany(Db& writer, std::int64_t ledgerId, std::int64_t companyId)
{
    // run() returns the number of rows changed, so 0 means the ledger has no such entry.
    return writer.prepare("DELETE FROM companies WHERE id = ? AND ledger_id = ?").bind(companyId, ledgerId).run() > 0;
}

} // namespace qvs
