#pragma once
// Saves made idempotent by the client's "save_key=": the first save of a (ledger, key) records its reply
// in the same transaction, and a repeat (the client resending after a lost reply) is answered with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/db/db.h"

namespace qvs {

// A key is remembered at least this long; the client repeats within seconds or minutes.
inline constexpr std::int64_t kSaveKeyKeepSeconds = 2 * 24 * 3600;
// What a client sends: at least 128 bits as hex or similar, and not unbounded.
inline constexpr size_t kSaveKeyMinBytes = 16;
inline constexpr size_t kSaveKeyMaxBytes = 128;

// What the first save of a (ledger, key) recorded: the action it was and its reply text.
struct SaveKeyUse
{
    std::string action;
    std::string reply;
};

// The first save recorded for (ledger, key), whatever its action; nothing when there is none or it is too old.
std::optional<SaveKeyUse> FindSaveKey(Db& db, std::int64_t ledgerId, std::string_view key, std::int64_t now);

// Inside the save's own transaction, on the writer.
void RememberSaveReply(Db& writer, std::int64_t ledgerId, std::string_view key, std::string_view action,
    std::string_view reply, std::int64_t now);

// Drops keys past their time; cheap, called now and then by saves.
void PurgeSaveKeys(Db& writer, std::int64_t now);

} // namespace qvs
