#pragma once
// The reconciliation over a period without a keyword, from the bills kept in memory (keptbills.h): per company of
// a side, its bills in the period and their order and return amounts, in page order. A period's result is kept
// per version of the kept bills; the next version's is the kept one moved by the chunks of bills that differ
// between the two (after a save: the few bills of its chunk), so it costs the same however many bills the
// period holds.
#include <cstdint>
#include <memory>
#include <vector>

#include "server/db/debtstore.h"

namespace qvs {

struct PeriodSummary
{
    std::vector<ReconcileCompany> rows; // companies with bills in the period: the largest net first, then the name
    std::int64_t forwardFen = 0, backFen = 0; // summed over them
};

// As of the snapshot `reader` is in (the caller holds it open).
std::shared_ptr<const PeriodSummary> KeptPeriodSummary(
    Db& reader, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period);

} // namespace qvs
