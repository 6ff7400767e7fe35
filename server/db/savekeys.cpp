/*
 * Looks up, records and purges the replies that make a keyed save idempotent. FindSaveKey reads a
 * reply younger than kSaveKeyKeepSeconds, RememberSaveReply stores one on the writer, and
 * PurgeSaveKeys deletes the expired ones.
 */
#include "server/db/savekeys.h"

namespace qvs {

std::optional<SaveKeyUse> FindSaveKey(Db& db, std::int64_t ledgerId, std::string_view key, std::int64_t now)
{
    Stmt st = db.prepare("SELECT action, reply FROM save_keys WHERE ledger_id = ? AND save_key = ? "
                         "AND created_at > ?");
    // A row created exactly kSaveKeyKeepSeconds ago is already too old, the same cut as
    // PurgeSaveKeys' <=.
    st.bind(ledgerId, key, now - kSaveKeyKeepSeconds);
    if (!st.step())
        return std::nullopt;
    return SaveKeyUse { st.text(0), st.text(1) };
}

void RememberSaveReply(Db& writer, std::int64_t ledgerId, std::string_view key, std::string_view action,
    std::string_view reply, std::int64_t now)
{
    // OR REPLACE overwrites a stale row for the same key rather than failing.
    writer
        .prepare("INSERT OR REPLACE INTO save_keys (ledger_id, save_key, action, reply, created_at) "
                 "VALUES (?, ?, ?, ?, ?)")
        .bind(ledgerId, key, action, reply, now)
        .run();
}

void PurgeSaveKeys(Db& writer, std::int64_t now)
{
    writer.prepare("DELETE FROM save_keys WHERE created_at <= ?").bind(now - kSaveKeyKeepSeconds).run();
}

} // namespace qvs
