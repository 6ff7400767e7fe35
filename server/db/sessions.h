#pragma once
// Login sessions: a random token handed to the client, kept in the database only as its digest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/db/users.h"

namespace qvs {

class Db;

// A session ends after this long without a request.
inline constexpr std::int64_t kSessionIdleSeconds = 7 * 24 * 3600;
// last_seen is written at most this often, so reads stay off the writer.
inline constexpr std::int64_t kSessionTouchSeconds = 600;

struct Session
{
    std::string digest;
    std::int64_t lastSeen = 0;
    UserRecord user;
};

// Writes a new session for `user`, opened from `addressKey` (LoginThrottle::AddressKey of the client; call
// inside the writer); gives the token.
std::string CreateSession(Db& writer, const UserRecord& user, std::int64_t now, const std::string& addressKey = {});

// True when `userId` holds a live session opened from `addressKey`: it signed in from there before.
bool SignedInFrom(Db& reader, std::int64_t userId, const std::string& addressKey, std::int64_t now);

// The live session of `token` with its user as stored now; nothing when unknown or expired.
std::optional<Session> FindSession(Db& reader, std::string_view token, std::int64_t now);

// Moves last_seen and the expiry forward.
void TouchSession(Db& writer, const std::string& digest, std::int64_t now);

// Drops expired sessions; gives how many.
int PurgeExpiredSessions(Db& writer, std::int64_t now);

} // namespace qvs
