/*
 * Reads and writes string settings in two key/value tables: settings, keyed by ledger and key, and
 * site_settings, keyed by key alone. Reads fall back to the caller's default when no row exists.
 */
#include "server/db/settings.h"

#include "server/db/db.h"

namespace qvs {

std::string GetLedgerSetting(Db& db, std::int64_t ledgerId, std::string_view key, const std::string& def)
{
    Stmt st = db.prepare("SELECT value FROM settings WHERE ledger_id = ? AND key = ?");
    st.bind(ledgerId, key);
    // A stored empty value is returned as is; only a missing row yields def.
    return st.step() ? st.text(0) : def;
}

void SetLedgerSetting(Db& writer, std::int64_t ledgerId, std::string_view key, std::string_view value)
{
    // A repeat set of the same (ledger_id, key) overwrites the value instead of failing on the
    // unique key.
    writer
        .prepare("INSERT INTO settings (ledger_id, key, value) VALUES (?, ?, ?) "
                 "ON CONFLICT (ledger_id, key) DO UPDATE SET value = excluded.value")
        .bind(ledgerId, key, value)
        .run();
}

std::string GetSiteSetting(Db& db, std::string_view key, const std::string& def)
{
    Stmt st = db.prepare("SELECT value FROM site_settings WHERE key = ?");
    st.bind(key);
    return st.step() ? st.text(0) : def;
}

void SetSiteSetting(Db& writer, std::string_view key, std::string_view value)
{
    // Same upsert as for ledgers, keyed by key alone.
    writer
        .prepare("INSERT INTO site_settings (key, value) VALUES (?, ?) "
                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
        .bind(key, value)
        .run();
}

} // namespace qvs
