#pragma once
// The flow every catalogue of the ledger shares (goods, customers and suppliers): a page by keyword, a save that
// adds a record or changes one keeping what the request leaves out, a delete. A catalogue gives only its store
// calls, its fields and its messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "server/actions/requestparams.h"
#include "server/db/db.h"
#include "server/http/actiontable.h"
#include "server/http/savekey.h"

namespace qvs {

using qv::Json;

// The catalogue's rights group and the texts its replies carry.
struct CatalogTexts
{
    const char* group; // "jc": the page needs the group, the save "jc:add"/"jc:edit", the delete "jc:del"
    const char* saved;
    const char* deleted;
    const char* notFound;
    const char* badId;
    const char* badStatus;
};

// A text member of a record: its request parameter, its name in messages and its length limit in characters.
template <class Rec> struct CatalogText
{
    const char* param;
    const char* what;
    size_t maxChars;
    std::string Rec::*field;
};

// "<what>不能超过<n>个字"
std::string CatalogTooLong(const std::string& what, size_t maxChars);

// Each text member the request has, trimmed, over `rec`; the failure text of the first that is too long.
template <class Rec, size_t N>
std::string ReadCatalogTexts(const RequestContext& ctx, Rec& rec, const CatalogText<Rec> (&texts)[N])
{
    for (const CatalogText<Rec>& m : texts) {
        if (ctx.has(m.param))
            rec.*m.field = qv::TrimCtl(ctx.param(m.param));
        if (qv::Utf8Chars(rec.*m.field) > m.maxChars)
            return CatalogTooLong(m.what, m.maxChars);
    }
    return {};
}

// "status": "0" or "1" sets it, empty keeps it; anything else gives `badStatus`.
std::string ReadCatalogStatus(const RequestContext& ctx, int& status, const char* badStatus);

// How one catalogue reads and writes its records. Every call runs inside the save's transaction.
template <class Rec> struct CatalogStore
{
    std::optional<Json> (*find)(Db& db, std::int64_t ledgerId, std::int64_t id);
    Rec (*fromRecord)(const Json& stored);
    // Reads the request over `rec` (the stored record, or a blank one); the failure text, empty when sound.
    std::string (*read)(const RequestContext& ctx, Rec& rec);
    // The failure text when `rec` would clash with another record (a code or a name in use), else empty.
    std::string (*clash)(Db& db, std::int64_t ledgerId, const Rec& rec, std::int64_t exceptId);
    // Writes a new record; the reply's data.
    Json (*insert)(Db& writer, std::int64_t ledgerId, const Rec& rec, std::int64_t now);
    // Writes a changed record; the reply's data.
    Json (*update)(Db& writer, std::int64_t ledgerId, std::int64_t id, const Rec& rec, std::int64_t now);
    bool (*remove)(Db& writer, std::int64_t ledgerId, std::int64_t id);
};

bool CatalogMayPage(const RequestContext& ctx, const CatalogTexts& texts);
bool CatalogMay(const RequestContext& ctx, const CatalogTexts& texts, const char* action);

// "keyword" and "limit" (at most kPickLimitMax) in; "items" out. The pickers serve the bill editor and the
// journal entry: any right of those forms or of base data will do, none at all will not (such a member has no
// form that opens a picker).
Reply CatalogPick(
    RequestContext& ctx, Json (*pick)(Db& db, std::int64_t ledgerId, std::string_view keyword, int limit));

// "page", "perpage" and "keyword" in; "items", "total", "page" and "perpage" out. `Page` has `items` and `total`.
template <class Page>
Reply CatalogPage(RequestContext& ctx, const CatalogTexts& texts, std::int64_t defaultSize, std::int64_t maxSize,
    Page (*query)(Db&, std::int64_t, std::string_view, std::int64_t, std::int64_t))
{
    if (!CatalogMayPage(ctx, texts))
        return NoRight();
    const PageParams paging = ReadPageParams(ctx, defaultSize, maxSize);
    const std::string keyword = qv::TrimCtl(ctx.param("keyword"));
    Database::Reader r = ctx.db.read();
    Page found = query(*r, ctx.ledgerId, keyword, paging.offset(), paging.perPage);
    Json data = Json::object();
    data["items"] = std::move(found.items);
    data["total"] = found.total;
    data["page"] = paging.page;
    data["perpage"] = paging.perPage;
    return Ok(std::move(data));
}

// "id" (0 adds) and the record's members in; the store's reply data out, with `texts.saved`.
template <class Rec> Reply CatalogSave(RequestContext& ctx, const CatalogTexts& texts, const CatalogStore<Rec>& store)
{
    const std::int64_t id = ParseId(ctx.param("id"));
    if (id < 0)
        return Fail(texts.badId, kRetBadRequest);
    if (!CatalogMay(ctx, texts, id == 0 ? "add" : "edit"))
        return NoRight();

    // A new record is checked before the writer is taken; a changed one needs the stored record first.
    Rec rec;
    if (id == 0) {
        std::string msg = store.read(ctx, rec);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
    }
    const std::int64_t now = NowSeconds();
    Database::Writer w = ctx.db.write();
    Tx tx(*w);
    if (id != 0) {
        std::optional<Json> stored = store.find(*w, ctx.ledgerId, id);
        if (!stored)
            return Fail(texts.notFound);
        rec = store.fromRecord(*stored);
        std::string msg = store.read(ctx, rec);
        if (!msg.empty())
            return Fail(msg, kRetBadRequest);
    }
    std::string clash = store.clash(*w, ctx.ledgerId, rec, id);
    if (!clash.empty())
        return Fail(clash);
    Json data = id == 0 ? store.insert(*w, ctx.ledgerId, rec, now) : store.update(*w, ctx.ledgerId, id, rec, now);
    Reply saved = Ok(std::move(data), texts.saved);
    RememberSave(*w, ctx, saved); // in the same transaction: a repeat after a lost reply gets this reply
    tx.commit();
    return saved;
}

// "id" in; `texts.deleted`, or `texts.notFound` for an id that is not in the ledger.
Reply CatalogDelete(
    RequestContext& ctx, const CatalogTexts& texts, bool (*remove)(Db& writer, std::int64_t ledgerId, std::int64_t id));

} // namespace qvs
