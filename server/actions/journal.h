#pragma once
// Cash journal area: a page of entries with the income and expense over every match, saving and deleting an
// entry, and the statistics (summary and sums per other party, category and pay method). Rights group "cw".
#include <string>
#include <string_view>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterJournalActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActJzPage(RequestContext& ctx);
Reply ActJzSave(RequestContext& ctx);
Reply ActJzDel(RequestContext& ctx);
Reply ActJzStat(RequestContext& ctx);

inline constexpr int kJzPageDefaultSize = 40;
inline constexpr int kJzPageMaxSize = 1000;
// Keeps any sum of a ledger's entries far inside the 15 digits that round to the fen.
inline constexpr double kJzMaxAmount = 1e10;

// The pay-method codes the client's table knows.
bool IsPayMethodCode(std::string_view code);

inline constexpr const char* kMsgJzSaved = "保存成功";
inline constexpr const char* kMsgJzDeleted = "删除成功";
inline constexpr const char* kMsgJzNotFound = "记录不存在，可能已被删除";
inline constexpr const char* kMsgJzBadId = "记录编号无效";
inline constexpr const char* kMsgJzBadDate = "日期无效";
inline constexpr const char* kMsgJzBadIo = "收支类型无效";
inline constexpr const char* kMsgJzNoCategory = "请填写类别";
inline constexpr const char* kMsgJzBadAmount = "金额无效";
inline constexpr const char* kMsgJzAmountNotPositive = "金额必须大于 0";
inline constexpr const char* kMsgJzAmountTooLarge = "金额过大";
inline constexpr const char* kMsgJzBadPayMethod = "收付方式无效";
inline constexpr const char* kMsgJzBillNotFound = "关联的单据不存在";

} // namespace qvs
