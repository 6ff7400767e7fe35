#include "server/http/savekey.h"

#include "server/db/savekeys.h"

namespace qvs {

SaveKeyLocks::Hold::Hold(SaveKeyLocks& owner, std::pair<std::int64_t, std::string> key)
    : m_owner(owner)
    , m_key(std::move(key))
{
    std::unique_lock<std::mutex> lock(m_owner.m_mutex);
    m_owner.m_released.wait(lock, [this] { return m_owner.m_busy.count(m_key) == 0; });
    m_owner.m_busy.insert(m_key);
}

SaveKeyLocks::Hold::~Hold()
{
    {
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        m_owner.m_busy.erase(m_key);
    }
    m_owner.m_released.notify_all();
}

namespace {

bool PlainKey(const std::string& key)
{
    if (key.size() < kSaveKeyMinBytes || key.size() > kSaveKeyMaxBytes)
        return false;
    for (unsigned char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

Reply FromText(const std::string& text)
{
    Json j;
    if (!qv::ParseJson(text, j) || !j.is_object())
        return Fail(kMsgServerError, kRetServerError);
    Reply r;
    r.ret = std::atoi(qv::JsonStr(j, "ret").c_str());
    if (auto it = j.find("data"); it != j.end())
        r.data = std::move(*it);
    r.msg = qv::JsonStr(j, "msg");
    return r;
}

} // namespace

ActionHandler IdempotentSave(ActionHandler save, const char* idParam)
{
    return [save = std::move(save), idParam](RequestContext& ctx) -> Reply {
        const std::string id = ctx.param(idParam);
        if (ctx.param("save_key").empty() || !(id.empty() || id == "0"))
            return save(ctx);
        std::string key = ctx.param("save_key");
        if (!PlainKey(key))
            return Fail(kMsgBadSaveKey, kRetBadRequest);
        SaveKeyLocks::Hold hold(ctx.state.saveKeyLocks, { ctx.ledgerId, key });
        std::optional<SaveKeyUse> first;
        {
            Database::Reader r = ctx.db.read();
            first = FindSaveKey(*r, ctx.ledgerId, key, NowSeconds());
        }
        // After a failed sync a recorded reply may belong to a save that is not on the disk: nothing is
        // answered as saved until the server is restarted.
        if (ctx.db.writesStopped())
            return Fail(kMsgWritesStopped, kRetServerError);
        if (first) {
            // A key belongs to the one record its first save made; another kind of save never reuses it.
            if (first->action != ctx.action)
                return Fail(kMsgSaveKeyOtherAction, kRetBadRequest);
            return FromText(first->reply);
        }
        ctx.saveKey = std::move(key);
        return save(ctx);
    };
}

void RememberSave(Db& writer, const RequestContext& ctx, const Reply& reply)
{
    if (ctx.saveKey.empty() || reply.ret != kRetOk)
        return;
    const std::int64_t now = NowSeconds();
    // Now and then, not on every save: the table only needs to stay small.
    if (now % 64 == 0)
        PurgeSaveKeys(writer, now);
    RememberSaveReply(writer, ctx.ledgerId, ctx.saveKey, ctx.action, ReplyText(reply), now);
}

} // namespace qvs
