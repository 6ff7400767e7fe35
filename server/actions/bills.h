#pragma once
// Bills area: the next number, one bill with its lines, and the save of a whole bill.
#include <string>
#include <string_view>
#include <vector>

#include "server/db/billstore.h"
#include "server/http/actiontable.h"

namespace qvs {

void RegisterBillActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActBillNewNo(RequestContext& ctx);
Reply ActBillDetail(RequestContext& ctx);
Reply ActBillSave(RequestContext& ctx);

inline constexpr size_t kMaxBillLines = 1000;
// The serialised line object, unknown members included.
inline constexpr size_t kMaxLineBytes = 8192;
// The array, its line objects and what members of a line may hold.
inline constexpr size_t kMaxItemsDepth = 16;
inline constexpr double kMaxLineQty = 1e9;
inline constexpr double kMaxLinePrice = 1e9;
// Keeps a 1000-line total within the 15 digits that round to the fen.
inline constexpr double kMaxLineAmount = 1e10;

inline constexpr const char* kMsgBillNotFound = "单据不存在";
inline constexpr const char* kMsgBillNoTaken = "单据编号已存在，请清空单据编号后保存，系统将自动编号";
inline constexpr const char* kMsgBillSaved = "保存成功";
inline constexpr const char* kMsgBadBillType = "单据类型错误";
inline constexpr const char* kMsgBadBillDate = "单据日期无效";
inline constexpr const char* kMsgNoCompany = "请先选择往来单位";
inline constexpr const char* kMsgBadItems = "商品明细格式错误";
inline constexpr const char* kMsgNoItems = "请先添加商品明细";
inline constexpr const char* kMsgTooManyItems = "商品明细不能超过1000行";

// Checks the "items" text of a save and turns each element into a stored line: the amounts recomputed as
// round2(qty x price) from qty and price rounded to 4 decimals, "goods_id" made a whole number (0 when it is
// not one), every other member kept. Gives the message of the first fault, empty when all is well.
std::string CheckBillItems(std::string_view itemsText, std::vector<BillLine>& lines);

// True for a real calendar date written "yyyy-mm-dd".
bool IsBillDate(std::string_view text);

} // namespace qvs
