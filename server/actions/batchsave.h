#pragma once
// Spreadsheet imports: many goods, or many customers and suppliers, added in one request. Each row is added,
// skipped as a duplicate of a record the ledger holds (or an earlier row of the same batch), or refused with
// its sheet row number; the rows that pass are saved together in one transaction. Right "jc:add".
#include "server/http/actiontable.h"

namespace qvs {

void RegisterBatchSaveActions(ActionTable& table);

// "s=Xgoods.batchSave": "items", a JSON array of row objects with "code", "name", "spec", "unit",
// "category", "barcode", "cost_price", "sale_price", "remark", "ext1".."ext5" (texts) and "__row" (the row's
// number on the sheet). A row whose code is taken, or whose name and spec match a goods, is skipped; an
// empty code gets the next "SP" number.
Reply ActGoodsBatchSave(RequestContext& ctx);
// "s=Xjcom.batchSave": "items" with "name", "contact", "phone", "address", "remark" and "__row". A row
// whose name the ledger holds is skipped.
Reply ActCompanyBatchSave(RequestContext& ctx);

// Reply "data": {"ok": added, "skip": skipped, "fail": [{"row": N, "msg": "第N行：..."}] (at most
// kBatchFailListed), "fail_more": refused rows beyond those listed}.
inline constexpr int kBatchMaxRows = 100;
inline constexpr int kBatchFailListed = 50;

inline constexpr const char* kMsgBatchDone = "导入完成";
inline constexpr const char* kMsgBatchBadItems = "导入数据格式错误";
inline constexpr const char* kMsgBatchEmpty = "没有可导入的数据";
inline constexpr const char* kMsgBatchTooMany = "单次最多导入 100 条，请分批导入";
inline constexpr const char* kMsgBatchBadRow = "数据格式错误";

} // namespace qvs
