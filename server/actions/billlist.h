#pragma once
// Bill lists: a page of one type's bills with the sum over every match, deleting a bill, and reading and
// writing the account's field-settings record.
#include <string>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterBillListActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActBillPage(RequestContext& ctx);
Reply ActBillDel(RequestContext& ctx);
Reply ActBillFieldGet(RequestContext& ctx);
Reply ActBillFieldSave(RequestContext& ctx);

// The ledger setting that holds the field-settings record as JSON text.
inline constexpr const char* kFieldSettingsKey = "bill_field_settings";
inline constexpr const char* kMsgBillDeleted = "删除成功";
inline constexpr const char* kMsgFieldsSaved = "字段设置已保存";
inline constexpr const char* kMsgBadFieldSettings = "字段设置格式错误";

// Limits of a field-settings save: each parameter's text, a field title, a stored column width.
inline constexpr size_t kFieldParamMaxBytes = 4096;
inline constexpr size_t kFieldTitleMaxChars = 32;
inline constexpr int kFieldColumnMaxWidth = 4000;

inline constexpr int kBillPageDefaultSize = 30;
inline constexpr int kBillPageMaxSize = 1000;

// The record as the clients read it: the stored one (a JSON object text, may be empty or broken) laid over
// the defaults, with every "visible" written as 1 or 0.
Json FieldSettingsRecord(const std::string& stored);

// The parameters of an Xbill.fieldSave, checked and turned into the record to store; gives the message of
// the first fault, empty when all is well.
struct FieldSettingsParams
{
    std::string header, item, itemOrder, itemWidth, codeVisible;
};
std::string CheckFieldSettings(const FieldSettingsParams& p, Json& record);

} // namespace qvs
