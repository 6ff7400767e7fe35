// The operator's update options: parsing, the offer as the login reply reads it, and the key pair whose
// private half openssl signs with and whose public half libsodium checks with.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "server/db/db.h"
#include "server/db/updateoffer.h"
#include "server/http/serveroptions.h"
#include "support/testserver.h"

namespace {

namespace fs = std::filesystem;

// Options are parsed from the arguments after the program name. On refusal, the error text must
// contain the case's phrase. On success, the offer's version, URL and optional message must be
// filled in, and --db may follow the offer's values.
TEST(UpdateOptions, ParsedOrRefusedWithAMessage)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* error; // nullptr: accepted
        long long ver;
        const char* url;
        const char* msg;
    } cases[] = {
        { { "--offer-update", "8", "https://h.cn/update/q-8.zip" }, nullptr, 8, "https://h.cn/update/q-8.zip", "" },
        { { "--offer-update", "12", "http://h/q.zip", "修复了打印问题", "--db", "x.db" }, nullptr, 12, "http://h/q.zip",
            "修复了打印问题" },
        { { "--offer-update", "8", "http://h/q.zip", "--db", "x.db" }, nullptr, 8, "http://h/q.zip", "" },
        { { "--offer-update", "0", "http://h/q.zip" }, "whole number above 0", 0, "", "" },
        { { "--offer-update", "v8", "http://h/q.zip" }, "whole number above 0", 0, "", "" },
        { { "--offer-update", "99999999999", "http://h/q.zip" }, "whole number above 0", 0, "", "" },
        { { "--offer-update", "8", "file:///etc/passwd" }, "http:// or https://", 0, "", "" },
        { { "--offer-update", "8", "http://h/a b.zip" }, "http:// or https://", 0, "", "" },
        { { "--offer-update", "8" }, "needs 2 values", 0, "", "" },
        { { "--offer-update", "8", "http://h/q.zip", "--withdraw-update" }, "exclude each other", 0, "", "" },
        { { "--make-update-key" }, "needs a value", 0, "", "" },
    };
    for (const Case& c : cases) {
        qvs::ServerOptions o;
        std::string error;
        const bool ok = qvs::ParseServerOptions(c.args, o, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.args[1] << " " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        // Only accepted cases get here, and each of them is an offer.
        EXPECT_TRUE(o.offerUpdate);
        EXPECT_EQ(o.offerVersion, c.ver);
        EXPECT_EQ(o.offerUrl, c.url);
        EXPECT_EQ(o.offerMessage, c.msg);
    }
    // --withdraw-update alone and --make-update-key with its directory are checked outside the
    // table, because they fill fields the table does not look at.
    qvs::ServerOptions o;
    std::string error;
    ASSERT_TRUE(qvs::ParseServerOptions({ "--withdraw-update" }, o, error));
    EXPECT_TRUE(o.withdrawUpdate);
    ASSERT_TRUE(qvs::ParseServerOptions({ "--make-update-key", "data" }, o, error));
    EXPECT_EQ(o.makeUpdateKeyDir, "data");
}

TEST(UpdateOffer, SavedOfferIsWhatTheLoginReplyGives)
{
    qvt::TestServer server;
    server.createAdmin("zhangsan", "secret123");
    qvt::ApiClient api(server.url());
    // The login reply carries the offer, and ver is the version the client reports as its own.
    auto offerSeen = [&](const std::string& ver) {
        return api.post({ "s=Xkuser.login", "ver=" + ver, "u=zhangsan", "p=secret123", "t=1700000000" }).data();
    };
    // Saved through the database and read back on a read handle whose block ends it before the
    // logins below.
    qvs::SaveUpdateOffer(server.database(), { 8, "http://h/q-8.zip", "新版本" });
    qvs::UpdateOffer back;
    {
        auto r = server.database().read();
        back = qvs::ReadUpdateOffer(*r);
    }
    EXPECT_EQ(back.version, 8);
    EXPECT_EQ(back.url, "http://h/q-8.zip");
    EXPECT_EQ(back.message, "新版本");
    qv::Json d = offerSeen("7");
    EXPECT_EQ(qv::JsonStr(d, "svermsg"), "新版本");
    EXPECT_EQ(qv::JsonStr(d, "upurl"), "http://h/q-8.zip");
    // upinfo is a nested object holding the offered version as a string.
    EXPECT_EQ(qv::JsonStr(d["upinfo"], "ver"), "8");
    // A client already at version 8 is not offered 8, and svermsg is "0".
    EXPECT_EQ(qv::JsonStr(offerSeen("8"), "svermsg"), "0");

    // Saving an empty offer withdraws it: older clients then get svermsg "0" and an empty upurl.
    qvs::SaveUpdateOffer(server.database(), {});
    d = offerSeen("7");
    EXPECT_EQ(qv::JsonStr(d, "svermsg"), "0");
    EXPECT_EQ(qv::JsonStr(d, "upurl"), "");
}

TEST(UpdateKey, PrivateHalfSignsWhatThePublicHalfChecks)
{
    // mkdtemp fills in the XXXXXX and makes the directory. dir below it does not exist yet, so
    // MakeUpdateKey has to create it.
    std::string templ = (fs::temp_directory_path() / "qvtest-key-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const std::string dir = templ + "/data";
    std::string pub, error;
    ASSERT_EQ(qvs::MakeUpdateKey(dir, pub, error), qvs::KeyResult::Made) << error;
    // 64 hex characters, which is the 32-byte public key libsodium takes below.
    ASSERT_EQ(pub.size(), 64u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat((dir + "/update-key.pem").c_str(), &st), 0);
    // The private key file must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Never overwritten: clients in the field trust the first key.
    std::string again;
    // Exists, with the stored public half unchanged, as the file read next shows.
    EXPECT_EQ(qvs::MakeUpdateKey(dir, again, error), qvs::KeyResult::Exists);
    std::ifstream pubFile(dir + "/update-key.pub");
    std::string stored;
    pubFile >> stored;
    EXPECT_EQ(stored, pub);

    // Signed as the package script does (openssl pkeyutl -rawin), checked as the client does.
    FILE* f = std::fopen((dir + "/update-key.pem").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(key, nullptr);
    const std::string manifest = "quorvane-update\n8\n" + std::string(64, 'a') + "\n";
    unsigned char sig[64];
    size_t sigLen = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is given because Ed25519 signs the whole message in one call. EVP_DigestSign
    // therefore replaces update and final, and the signature is exactly 64 bytes.
    ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
    ASSERT_EQ(
        EVP_DigestSign(ctx, sig, &sigLen, reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()), 1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    unsigned char pk[32];
    // Hex turned into 32 raw bytes; 0 means the whole string was valid hex and fitted.
    ASSERT_EQ(sodium_hex2bin(pk, sizeof pk, pub.c_str(), pub.size(), nullptr, nullptr, nullptr), 0);
    // 0 means the signature openssl made checks out under the public half alone.
    EXPECT_EQ(
        crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), pk),
        0);
    fs::remove_all(templ);
}

} // namespace
