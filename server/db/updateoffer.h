#pragma once
// The client update on offer (site settings "client_ver", "client_url", "client_msg"), set and withdrawn by
// the operator's options, read by the login reply; and the operator's Ed25519 key pair that signs packages.
#include <cstdint>
#include <string>

namespace qvs {

class Db;
class Database;

struct UpdateOffer
{
    std::int64_t version = 0; // 0: nothing on offer
    std::string url;
    std::string message;
};

UpdateOffer ReadUpdateOffer(Db& db);
// An empty offer withdraws it.
void SaveUpdateOffer(Database& db, const UpdateOffer& offer);

// Key files in `dir`: the private key as PKCS#8 PEM (0600, what openssl pkeyutl signs with) and the public
// key as 64 hex digits, what a client build compiles in.
inline constexpr const char* kUpdateKeyFile = "update-key.pem";
inline constexpr const char* kUpdatePubFile = "update-key.pub";
enum class KeyResult { Made, Exists, Failed };
KeyResult MakeUpdateKey(const std::string& dir, std::string& publicHex, std::string& error);

} // namespace qvs
