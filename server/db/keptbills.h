#pragma once
// The ledger's bills of each type the lists show, kept in memory (keptrows.h): per bill its total in fen and
// its day, its search texts (number, company, remark) and, raw, its date and company. The bill list's keyword
// search and the reconciliation over a period read them.
#include <cstdint>
#include <memory>
#include <string_view>

#include "server/db/keptrows.h"

namespace qvs {

struct BillMeta
{
    std::int64_t id = 0;
    std::int64_t fen = 0; // the total, rounded to whole fen as the running totals round it
    std::int32_t day = -1; // of the date, when it is "yyyy-MM-dd"
    TextSpan find; // bill_no, company_name, remark
    TextSpan raw; // bill_date, company_name
};

using KeptBills = KeptVersion<BillMeta>;
using KeptBillChunk = KeptChunk<BillMeta>;

// The raw fields of a kept bill.
inline std::string_view KeptBillDate(const KeptBillChunk& c, const BillMeta& m)
{
    return c.rawField(m, 0);
}
inline std::string_view KeptBillCompany(const KeptBillChunk& c, const BillMeta& m)
{
    return c.rawField(m, 1);
}

// The ledger's bills of `type` as of the snapshot `reader` is in (the caller holds it open); null for a type
// the lists do not show.
std::shared_ptr<const KeptBills> GetKeptBills(Db& reader, std::int64_t ledgerId, std::string_view type);

} // namespace qvs
