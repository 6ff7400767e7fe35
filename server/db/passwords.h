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

// A place in the password work: what a request holds while it hashes or checks a password. At most
// PasswordWorkRunning() hashes run at once (each takes 64 MiB and a processor); a request with a place
// waits for one of them. Places are few and taking one never waits: with none left the request is refused
// at once, so a flood of sign-ins holds a bounded number of request workers and never all of them.
class PasswordTicket
{
public:
    PasswordTicket();
    ~PasswordTicket();
    PasswordTicket(const PasswordTicket&) = delete;
    PasswordTicket& operator=(const PasswordTicket&) = delete;
    // False when every place was taken: nothing is held.
    explicit operator bool() const { return m_held; }
    // Places in all: those hashing plus those waiting to.
    static unsigned Capacity();

private:
    bool m_held = false;
};

// Bounds the places to three quarters of the server's request workers, so password work never takes them all
// however few there are. Process-wide; the last server started sets it.
void SharePasswordWork(unsigned requestWorkers);

// Hashes that run at once, on threads of their own at a lower priority than the requests: a quarter of the
// processors, 1 to 4.
unsigned PasswordWorkRunning();

// Encoded Argon2id hash with its own salt and parameters. Throws std::runtime_error when memory runs out.
// Waits for one of the PasswordWorkRunning() hashing threads; a request calls it holding a PasswordTicket,
// which bounds the waiting. Never call with a database lock held.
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
