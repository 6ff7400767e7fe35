#pragma once
// Key/value settings: per ledger (settings) and for the whole server (site_settings).
#include <cstdint>
#include <string>
#include <string_view>

namespace qvs {

class Db;

std::string GetLedgerSetting(Db& db, std::int64_t ledgerId, std::string_view key, const std::string& def = {});
void SetLedgerSetting(Db& writer, std::int64_t ledgerId, std::string_view key, std::string_view value);

// Server-wide values, e.g. the client version on offer: "client_ver", "client_url", "client_msg".
std::string GetSiteSetting(Db& db, std::string_view key, const std::string& def = {});
void SetSiteSetting(Db& writer, std::string_view key, std::string_view value);

} // namespace qvs
