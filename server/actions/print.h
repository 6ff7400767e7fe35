#pragma once
// Print templates: one per ledger and bill type, kept as the text the designer wrote. A type without a stored
// template prints through its base template.
#include <string>
#include <string_view>

#include "server/http/actiontable.h"

namespace qvs {

void RegisterPrintActions(ActionTable& table);

// Handlers, reachable for tests.
Reply ActPrintTplGet(RequestContext& ctx);
Reply ActPrintTplSave(RequestContext& ctx);
Reply ActPrintTplReset(RequestContext& ctx);

// Pictures are embedded in templates, so a template may run to several MB; beyond this it is refused.
inline constexpr size_t kMaxTemplateBytes = 16u * 1024 * 1024;

inline constexpr const char* kMsgAdminOnly = "【该功能仅限管理员操作】，请联系您的账本管理员。";
inline constexpr const char* kMsgBadTemplate = "打印模板格式错误";
inline constexpr const char* kMsgTemplateTooLarge = "打印模板不能超过16MB";
inline constexpr const char* kMsgTemplateSaved = "保存成功";

// True when `text` is one JSON object and nothing else.
bool IsTemplateObjectText(std::string_view text);

// The base template of a bill type ("in", "pr", "out", "sr") as template JSON text; "" for another key.
std::string BaseTemplateText(std::string_view billType);

} // namespace qvs
