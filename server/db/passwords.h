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

// Hashes that run at once, on threads of their own at a lower priority than the requests: a quarter of the
// processors, 1 to 4.
unsigned PasswordWorkRunning();

// Encoded Argon2id hash with its own salt and parameters. Throws std::runtime_error when memory runs out.
// Runs on one of the PasswordWorkRunning() hashing threads; a request calls it holding a PasswordTicket
// (server/http/passwordturns.h), so it finds one free. Never call with a database lock held.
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
