#pragma once
// What a ledger owes its suppliers and its customers owe it, and the bills of each company over a period,
// summed from bills and journal entries at every call (no stored balance can drift from its bills).
//
// The rule of a company's debt, the one place it is written:
// - A side is the purchase side (payables, bill types "in" and "pr") or the sales side (receivables, "out" and
//   "sr"). Of its two types the first adds to the debt and the return type takes off.
// - Bills: the totals of the side's bills of that company, returns negative.
// - Settled: the journal entries that name the company and carry the journal direction and category of one of
//   the side's bill types (a payment "采购支出" or a refund "采购退货" on the purchase side, a receipt "销售收入"
//   or a refund "销售退货" on the sales side); refunds negative. Other entries (rent, wages) settle nothing,
//   whoever they name.
// - Debt := bills - settled. Positive: the ledger owes the supplier (purchase side) or the customer owes the
//   ledger (sales side); negative: a credit the other way.
// Amounts are summed in whole fen, so any number of bills gives an exact sum. Every call is scoped by the
// ledger; names match exactly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/billtypes.h"

namespace qvs {

class Db;

enum class DebtSide { Purchase, Sales };

// The two bill types of a side: the one that adds to the debt first, its return second.
struct SideTypes
{
    const qv::BillTypeInfo* forward;
    const qv::BillTypeInfo* back;
};
SideTypes TypesOf(DebtSide side);
// The side a bill type belongs to.
DebtSide SideOfBillType(const qv::BillTypeInfo& type);

struct CompanyDebt
{
    std::string companyName;
    std::int64_t billFen = 0; // the side's bills, returns negative
    std::int64_t settledFen = 0; // settling entries, refunds negative
    std::int64_t billCount = 0;
    std::string lastBillDate; // the latest of those bills, "" when there is none
    std::int64_t debtFen() const { return billFen - settledFen; }
};

// Every company with a bill or a settling entry on the side whose name holds `keyword` (every company when it
// is empty), in no particular order.
std::vector<CompanyDebt> CompanyDebts(Db& db, std::int64_t ledgerId, DebtSide side, std::string_view keyword);

// One page of every company's debt on the side, the largest debt first (then the name), from the kept debts
// (pagetotals.h), with the count and sums over every company listed; `onlyDebt` lists only the companies whose
// debt is not 0.
struct DebtPage
{
    std::int64_t total = 0; // companies listed
    std::int64_t billFen = 0; // summed over them
    std::int64_t settledFen = 0;
    std::vector<CompanyDebt> rows;
};
DebtPage KeptDebtPage(
    Db& db, std::int64_t ledgerId, DebtSide side, bool onlyDebt, std::int64_t offset, std::int64_t limit);

// One company's debt on the side, leaving out the bill `excludeBillUid` (the bill being edited; "" leaves out
// nothing). A company without bills or entries owes 0.
CompanyDebt DebtOfCompany(
    Db& db, std::int64_t ledgerId, DebtSide side, std::string_view companyName, std::string_view excludeBillUid);

// ---- Reconciliation: the side's bills of a period ----

struct PeriodFilter
{
    std::string sdate; // inclusive bounds "yyyy-mm-dd"; empty: not applied
    std::string edate;
};

struct ReconcileCompany
{
    std::string companyName;
    std::int64_t billCount = 0;
    std::int64_t forwardFen = 0; // bills of the forward type
    std::int64_t backFen = 0; // returns, as positive amounts
    std::int64_t netFen() const { return forwardFen - backFen; }
};

// Per company, the side's bills in the period. `keyword` (may be empty) keeps the companies whose name holds it
// or that have a bill in the period whose number holds it; their rows still count all their bills.
// Without a keyword a period is summed from the bills kept in memory (keptperiods.h).
std::vector<ReconcileCompany> ReconcileSummary(
    Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::string_view keyword);
// One page of ReconcileSummary without a keyword, in the page's order (the largest net amount first, then the
// name), with the count and sums over every company, from the kept debts (pagetotals.h). False (nothing read)
// when the side has bills outside the period.
struct ReconcilePage
{
    std::int64_t total = 0; // companies with bills in the period
    std::int64_t forwardFen = 0; // summed over them
    std::int64_t backFen = 0;
    std::vector<ReconcileCompany> rows;
};
bool KeptReconcilePage(Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::int64_t offset,
    std::int64_t limit, ReconcilePage& page);
// The same grouped from the bills of the period, whatever the filter (what the running totals must equal).
std::vector<ReconcileCompany> ReconcileSummaryRows(
    Db& db, std::int64_t ledgerId, DebtSide side, const PeriodFilter& period, std::string_view keyword);

struct ReconcileBill
{
    std::string uid;
    std::string billNo;
    std::string billDate;
    const qv::BillTypeInfo* type = nullptr;
    double qty = 0; // as stored (positive)
    std::int64_t totalFen = 0; // as stored (positive)
    std::string remark;
    bool isReturn() const;
};

// One company's bills of the side in the period, oldest first.
std::vector<ReconcileBill> ReconcileBills(
    Db& db, std::int64_t ledgerId, DebtSide side, std::string_view companyName, const PeriodFilter& period);

} // namespace qvs
