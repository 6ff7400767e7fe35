/*
 * Registers the three print template actions and serves them per ledger and bill type. Get returns
 * the stored template text, or the base template when none is stored. Save checks admin rights,
 * size and that the text is a JSON object before storing it. Reset deletes the stored row and
 * returns the base template.
 */
#include "server/actions/print.h"

#include <ctime>

#include "core/billtypes.h"
#include "server/db/db.h"

namespace qvs {

void RegisterPrintActions(ActionTable& t)
{
    t.add("Xprint.tplGet", ActPrintTplGet);
    t.add("Xprint.tplSave", ActPrintTplSave);
    t.add("Xprint.tplReset", ActPrintTplReset);
}

namespace {

const char* const kMsgBadKey = "单据类型错误";

Reply TemplateReply(std::string text)
{
    // The text travels as a JSON string, so the client gets it back exactly as it was stored.
    Json data = Json::object();
    data["template"] = std::move(text);
    return Ok(std::move(data));
}

} // namespace

bool IsTemplateObjectText(std::string_view text)
{
    // Leading whitespace is skipped so the first real character must open an object. An empty or
    // blank text, an array or a bare value is refused before the full check.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{')
        return false;
    // accept() checks without building the value, and its parser keeps its own stack, so neither depth nor
    // size can exhaust the thread's stack.
    return Json::accept(text);
}

Reply ActPrintTplGet(RequestContext& ctx)
{
    const std::string key = ctx.param("tpl_key");
    if (!qv::IsBillTypeKey(key))
        return Fail(kMsgBadKey, kRetBadRequest);
    Database::Reader r = ctx.db.read();
    Stmt st = r->prepare("SELECT template FROM print_templates WHERE ledger_id = ? AND tpl_key = ?");
    st.bind(ctx.ledgerId, key);
    // Save's upsert keeps at most one row per ledger and key; with no row, the base template is
    // what prints.
    if (st.step())
        return TemplateReply(st.text(0));
    return TemplateReply(BaseTemplateText(key));
}

Reply ActPrintTplSave(RequestContext& ctx)
{
    // Rights are checked before any parameter is read.
    if (!ctx.isAdmin())
        return Fail(kMsgAdminOnly, kRetForbidden);
    const std::string key = ctx.param("tpl_key");
    if (!qv::IsBillTypeKey(key))
        return Fail(kMsgBadKey, kRetBadRequest);
    const std::string text = ctx.param("template");
    // The size is checked before parsing, so an oversized text is refused without being scanned.
    if (text.size() > kMaxTemplateBytes)
        return Fail(kMsgTemplateTooLarge, kRetTooLarge);
    if (!IsTemplateObjectText(text))
        return Fail(kMsgBadTemplate, kRetBadRequest);
    Database::Writer w = ctx.db.write();
    // Replaces the text of an existing row and stamps the time in seconds since the epoch along
    // with the saving user.
    w->prepare("INSERT INTO print_templates (ledger_id, tpl_key, template, updated_at, updated_by) "
               "VALUES (?, ?, ?, ?, ?) ON CONFLICT (ledger_id, tpl_key) DO UPDATE SET "
               "template = excluded.template, updated_at = excluded.updated_at, updated_by = excluded.updated_by")
        .bind(ctx.ledgerId, key, text, static_cast<std::int64_t>(std::time(nullptr)), ctx.userId)
        .run();
    return Ok(Json::object(), kMsgTemplateSaved);
}

Reply ActPrintTplReset(RequestContext& ctx)
{
    if (!ctx.isAdmin())
        return Fail(kMsgAdminOnly, kRetForbidden);
    const std::string key = ctx.param("tpl_key");
    if (!qv::IsBillTypeKey(key))
        return Fail(kMsgBadKey, kRetBadRequest);
    {
        // The writer lives only in this scope, so it is released before the base template is
        // built.
        Database::Writer w = ctx.db.write();
        w->prepare("DELETE FROM print_templates WHERE ledger_id = ? AND tpl_key = ?").bind(ctx.ledgerId, key).run();
    }
    // Answers with the base template so the client shows what will now print. A type with no
    // stored row is reset without error.
    return TemplateReply(BaseTemplateText(key));
}

} // namespace qvs
