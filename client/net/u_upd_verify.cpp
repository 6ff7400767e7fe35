// The package is trusted only with the operator's signature: the signature file beside it holds the
// version, the package's SHA-256 and an Ed25519 signature over both.
#include "net/u_upd.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

#include "core/json.h"
#include "core/text.h"
#include "net/u_upd_files.h"

namespace qv::upd {

namespace {

int WholeVersion(const std::string& text)
{
    long long v = 0;
    // Only digits up to 999999999 count; anything else gives 0, which Check refuses as a version.
    return qv::ParseDigits(text, 999999999, v) ? static_cast<int>(v) : 0;
}

// An empty result on any failure can never equal the 64-character digest, so the check fails.
QByteArray Sha256Hex(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QByteArray();
    return h.result().toHex();
}

bool Check(const QString& packageFile, const QString& signatureFile, VerifyMode mode, int offeredVersion, int& version)
{
    const QByteArray key = PublicKey();
    // sodium_init gives 1 when it is already initialised, which is accepted; only a negative value
    // fails.
    if (key.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
        return false;
    std::string text;
    qv::Json sig;
    if (!fs::ReadSmallFile(signatureFile.toStdString(), text, static_cast<long>(CurrentLimits().maxSignatureBytes))
        || !qv::ParseJson(text, sig) || !sig.is_object())
        return false;
    version = WholeVersion(qv::JsonStr(sig, "ver"));
    const std::string sha = qv::JsonStr(sig, "sha256");
    // Any invalid Base64 makes the result false, so `!signature` refuses it.
    const auto signature = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(qv::JsonStr(sig, "sig")), QByteArray::AbortOnBase64DecodingErrors);
    if (version <= 0 || sha.size() != 64 || !signature || signature.decoded.size() != crypto_sign_BYTES)
        return false;
    // toHex gives lower-case digits, so the signed digest is lowered before the comparison.
    if (Sha256Hex(packageFile) != QByteArray::fromStdString(sha).toLower())
        return false;
    // The manifest is rebuilt from the lower-case digest, so the signature must have been made
    // over lower-case hex.
    const std::string manifest = Manifest(version, QByteArray::fromStdString(sha).toLower().toStdString());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
            reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
            reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return false;
    // Never a downgrade, whatever the offer says.
    if (mode == VerifyMode::Update)
        return version == offeredVersion && version > OwnVersion();
    // Outside Update mode the same version is accepted too, but still never an older one.
    return version >= OwnVersion();
}

} // namespace

std::string Manifest(int version, const std::string& sha256Hex)
{
    // Example: version 12 gives "quorvane-update\n12\n" followed by the digest and a final
    // newline.
    return "quorvane-update\n" + std::to_string(version) + "\n" + sha256Hex + "\n";
}

bool VerifyPackage(const QString& packageFile, const QString& signatureFile, VerifyMode mode, int offeredVersion,
    int& version, QString& errorMsg)
{
    errorMsg.clear();
    version = 0;
    if (Check(packageFile, signatureFile, mode, offeredVersion, version))
        return true;
    // A package that failed is removed with its signature, so no later step can take it up.
    QFile::remove(packageFile);
    QFile::remove(signatureFile);
    errorMsg = QString::fromUtf8(kMsgVerifyFailed);
    return false;
}

} // namespace qv::upd
