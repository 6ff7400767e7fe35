/*
 * Stores login sessions under the digest of a random token, so only the caller ever sees the token
 * itself. Each session lives kSessionIdleSeconds past its last touch. FindSession rejects expired
 * rows, TouchSession extends live ones, and PurgeExpiredSessions deletes the rest.
 */
#include "server/db/sessions.h"

#include "server/db/db.h"
#include "server/db/passwords.h"

namespace qvs {

std::string CreateSession(Db& writer, const UserRecord& user, std::int64_t now, const std::string& addressKey)
{
    std::string token = NewToken();
    writer
        .prepare("INSERT INTO sessions (token_hash, user_id, ledger_id, created_at, last_seen, expires_at, "
                 "address_key) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(TokenDigest(token), user.id, user.ledgerId, now, now, now + kSessionIdleSeconds, addressKey)
        .run();
    return token;
}

bool SignedInFrom(Db& reader, std::int64_t userId, const std::string& addressKey, std::int64_t now)
{
    // An empty key never matches, so a session created without an address never counts as signed
    // in from anywhere.
    if (addressKey.empty())
        return false;
    Stmt st = reader.prepare("SELECT 1 FROM sessions WHERE user_id = ? AND address_key = ? AND expires_at > ? LIMIT 1");
    st.bind(userId, addressKey, now);
    return st.step();
}

std::optional<Session> FindSession(Db& reader, std::string_view token, std::int64_t now)
{
    // Overlong tokens are turned away before hashing or querying.
    if (token.empty() || token.size() > 256)
        return std::nullopt;
    Session s;
    s.digest = TokenDigest(token);
    std::int64_t userId = 0;
    {
        Stmt st = reader.prepare("SELECT user_id, last_seen, expires_at FROM sessions WHERE token_hash = ?");
        st.bind(s.digest);
        // A session expiring exactly at now already counts as expired, the same cut as the purge.
        if (!st.step() || st.i64(2) <= now)
            return std::nullopt;
        userId = st.i64(0);
        s.lastSeen = st.i64(1);
    }
    // The user is read afresh, so account changes apply at once and a deleted user ends the
    // session.
    std::optional<UserRecord> u = FindUserById(reader, userId);
    if (!u)
        return std::nullopt;
    s.user = std::move(*u);
    return s;
}

void TouchSession(Db& writer, const std::string& digest, std::int64_t now)
{
    // The expires_at > now test keeps a session that has already expired from being revived.
    writer.prepare("UPDATE sessions SET last_seen = ?, expires_at = ? WHERE token_hash = ? AND expires_at > ?")
        .bind(now, now + kSessionIdleSeconds, digest, now)
        .run();
}

int PurgeExpiredSessions(Db& writer, std::int64_t now)
{
    return writer.prepare("DELETE FROM sessions WHERE expires_at <= ?").bind(now).run();
}

} // namespace qvs
