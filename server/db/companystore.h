#pragma once
// The customers and suppliers of a ledger (one list for both), as the pickers and bills need them.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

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
// (letter case of ASCII ignored), an exact name first; every entry by name when the keyword is empty. Each
// element has "id", "name", "contact", "phone", "address", "remark", "status".
qv::Json PickCompanies(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit);

// Inserts an entry (inside the writer's transaction); throws DbError on a name the ledger already has.
std::int64_t InsertCompany(Db& writer, std::int64_t ledgerId, const NewCompany& company, std::int64_t now);

} // namespace qvs
