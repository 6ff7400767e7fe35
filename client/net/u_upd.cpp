/*
 * Keeps the process-wide Limits and Setup as function-local statics that tests can replace and
 * ResetSetup restores. It works out the effective target, version and key from them, using the
 * running program when a member is empty. It also turns download counts, private-folder paths and
 * the updater's result line into values the update steps use.
 */
#include "net/u_upd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/appstart.h"
#include "net/u_upd_files.h"
#include "net/u_upd_key.h"

namespace qv::upd {

Limits& CurrentLimits()
{
    static Limits limits;
    return limits;
}

Setup& CurrentSetup()
{
    static Setup setup;
    return setup;
}

void ResetSetup()
{
    CurrentSetup() = Setup();
    CurrentLimits() = Limits();
}

QString TargetExe()
{
    const Setup& s = CurrentSetup();
    // An empty targetExe means the running program; canonicalFilePath is empty when the file does
    // not exist, and then the path is returned as given.
    QString path = s.targetExe.isEmpty() ? QCoreApplication::applicationFilePath() : s.targetExe;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

int OwnVersion()
{
    const int v = CurrentSetup().ownVersion;
    return v > 0 ? v : qv::kClientVersion;
}

QByteArray PublicKey()
{
    const Setup& s = CurrentSetup();
    if (!s.useCompiledKey)
        return s.publicKey;
    return QByteArray::fromHex(QByteArray(kCompiledPublicKeyHex));
}

bool CanVerifyUpdates()
{
    return PublicKey().size() == 32;
}

Progress MakeProgress(std::int64_t contentLength, std::int64_t currentPos)
{
    Progress p;
    // Example: 1536000 of 3072000 bytes gives 50 and "1500 KB"; a zero or unknown length gives -1.
    p.percent = contentLength > 0 ? static_cast<int>(static_cast<double>(currentPos) * 100.0 / contentLength) : -1;
    p.text = QString::number(currentPos / 1024) + " KB";
    return p;
}

bool PrepareRunFiles(RunFiles& files, QString& errorMsg)
{
    std::string dir, error;
    if (!fs::PrivateFolder(dir, error)) {
        errorMsg = QString::fromUtf8(kMsgFolderRefused) + QString::fromStdString(error);
        return false;
    }
    files.folder = QString::fromStdString(dir);
    files.package = files.folder + "/up.pkg";
    files.signature = files.folder + "/up.pkg.sig";
    files.unpackDir = files.folder + "/new";
    return true;
}

UpdateResult TakeUpdateResult(const QString& targetExe)
{
    UpdateResult r;
    std::string line;
    if (!fs::TakeResult(targetExe.toStdString(), line))
        return r;
    r.present = true;
    const QString text = QString::fromStdString(line);
    // "ok 42" gives ok with version 42, "failed disk full" gives the reason "disk full", and any
    // other text becomes the reason whole; no readable result leaves present false.
    if (text.startsWith("ok")) {
        r.ok = true;
        r.version = text.mid(2).trimmed().toInt();
    } else {
        r.reason = text.startsWith("failed") ? text.mid(6).trimmed() : text;
    }
    return r;
}

} // namespace qv::upd
