#pragma once
// Reconciliation and debts: per company the purchase or sales bills of a period ("Xdz.summary") and one
// company's bills ("Xdz.detail"); receivables and payables of every company ("Xbill.companyDebts"); and the
// previous debt the bill editor shows ("Xbill.debt"). All of them are summed from bills and journal entries
// when asked, by the rule in server/db/debtstore.h.
#include "server/http/actiontable.h"

namespace qvs {

void RegisterReconcileActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActDzSummary(RequestContext& ctx);
Reply ActDzDetail(RequestContext& ctx);
Reply ActCompanyDebts(RequestContext& ctx);
Reply ActBillDebt(RequestContext& ctx);

inline constexpr int kDzPageDefaultSize = 20;
inline constexpr int kDebtPageDefaultSize = 40;
inline constexpr int kDebtPageMaxSize = 1000;

inline constexpr const char* kMsgDzBadType = "对账类型无效";
inline constexpr const char* kMsgDebtBadType = "欠款类型无效";
inline constexpr const char* kMsgDzNoCompany = "请选择往来单位";

} // namespace qvs
