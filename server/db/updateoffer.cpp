/*
 * Stores the client update offer as three site settings and makes the Ed25519 key pair that signs
 * packages. MakeUpdateKey draws the pair with libsodium, hands its seed to OpenSSL to encode the
 * private key as PEM, and writes both files through WriteNew, which only creates new files.
 */
#include "server/db/updateoffer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "server/db/db.h"
#include "server/db/settings.h"

namespace qvs {

UpdateOffer ReadUpdateOffer(Db& db)
{
    UpdateOffer o;
    // A stored version that std::stoll cannot read, or one out of range, counts as 0, meaning
    // nothing is on offer.
    try {
        o.version = std::stoll(GetSiteSetting(db, "client_ver", "0"));
    } catch (const std::exception&) {
        o.version = 0;
    }
    o.url = GetSiteSetting(db, "client_url");
    o.message = GetSiteSetting(db, "client_msg");
    return o;
}

void SaveUpdateOffer(Database& db, const UpdateOffer& offer)
{
    Database::Writer w = db.write();
    // The three settings commit together, so a reader sees either the old offer or the new one
    // whole.
    Tx tx(*w);
    SetSiteSetting(*w, "client_ver", std::to_string(offer.version));
    SetSiteSetting(*w, "client_url", offer.url);
    SetSiteSetting(*w, "client_msg", offer.message);
    tx.commit();
}

namespace {

bool WriteNew(const std::string& path, const std::string& text, mode_t mode, std::string& error)
{
    // O_EXCL fails when the path exists and O_NOFOLLOW fails when it is a symbolic link, so no
    // existing file is overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close runs whatever the write and fsync returned. A failed file is unlinked so that no
    // partial key stays behind.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        error = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace

KeyResult MakeUpdateKey(const std::string& dir, std::string& publicHex, std::string& error)
{
    const std::string keyPath = dir + "/" + kUpdateKeyFile;
    const std::string pubPath = dir + "/" + kUpdatePubFile;
    std::error_code ec;
    if (std::filesystem::exists(keyPath, ec) || std::filesystem::exists(pubPath, ec))
        return KeyResult::Exists;
    std::filesystem::create_directories(dir, ec);
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return KeyResult::Failed;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char seed[crypto_sign_SEEDBYTES];
    crypto_sign_keypair(pk, sk);
    // OpenSSL's raw Ed25519 private key is the 32-byte seed, not libsodium's 64-byte secret key,
    // so the seed is extracted.
    crypto_sign_ed25519_sk_to_seed(seed, sk);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed), EVP_PKEY_free);
    sodium_memzero(sk, sizeof sk);
    sodium_memzero(seed, sizeof seed);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the private key";
        return KeyResult::Failed;
    }
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<size_t>(len));
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    publicHex = hex;
    // The private key is written first. If the public file then fails, the private one is removed
    // too, so a later call does not report Exists for half a pair.
    const bool ok = WriteNew(keyPath, pem, 0600, error) && WriteNew(pubPath, publicHex + "\n", 0644, error);
    sodium_memzero(pem.data(), pem.size());
    if (!ok) {
        std::filesystem::remove(keyPath, ec);
        return KeyResult::Failed;
    }
    return KeyResult::Made;
}

} // namespace qvs
