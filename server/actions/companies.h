#pragma once
// Customers and suppliers area: the picker's search, and the page with its editor: a page of entries by
// keyword, saving a new or changed entry, deleting one. Rights group "jc" for the page and its editor.
#include "server/http/actiontable.h"

namespace qvs {

void RegisterCompanyActions(ActionTable& table);

// "s=Xjcom.pick": "keyword" over name, contact and phone, "limit" (at most 200).
Reply ActCompanyPick(RequestContext& ctx);
// "s=Xjcom.page": "keyword" over name, contact and phone, "page", "perpage"; "items" by name and "total".
Reply ActCompanyPage(RequestContext& ctx);
// "s=Xjcom.save": "id" (0 adds), "name", "contact", "phone", "address", "remark", "status". A changed entry
// keeps the stored value of every member the request leaves out. Names are unique in a ledger.
Reply ActCompanySave(RequestContext& ctx);
// "s=Xjcom.del": "id". Bills keep the company name they were written with.
Reply ActCompanyDel(RequestContext& ctx);

inline constexpr int kCompanyPageDefaultSize = 40;
inline constexpr int kCompanyPageMaxSize = 1000;

inline constexpr const char* kMsgCompanySaved = "保存成功";
inline constexpr const char* kMsgCompanyDeleted = "删除成功";
inline constexpr const char* kMsgCompanyNotFound = "单位不存在，可能已被删除";
inline constexpr const char* kMsgCompanyBadId = "单位编号无效";
inline constexpr const char* kMsgCompanyNoName = "单位名称不能为空";
inline constexpr const char* kMsgCompanyNameTaken = "单位名称已存在";
inline constexpr const char* kMsgCompanyBadStatus = "单位状态无效";

} // namespace qvs
