#pragma once
// The customers and suppliers of a ledger (one list for both), as the pickers and bills need them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "server/db/keptcounts.h"

namespace qvs {

class Db;

inline constexpr size_t kCompanyNameMax = 100;

struct NewCompany
{
    std::string name;
    std::string contact;
    std::string phone;
    std::string address;
    std::string remark;
    int status = 1;
};

// Up to `limit` entries (50 when not positive, at most 200) whose name, contact or phone holds `keyword`
// (letter case ignored, beyond ASCII too: the texts are kept folded in memory, see keptrows.h), a name equal to
// it first, then names beginning with it (ASCII case ignored), then the rest, each by name and id; every entry
// by name when the keyword is empty. Each element has "id", "name", "contact", "phone", "address", "remark",
// "status".
qv::Json PickCompanies(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit);

// Reads the ledger's entries into memory for keyword search (at start-up, so that the first search finds them).
void PrepareCompanySearch(Db& reader, std::int64_t ledgerId);
// How the entries kept for search were had, and their memory.
KeptRowCounts KeptCompanyStats();

// Inserts an entry (inside the writer's transaction); throws DbError on a name the ledger already has.
std::int64_t InsertCompany(Db& writer, std::int64_t ledgerId, const NewCompany& company, std::int64_t now);

} // namespace qvs

namespace qvs {

// Text caps of an entry, in characters (the name's is kCompanyNameMax).
inline constexpr size_t kCompanyContactMax = 50;
inline constexpr size_t kCompanyPhoneMax = 30;
inline constexpr size_t kCompanyAddressMax = 200;
inline constexpr size_t kCompanyRemarkMax = 255;

// The customers and suppliers page: `keyword` over name, contact and phone (anywhere, letter case ignored as
// the picker does); every entry when it is empty.
struct CompanyPage
{
    std::int64_t total = 0; // entries matching
    qv::Json items = qv::Json::array(); // the asked slice by name, members as PickCompanies gives them
};
CompanyPage PageCompanies(
    Db& db, std::int64_t ledgerId, std::string_view keyword, std::int64_t offset, std::int64_t limit);

// The entry with every member; nullopt when the ledger has no such entry.
std::optional<qv::Json> FindCompany(Db& db, std::int64_t ledgerId, std::int64_t companyId);
// Another entry than `exceptId` has exactly this name.
bool CompanyNameTaken(Db& db, std::int64_t ledgerId, std::string_view name, std::int64_t exceptId);
// Overwrites every member of an existing entry (inside the writer's transaction).
void UpdateCompany(
    Db& writer, std::int64_t ledgerId, std::int64_t companyId, const NewCompany& company, std::int64_t now);
// False when the ledger has no such entry. Bills name their company by text, so they keep it as written.
bool DeleteCompany(Db& writer, std::int64_t ledgerId, std::int64_t companyId);

} // namespace qvs
