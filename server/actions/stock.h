#pragma once
// Stock area: the current stock grouped by the ledger's grouping keys, those keys, and the log of stock
// movements, all worked out from the bill lines when asked. Anyone who may open the purchase or the sales
// module may open them, as the client offers the stock page in both.
#include <string>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterStockActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActStockPage(RequestContext& ctx);
Reply ActStockLogs(RequestContext& ctx);
Reply ActStockGroupGet(RequestContext& ctx);
Reply ActStockGroupSave(RequestContext& ctx);

inline constexpr int kStockPageDefaultSize = 40;
inline constexpr int kStockPageMaxSize = 1000;
// Far above the nine keys as JSON text; refused before parsing.
inline constexpr size_t kStockGroupTextMax = 1024;

inline constexpr const char* kMsgStockNoGroup = "请至少勾选一个分组字段";
inline constexpr const char* kMsgStockBadGroup = "分组字段无效";
inline constexpr const char* kMsgStockBadType = "流水类型错误";
inline constexpr const char* kMsgStockGroupSaved = "保存成功";

} // namespace qvs
