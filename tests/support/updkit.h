#pragma once
// What the self-update tests share: an operator key pair, signature files, ZIP packages made entry by
// entry (links and hostile names included), the probe programs, and a private folder of their own.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace qvt {

struct UpdKeys
{
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes (libsodium)
};
UpdKeys MakeUpdKeys();

// Writes `packageFile` + ".sig" (or `sigFile`) for `version`, signed with `keys`.
void SignPackage(const QString& packageFile, int version, const UpdKeys& keys, const QString& sigFile = QString());

struct ZipEntry
{
    std::string name;
    QByteArray data;
    unsigned mode = 0100644; // type and permission bits as a Unix zip tool stores them
};
// False when libzip refused to write it.
bool WriteZip(const QString& file, const std::vector<ZipEntry>& entries);

QByteArray ReadAll(const QString& file);
bool WriteBytes(const QString& file, const QByteArray& data);
bool CopyExecutable(const QString& from, const QString& to);

// The probe programs: "quorvane N" for --version, the real updater for --apply-update, and without
// arguments a line "started N" appended to $QV_PROBE_LOG.
// (Inline: the test programs know the build folder, QV_BINARY_DIR.)
#ifdef QV_BINARY_DIR
inline QString ProbeApp(int version)
{
    return QString(QV_BINARY_DIR) + "/tests/probe_app_v" + QString::number(version);
}
#endif

// XDG_CACHE_HOME pointed at a temporary folder while it lives, and the self-update's set-up and limits
// reset: the tests' key, their own version 7, short time-outs.
class UpdSandbox
{
public:
    UpdSandbox();
    ~UpdSandbox();
    QString root() const { return m_dir.path(); }
    QString privateFolder() const; // where the self-update keeps its files
    const UpdKeys& keys() const { return m_keys; }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedXdg;
    bool m_hadXdg = false;
    UpdKeys m_keys;
};

} // namespace qvt
