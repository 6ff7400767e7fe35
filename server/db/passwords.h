#pragma once
// Password hashes (Argon2id through libsodium's crypto_pwhash_str) and session tokens.
#include <string>
#include <string_view>

namespace qvs {

// Interactive: OPSLIMIT_INTERACTIVE / MEMLIMIT_INTERACTIVE (64 MiB), what the server stores. Minimal: the
// library's minimum, for test fixtures that create many accounts.
enum class PasswordCost { Interactive, Minimal };

// Calls sodium_init once; safe from any thread.
void InitCrypto();

// Encoded Argon2id hash with its own salt and parameters. Throws std::runtime_error when memory runs out.
// At most a few hashes run at once (each takes 64 MiB), so a burst of logins queues instead of
// exhausting memory. Never call with a database lock held.
std::string HashPassword(std::string_view password, PasswordCost cost = PasswordCost::Interactive);
bool VerifyPassword(const std::string& hash, std::string_view password);

// Verifies against a fixed hash of the interactive cost, so an unknown user name takes as long as a wrong
// password.
void VerifyDummyPassword(std::string_view password);

// 64 hex digits of 32 random bytes.
std::string NewToken();
// What the database keeps of a token: a leaked file gives no usable session.
std::string TokenDigest(std::string_view token);

std::string PasswordCostText(PasswordCost cost);

} // namespace qvs
