/*
 * Helpers for the self-update tests. MakeUpdKeys makes an Ed25519 pair with libsodium, and
 * SignPackage signs the manifest of a package's version and SHA-256 with it. WriteZip builds
 * archives entry by entry with libzip, and the small file helpers read, write and copy files as
 * executables. UpdSandbox points XDG_CACHE_HOME into its own temporary folder and installs its key
 * as the self-update's public key until it is destroyed.
 */
#include "support/updkit.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>
#include <zip.h>

#include "net/u_upd.h"

namespace qvt {

UpdKeys MakeUpdKeys()
{
    // When libsodium cannot start, both keys stay empty.
    if (sodium_init() < 0)
        return {};
    UpdKeys k;
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(
        reinterpret_cast<unsigned char*>(k.publicKey.data()), reinterpret_cast<unsigned char*>(k.secretKey.data()));
    return k;
}

void SignPackage(const QString& packageFile, int version, const UpdKeys& keys, const QString& sigFile)
{
    // The hash is taken over the file's bytes as lowercase hex; an unreadable file hashes as empty
    // data.
    const std::string sha
        = QCryptographicHash::hash(ReadAll(packageFile), QCryptographicHash::Sha256).toHex().toStdString();
    const std::string manifest = qv::upd::Manifest(version, sha);
    QByteArray sig(crypto_sign_BYTES, '\0');
    // The detached signature covers the manifest text, not the package bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
        reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
        reinterpret_cast<const unsigned char*>(keys.secretKey.constData()));
    // Built by joining strings: ver as a string, sha256 as hex, sig as base64, none of which need
    // JSON escaping.
    const QByteArray json = "{\"ver\":\"" + QByteArray::number(version) + "\",\"sha256\":\""
        + QByteArray::fromStdString(sha) + "\",\"sig\":\"" + sig.toBase64() + "\"}";
    WriteBytes(sigFile.isEmpty() ? packageFile + ".sig" : sigFile, json);
}

bool WriteZip(const QString& file, const std::vector<ZipEntry>& entries)
{
    // Removed first so that no earlier archive at this path is opened; ZIP_TRUNCATE starts it
    // empty as well.
    QFile::remove(file);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const ZipEntry& e : entries) {
        // The buffers live until zip_close writes them. libzip takes no buffer of an empty entry (it frees only
        // what it keeps): such an entry gets none.
        void* copy = nullptr;
        if (!e.data.isEmpty()) {
            copy = malloc(static_cast<size_t>(e.data.size()));
            memcpy(copy, e.data.constData(), static_cast<size_t>(e.data.size()));
        }
        // Passing 1 hands copy to libzip, which frees it with the source; an empty entry gets a
        // null buffer and 0.
        zip_source_t* src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(e.data.size()), copy ? 1 : 0);
        zip_int64_t i = src ? zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) : -1;
        // If src exists, freeing it also frees copy; otherwise copy is still ours. zip_discard
        // drops the archive without writing anything.
        if (i < 0) {
            if (src)
                zip_source_free(src);
            else
                free(copy);
            zip_discard(z);
            return false;
        }
        // Stored, not compressed: the probe programs are large and the tests only unpack them.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        // The Unix mode goes in the upper 16 bits. For example, 0100644 is a regular file with
        // rw-r--r-- and 0120777 marks a symbolic link.
        zip_file_set_external_attributes(
            z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16);
    }
    return zip_close(z) == 0;
}

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    // An open failure and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& file, const QByteArray& data)
{
    QFile f(file);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

bool CopyExecutable(const QString& from, const QString& to)
{
    // QFile::copy will not overwrite, so the old file is removed first; the mode becomes 0755.
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

UpdSandbox::UpdSandbox()
{
    // Both the flag and the value are saved, so the destructor can tell "unset" from "set to
    // empty".
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    m_savedXdg = qgetenv("XDG_CACHE_HOME");
    // m_dir, a member, already exists here; privateFolder() is cache/quorvane/update below this
    // path.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + "/cache"));
    m_keys = MakeUpdKeys();
    // Reset first, so nothing a previous test changed carries over before the sandbox's key, own
    // version 7 and short limits are set.
    qv::upd::ResetSetup();
    qv::upd::Setup& s = qv::upd::CurrentSetup();
    s.useCompiledKey = false;
    s.publicKey = m_keys.publicKey;
    s.ownVersion = 7;
    qv::upd::Limits& l = qv::upd::CurrentLimits();
    l.connectMs = 3000;
    l.stallSeconds = 1;
}

UpdSandbox::~UpdSandbox()
{
    qv::upd::ResetSetup();
    if (m_hadXdg)
        qputenv("XDG_CACHE_HOME", m_savedXdg);
    else
        qunsetenv("XDG_CACHE_HOME");
}

QString UpdSandbox::privateFolder() const
{
    return m_dir.path() + "/cache/quorvane/update";
}

} // namespace qvt
