#pragma once
// Bill lists: a page of one type's bills with the sum over every match, deleting a bill, and reading the
// account's field-settings record.
#include <string>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterBillListActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActBillPage(RequestContext& ctx);
Reply ActBillDel(RequestContext& ctx);
Reply ActBillFieldGet(RequestContext& ctx);

// The ledger setting that holds the field-settings record as JSON text.
inline constexpr const char* kFieldSettingsKey = "bill_field_settings";
inline constexpr const char* kMsgBillDeleted = "删除成功";

inline constexpr int kBillPageDefaultSize = 30;
inline constexpr int kBillPageMaxSize = 1000;

// The record as the clients read it: the stored one (a JSON object text, may be empty or broken) laid over
// the defaults, with every "visible" written as 1 or 0.
Json FieldSettingsRecord(const std::string& stored);

} // namespace qvs
