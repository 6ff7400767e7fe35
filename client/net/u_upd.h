#pragma once
// The self-update. In the running program: download the package and its signature file, verify them,
// prepare the new program (unpack, choose, run it once with --version) and launch the updater. In the
// updater (the program started with "--apply-update TARGET NEW PID VERSION", before any QApplication
// exists): wait for the old program to end, replace it, record the result and start it again.
//
// Everything lives in a private folder (u_upd_files.h); nothing here shows a widget, every failure is the
// text to show.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace qv::upd {

inline constexpr const char* kMsgEmpty = "升级包内容为空，请稍后重试";
inline constexpr const char* kMsgDownloadFailed = "下载失败：";
inline constexpr const char* kMsgNoPackage = "升级包不存在";
inline constexpr const char* kMsgBadFormat = "升级包格式不正确，请联系客服";
inline constexpr const char* kMsgOtherSystem = "升级包与本机系统不匹配";
inline constexpr const char* kMsgUnzipFailed = "升级包解压失败：";
inline constexpr const char* kMsgNoProgram = "升级包中没有找到程序文件";
inline constexpr const char* kMsgVerifyFailed = "升级包校验失败，请联系客服";
inline constexpr const char* kMsgProgramBroken = "升级包中的程序无法运行，请联系客服";
inline constexpr const char* kMsgCannotCopy = "无法创建升级执行程序，请关闭杀毒软件后重试";
inline constexpr const char* kMsgCannotStart = "无法启动升级执行程序";
inline constexpr const char* kMsgNotWritable = "程序所在目录不可写，无法自动升级";
inline constexpr const char* kMsgFolderRefused = "升级临时目录不可用：";
inline constexpr const char* kMsgNoKey = "此版本未带升级签名密钥，不能自动升级";

// Bounds of one run; tests make them small.
struct Limits
{
    int connectMs = 20000;
    int stallSeconds = 120; // no byte for this long ends the download
    std::int64_t maxPackageBytes = 256LL << 20;
    std::int64_t maxSignatureBytes = 64 << 10;
    std::int64_t maxUnpackBytes = 512LL << 20;
    int maxEntries = 1000;
    int readyMs = 5000; // the updater must say it runs within this
    int versionCheckMs = 15000; // the new program's --version run
};
Limits& CurrentLimits();

// Who takes part. Empty or zero members stand for the running program, its process, its version and the
// key compiled in; tests point them at probe programs.
struct Setup
{
    QString targetExe; // the program to replace
    QString updaterExe; // the program started in updater mode (copied to the private folder first)
    std::int64_t waitPid = 0; // the process the updater waits for
    int ownVersion = 0;
    QByteArray publicKey; // 32 bytes; "none" (or any other length) refuses every package
    bool useCompiledKey = true;
    std::function<void()> terminate; // ends the program after a launch; default qv::RequestTerminate
    std::function<void(std::int64_t pid)> launched; // told the updater's process id (tests reap it)
};
Setup& CurrentSetup();
void ResetSetup();

QString TargetExe();
int OwnVersion();
QByteArray PublicKey(); // empty when this build has none
// A package can pass the check only with a key of the right length: without one the program never offers
// or starts an update.
bool CanVerifyUpdates();

// Progress of a download: Percent 0..100 or -1 without a known size, Text "N KB".
using ProgressEvent = std::function<void(int percent, const QString& text)>;
struct Progress
{
    int percent = -1;
    QString text;
};
Progress MakeProgress(std::int64_t contentLength, std::int64_t currentPos);

// The files of one run inside the private folder.
struct RunFiles
{
    QString folder;
    QString package; // "up.pkg"
    QString signature; // "up.pkg.sig"
    QString unpackDir; // "new"
};
bool PrepareRunFiles(RunFiles& files, QString& errorMsg);

// Fetches `url` into `fileName` (created anew, no larger than `maxBytes`), on a worker thread while a local
// event loop keeps the interface alive; progress arrives on the calling thread.
bool DownloadPackage(const QString& url, const QString& fileName, const ProgressEvent& onProgress, QString& errorMsg,
    std::int64_t maxBytes = 0);

enum class VerifyMode { Update, Repair };
// The text the operator signs.
std::string Manifest(int version, const std::string& sha256Hex);
// Checks the signature file against the package and the key, and the version against the offer and this
// program (never a downgrade). A package that fails is deleted. `version` is the package's version.
bool VerifyPackage(const QString& packageFile, const QString& signatureFile, VerifyMode mode, int offeredVersion,
    int& version, QString& errorMsg);

// Finds the new program: the package itself (an executable of this machine) or, for a ZIP, the program
// unpacked into `unpackDir` (emptied first).
bool PreparePackage(const QString& packageFile, const QString& unpackDir, QString& exeFile, QString& errorMsg);

// Runs the new program once with --version: it must end with 0 and print `version`.
bool CheckNewProgram(const QString& exeFile, int version, QString& errorMsg);

// The program's folder takes new files (the replacement is a rename in it); else kMsgNotWritable.
bool CheckTargetWritable(QString& errorMsg);

// Starts the updater and waits until it says it runs.
bool LaunchUpdater(const QString& newExe, int version, QString& errorMsg);

// The updater run; gives the exit code (always 0).
int ApplyPendingUpdate(int argc, char** argv);

// The result the updater left for `targetExe`, read and deleted.
struct UpdateResult
{
    bool present = false;
    bool ok = false;
    int version = 0;
    QString reason;
};
UpdateResult TakeUpdateResult(const QString& targetExe);

} // namespace qv::upd
