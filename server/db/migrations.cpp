#include "server/db/migrations.h"

#include "server/db/db.h"

namespace qvs {

// Add a step at the end with the next number; never edit a step that has shipped.
const std::vector<Migration>& AllMigrations()
{
    static const std::vector<Migration> steps = {
        {1, "accounts: ledgers, users, sessions, settings",
         R"SQL(
CREATE TABLE ledgers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT '2',
    permissions TEXT NOT NULL DEFAULT '[]',
    nickname TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX users_ledger ON users(ledger_id);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
    created_at INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_user ON sessions(user_id);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE TABLE settings (
    ledger_id INTEGER NOT NULL REFERENCES ledgers(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (ledger_id, key)
) WITHOUT ROWID;
CREATE TABLE site_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
)SQL"},
    };
    return steps;
}

int SchemaVersion(Db& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
            "applied_at INTEGER NOT NULL)");
    Stmt st = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return st.step() ? static_cast<int>(st.i64(0)) : 0;
}

int ApplyMigrations(Db& db) { return ApplyMigrations(db, AllMigrations()); }

int ApplyMigrations(Db& db, const std::vector<Migration>& steps)
{
    int current = SchemaVersion(db);
    int newest = steps.empty() ? 0 : steps.back().version;
    if (current > newest)
        throw DbError(0, "the database has schema version " + std::to_string(current) +
                             ", newer than this server knows (" + std::to_string(newest) + ")");
    for (const Migration& m : steps) {
        if (m.version <= current)
            continue;
        Tx tx(db);
        if (m.sql && *m.sql)
            db.exec(m.sql);
        if (m.code)
            m.code(db);
        db.prepare("INSERT INTO schema_version (version, name, applied_at) VALUES (?, ?, ?)")
            .bind(m.version, m.name, NowSeconds())
            .run();
        tx.commit();
        current = m.version;
    }
    return current;
}

} // namespace qvs
