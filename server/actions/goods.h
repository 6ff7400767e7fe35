#pragma once
// Goods area: the pickers' search, and the goods page with its editor: a page of goods by keyword, saving a
// new or changed record, deleting one. Rights group "jc" for the page and its editor.
#include "server/http/actiontable.h"

namespace qvs {

void RegisterGoodsActions(ActionTable& table);

// "s=Xgoods.pick": "keyword", "limit" (50 for the type-ahead lookup, 200 for the picker; at most 200).
Reply ActGoodsPick(RequestContext& ctx);
// "s=Xgoods.page": "keyword" over code, name and barcode, "page", "perpage"; "items" by code and "total".
Reply ActGoodsPage(RequestContext& ctx);
// "s=Xgoods.save": "id" (0 adds), "code" (empty: the server makes one), "name", "spec", "unit", "category",
// "barcode", "cost", "sale", "remark", "ext1".."ext5", "status". A changed record keeps the stored value of
// every member the request leaves out (the editor sends no line for a hidden custom field).
Reply ActGoodsSave(RequestContext& ctx);
// "s=Xgoods.del": "id". Bills keep the names they were written with.
Reply ActGoodsDel(RequestContext& ctx);

inline constexpr int kGoodsPageDefaultSize = 40;
inline constexpr int kGoodsPageMaxSize = 1000;
// Far above any price a trader types, and inside the range RoundDec works on.
inline constexpr double kGoodsMaxPrice = 1e10;

inline constexpr const char* kMsgGoodsSaved = "保存成功";
inline constexpr const char* kMsgGoodsDeleted = "删除成功";
inline constexpr const char* kMsgGoodsNotFound = "商品不存在，可能已被删除";
inline constexpr const char* kMsgGoodsBadId = "商品编号无效";
inline constexpr const char* kMsgGoodsNoName = "商品名称不能为空";
inline constexpr const char* kMsgGoodsCodeTaken = "商品编码已存在";
inline constexpr const char* kMsgGoodsBadStatus = "商品状态无效";

} // namespace qvs
