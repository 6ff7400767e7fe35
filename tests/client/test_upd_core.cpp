// The self-update's steps in the running program: progress, private folder, download, verification,
// package preparation, the new program's trial run and the updater's launch refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "client/test_xhttp_server.h"
#include "net/u_upd.h"
#include "support/updkit.h"

namespace {

using namespace qv::upd;

QString U(const char* s)
{
    // Turns a UTF-8 literal, such as a message constant, into a QString for comparison.
    return QString::fromUtf8(s);
}

TEST(UpdProgress, PercentAndKilobytes)
{
    // A total of 0 or below gives percent -1, meaning unknown. Percent truncates: 999 of 1000 is
    // 99. The text is whole kilobytes by integer division: 5000 / 1024 = 4, and 10 MiB = 10240 KB.
    const struct
    {
        std::int64_t total, pos;
        int percent;
        const char* text;
    } cases[] = {
        { 0, 0, -1, "0 KB" },
        { 0, 5000, -1, "4 KB" },
        { -1, 2048, -1, "2 KB" },
        { 1000, 999, 99, "0 KB" },
        { 3 * 1024, 1024, 33, "1 KB" },
        { 10 << 20, 10 << 20, 100, "10240 KB" },
    };
    for (const auto& c : cases) {
        const Progress p = MakeProgress(c.total, c.pos);
        EXPECT_EQ(p.percent, c.percent) << c.total << " " << c.pos;
        EXPECT_EQ(p.text, QString::fromUtf8(c.text));
    }
}

TEST(UpdFolder, PrivateAndRefusedWhenOthersCanReachIt)
{
    qvt::UpdSandbox box;
    RunFiles files;
    QString error;
    // Within the sandbox, the run files resolve to its private folder, with the package named
    // up.pkg inside.
    ASSERT_TRUE(PrepareRunFiles(files, error)) << error.toStdString();
    EXPECT_EQ(files.folder, box.privateFolder());
    EXPECT_EQ(files.package, box.privateFolder() + "/up.pkg");
    struct stat st
    {
    };
    // lstat is used so that a link in the folder's place would be seen as a link and not followed.
    ASSERT_EQ(::lstat(QFile::encodeName(files.folder).constData(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened to the group: refused, not repaired behind the user's back.
    ::chmod(QFile::encodeName(files.folder).constData(), 0770);
    EXPECT_FALSE(PrepareRunFiles(files, error));
    // The refusal message comes first, and the error may carry more after it.
    EXPECT_TRUE(error.startsWith(U(kMsgFolderRefused))) << error.toStdString();

    // A link planted in its place: refused.
    QDir(files.folder).removeRecursively();
    QDir().mkpath(box.root() + "/elsewhere");
    // The folder is replaced by a link to another folder, which must be refused even though the
    // target exists.
    ASSERT_TRUE(QFile::link(box.root() + "/elsewhere", files.folder));
    EXPECT_FALSE(PrepareRunFiles(files, error));
}

// ---- download ----

class UpdDownload : public ::testing::Test
{
protected:
    qvt::UpdSandbox box;
    qvt::ScriptedServer server;
    QString file() const { return box.root() + "/dl.pkg"; }

    struct Run
    {
        bool ok = false;
        QString error;
        std::vector<std::pair<int, QString>> progress;
    };
    // Collects every progress callback in order. maxBytes 0 lets the 300 KB bodies through in the
    // first cases, so 0 imposes no cap here.
    Run Get(const std::string& path, std::int64_t maxBytes = 0)
    {
        Run r;
        r.ok = DownloadPackage(
            QString::fromStdString(server.url(path)), file(),
            [&](int percent, const QString& text) { r.progress.emplace_back(percent, text); }, r.error, maxBytes);
        return r;
    }
};

TEST_F(UpdDownload, RepliesAndWhatBecomesOfThem)
{
    const std::string body(300 * 1024, 'x');
    server.setHandler([&](const qvt::RawRequest& req) -> std::string {
        const std::string& line = req.requestLine;
        // The spaces around the path match only the exact path in the request line.
        if (line.find(" /sized ") != std::string::npos)
            return qvt::HttpResponse(200, body, "application/octet-stream");
        if (line.find(" /unsized ") != std::string::npos)
            return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        if (line.find(" /missing ") != std::string::npos)
            return qvt::HttpResponse(404, "<html>not here</html>", "text/html");
        if (line.find(" /empty ") != std::string::npos)
            return qvt::HttpResponse(200, "", "application/octet-stream");
        if (line.find(" /moved ") != std::string::npos)
            return qvt::HttpResponse(302, "", "text/plain", "Location: /sized\r\n");
        // A redirect to a local file, which must not be followed.
        if (line.find(" /tofile ") != std::string::npos)
            return qvt::HttpResponse(302, "", "text/plain", "Location: file:///etc/passwd\r\n");
        return qvt::HttpResponse(500, "?");
    });

    Run r = Get("/sized");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(qvt::ReadAll(file()).size(), static_cast<int>(body.size()));
    ASSERT_FALSE(r.progress.empty());
    // With a declared length, the last report is 100% at 300 KB, and no report is below 0.
    EXPECT_EQ(r.progress.back(), std::make_pair(100, QString("300 KB")));
    for (const auto& p : r.progress)
        EXPECT_GE(p.first, 0);

    r = Get("/unsized");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(r.progress.back(), std::make_pair(-1, QString("300 KB")));
    // Without a length, every report is -1, while the kilobytes still advance.
    for (const auto& p : r.progress)
        EXPECT_EQ(p.first, -1);

    r = Get("/missing");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, U("下载失败：HTTP 404"));
    // The target file was created before the status was known and is left empty, not removed.
    EXPECT_TRUE(QFileInfo::exists(file())); // the empty file stays
    EXPECT_EQ(QFileInfo(file()).size(), 0);

    r = Get("/empty");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, U(kMsgEmpty));

    r = Get("/moved");
    // The redirect to /sized is followed and yields the full body.
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(qvt::ReadAll(file()).size(), static_cast<int>(body.size()));

    r = Get("/tofile");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(U(kMsgDownloadFailed))) << r.error.toStdString();
    // Nothing from the local file reached the target.
    EXPECT_FALSE(qvt::ReadAll(file()).contains("root:"));

    // Over the cap, with and without a declared length.
    r = Get("/sized", 100 * 1024);
    EXPECT_FALSE(r.ok);
    // A declared length over the cap is refused, with the cap in the message.
    EXPECT_EQ(r.error, U("下载失败：升级包超过 100 KB"));
    r = Get("/unsized", 100 * 1024);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, U("下载失败：升级包超过 100 KB"));
    // Without a declared length, the download stops once it passes the cap, so at most the cap is
    // left on disk.
    EXPECT_LE(QFileInfo(file()).size(), 100 * 1024);
}

TEST_F(UpdDownload, StalledServerAndRefusedConnection)
{
    // Per the scripted server's behaviour here, the request is accepted but never answered, so the
    // download must fail rather than wait forever.
    server.Close(); // the request arrives and is never answered
    Run r = Get("/stall");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(U(kMsgDownloadFailed))) << r.error.toStdString();
    server.Open();

    QString error;
    // A null progress callback is accepted.
    EXPECT_FALSE(DownloadPackage(QString("http://127.0.0.1:%1/x").arg(qvt::RefusingPort()), file(), nullptr, error));
    EXPECT_TRUE(error.startsWith(U(kMsgDownloadFailed))) << error.toStdString();

    // The target is a link somebody planted: not followed.
    const QString victim = box.root() + "/victim";
    qvt::WriteBytes(victim, "keep");
    QFile::remove(file());
    // The download target is a link to another file, which must be written neither through nor
    // over.
    ASSERT_TRUE(QFile::link(victim, file()));
    server.setHandler([](const qvt::RawRequest&) { return qvt::HttpResponse(200, "payload"); });
    EXPECT_FALSE(DownloadPackage(QString::fromStdString(server.url("/p")), file(), nullptr, error));
    EXPECT_EQ(qvt::ReadAll(victim), QByteArray("keep"));
}

// ---- verification ----

class UpdVerify : public ::testing::Test
{
protected:
    qvt::UpdSandbox box;
    QString pkg() const { return box.root() + "/up.pkg"; }
    QString sig() const { return box.root() + "/up.pkg.sig"; }
    void Make(int version, const qvt::UpdKeys& keys)
    {
        // The bytes start with the zip signature and end with the version, so each version gives
        // distinct content. SignPackage records the version in the signature file.
        qvt::WriteBytes(pkg(), QByteArray("PK\x03\x04 package bytes ") + QByteArray::number(version));
        qvt::SignPackage(pkg(), version, keys, sig());
    }
};

TEST_F(UpdVerify, SignatureHashAndVersion)
{
    const qvt::UpdKeys other = qvt::MakeUpdKeys();
    // Each change is applied after a fresh, correctly signed package is made, so exactly one thing
    // differs from a good package.
    enum Change { None, FlipByte, OtherKey, NoKey, BrokenSig, NoSig };
    const struct
    {
        const char* what;
        int packageVer;
        VerifyMode mode;
        int offered;
        Change change;
        bool ok;
    } cases[] = {
        { "good update", 8, VerifyMode::Update, 8, None, true },
        { "one byte changed", 8, VerifyMode::Update, 8, FlipByte, false },
        { "signed with another key", 8, VerifyMode::Update, 8, OtherKey, false },
        { "a build without a key", 8, VerifyMode::Update, 8, NoKey, false },
        { "signature file not JSON", 8, VerifyMode::Update, 8, BrokenSig, false },
        { "no signature file", 8, VerifyMode::Update, 8, NoSig, false },
        { "version other than offered", 9, VerifyMode::Update, 8, None, false },
        { "offer of an older version", 6, VerifyMode::Update, 6, None, false },
        { "offer of this version", 7, VerifyMode::Update, 7, None, false },
        { "repair with this version", 7, VerifyMode::Repair, 8, None, true },
        { "repair with a newer one", 9, VerifyMode::Repair, 8, None, true },
        { "repair to an older one", 6, VerifyMode::Repair, 6, None, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored on every iteration, because the NoKey case clears it.
        CurrentSetup().publicKey = box.keys().publicKey;
        Make(c.packageVer, c.change == OtherKey ? other : box.keys());
        if (c.change == FlipByte) {
            QByteArray b = qvt::ReadAll(pkg());
            // Byte 5 lies inside the signed content, so flipping one bit must break the hash.
            b[5] = static_cast<char>(b[5] ^ 1);
            qvt::WriteBytes(pkg(), b);
        }
        if (c.change == NoKey)
            CurrentSetup().publicKey.clear();
        if (c.change == BrokenSig)
            qvt::WriteBytes(sig(), "<html>");
        if (c.change == NoSig)
            QFile::remove(sig());
        int version = 0;
        QString error;
        EXPECT_EQ(VerifyPackage(pkg(), sig(), c.mode, c.offered, version, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(version, c.packageVer);
            EXPECT_TRUE(QFileInfo::exists(pkg()));
        } else {
            // Every kind of failure gives the same message.
            EXPECT_EQ(error, U("升级包校验失败，请联系客服"));
            // A refused package is deleted; Make rewrites it before the next case.
            EXPECT_FALSE(QFileInfo::exists(pkg())); // a refused package is deleted
        }
    }
}

// ---- preparation ----

class UpdPrepare : public ::testing::Test
{
protected:
    qvt::UpdSandbox box;
    QString pkg() const { return box.root() + "/up.pkg"; }
    QString dir() const { return box.root() + "/new"; }
    QByteArray program() const { return qvt::ReadAll(qvt::ProbeApp(8)); }
    void SetUp() override
    {
        ASSERT_FALSE(program().isEmpty()) << "build the probe_app_v8 target";
        // The target's name is capitalised, while the archive's program is lower-case, which the
        // zip case "name in another case" relies on.
        CurrentSetup().targetExe = box.root() + "/install/Quorvane";
    }
    struct Outcome
    {
        bool ok;
        QString exe;
        QString error;
    };
    Outcome Prepare()
    {
        Outcome o;
        o.ok = PreparePackage(pkg(), dir(), o.exe, o.error);
        return o;
    }
};

// An ELF header of this machine with another machine number, or another type.
QByteArray PatchedElf(const QByteArray& elf, int offset, quint16 value)
{
    QByteArray b = elf;
    b[offset] = static_cast<char>(value & 0xff);
    b[offset + 1] = static_cast<char>(value >> 8);
    return b;
}

// A shared library of this machine: the one libzip lives in.
QString SharedLibrary()
{
    Dl_info info {};
    // dladdr on a libzip function gives the path of the file it was loaded from, or an empty
    // string if that fails.
    return dladdr(reinterpret_cast<void*>(&zip_open), &info) && info.dli_fname ? QString(info.dli_fname) : QString();
}

TEST_F(UpdPrepare, BareProgramsAndOtherFiles)
{
    const QByteArray prog = program();
    ASSERT_FALSE(qvt::ReadAll(SharedLibrary()).isEmpty());
    qvt::WriteBytes(pkg(), prog);
    Outcome o = Prepare();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // A bare program is used where it lies, so the executable is the package itself and nothing is
    // unpacked.
    EXPECT_EQ(o.exe, pkg());
    EXPECT_FALSE(QFileInfo::exists(dir())); // nothing unpacked

    const struct
    {
        const char* what;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        { "web page", "<!DOCTYPE html><html>", kMsgBadFormat },
        { "one byte", "P", kMsgBadFormat },
        { "another machine", PatchedElf(prog, 18, 0x28 /* EM_ARM */), kMsgOtherSystem },
        { "shared library", qvt::ReadAll(SharedLibrary()), kMsgBadFormat },
        { "core file", PatchedElf(prog, 16, 4 /* ET_CORE */), kMsgBadFormat },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvt::WriteBytes(pkg(), c.bytes);
        o = Prepare();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, U(c.error));
    }

    QFile::remove(pkg());
    o = Prepare();
    EXPECT_EQ(o.error, U(kMsgNoPackage));
    // A folder at the package's path counts as no package at all.
    QDir().mkpath(pkg());
    o = Prepare();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, U(kMsgNoPackage));
}

TEST_F(UpdPrepare, ZipPackages)
{
    const QByteArray prog = program();
    const QByteArray installer = qvt::ReadAll(qvt::ProbeApp(7));
    using E = qvt::ZipEntry;
    const struct
    {
        const char* what;
        std::vector<E> entries;
        // Entry modes are given in octal with their file-type bits: 0100 for a regular file, 040
        // for a folder, 0120 for a link.
        const char* chosen; // relative to the unpack folder; nullptr: refused
        QString error;
    } cases[] = {
        { "program in a sub-folder, name in another case",
            { E { "a-setup", installer, 0100755 }, E { "bin/", {}, 040755 }, E { "bin/quorvane", prog, 0106777 } },
            "bin/quorvane", {} },
        { "only another program", { E { "readme.txt", "hi" }, E { "setup", installer, 0100644 } }, "setup", {} },
        { "no program", { E { "readme.txt", "hi" } }, nullptr, U(kMsgNoProgram) },
        { "program of another machine only", { E { "quorvane", PatchedElf(prog, 18, 0x28), 0100755 } }, nullptr,
            U(kMsgOtherSystem) },
        { "parent folder", { E { "../x", prog, 0100755 } }, nullptr, U(kMsgUnzipFailed) },
        { "parent inside", { E { "a/../../x", prog, 0100755 } }, nullptr, U(kMsgUnzipFailed) },
        { "absolute name", { E { "/tmp/quorvane-abs", prog, 0100755 } }, nullptr, U(kMsgUnzipFailed) },
        { "backslash", { E { "..\\x", prog, 0100755 } }, nullptr, U(kMsgUnzipFailed) },
        { "symbolic link", { E { "quorvane", "/bin/sh", 0120777 } }, nullptr, U(kMsgUnzipFailed) },
        { "link then a file through it", { E { "d", "/tmp", 0120777 }, E { "d/quorvane", prog, 0100755 } }, nullptr,
            U(kMsgUnzipFailed) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qvt::WriteZip(pkg(), c.entries));
        const Outcome o = Prepare();
        EXPECT_EQ(o.ok, c.chosen != nullptr) << o.error.toStdString();
        if (c.chosen) {
            EXPECT_EQ(o.exe, dir() + "/" + c.chosen);
            struct stat st
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(o.exe).constData(), &st), 0);
            // Whatever the archive's mode, the chosen program ends up 0755.
            EXPECT_EQ(st.st_mode & 07777, 0755u) << "no set-id or world-writable bits from the archive";
        } else {
            EXPECT_TRUE(o.error.startsWith(c.error)) << o.error.toStdString();
        }
    }
    // The absolute-name entry wrote nothing outside the unpack folder.
    EXPECT_FALSE(QFileInfo::exists("/tmp/quorvane-abs"));

    // A NUL inside a stored name (zip tools cannot write one: patched in afterwards) never cuts the name
    // short: libzip hands it on as a blank, so "quorvane<NUL>.txt" cannot pass for "quorvane".
    ASSERT_TRUE(qvt::WriteZip(pkg(), { E { "quorvaneX.txt", "text" }, E { "setup", prog, 0100755 } }));
    QByteArray bytes = qvt::ReadAll(pkg());
    // The replacement has the same length (13 bytes), so the archive's stored sizes and offsets
    // stay valid.
    bytes.replace("quorvaneX.txt", QByteArray("quorvane\0.txt", 13));
    qvt::WriteBytes(pkg(), bytes);
    const Outcome o = Prepare();
    EXPECT_EQ(o.exe, dir() + "/setup") << o.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir() + "/quorvane"));
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/x"));
}

TEST_F(UpdPrepare, StaleFilesAndBounds)
{
    const QByteArray prog = program();
    // A program left by an earlier run is never chosen: the folder is emptied first.
    QDir().mkpath(dir());
    // A program from an earlier run is placed where the unpacked program would go.
    qvt::CopyExecutable(qvt::ProbeApp(8), dir() + "/quorvane");
    ASSERT_TRUE(qvt::WriteZip(pkg(), { qvt::ZipEntry { "readme.txt", "hi" } }));
    Outcome o = Prepare();
    EXPECT_EQ(o.error, U(kMsgNoProgram));
    // The stale program is gone, so the folder was emptied before unpacking.
    EXPECT_FALSE(QFileInfo::exists(dir() + "/quorvane"));

    // These limits are changed for the rest of this test: four entries exceed a limit of three.
    CurrentLimits().maxEntries = 3;
    std::vector<qvt::ZipEntry> many;
    for (int i = 0; i < 4; ++i)
        many.push_back({ "f" + std::to_string(i), "x" });
    ASSERT_TRUE(qvt::WriteZip(pkg(), many));
    o = Prepare();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.startsWith(U(kMsgUnzipFailed))) << o.error.toStdString();

    CurrentLimits().maxEntries = 1000;
    CurrentLimits().maxUnpackBytes = 1 << 20;
    // 2 MiB of zeros compress to little, so only the unpacked size can exceed the 1 MiB limit.
    ASSERT_TRUE(qvt::WriteZip(pkg(), { qvt::ZipEntry { "zeros", QByteArray(2 << 20, '\0') } }));
    o = Prepare();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.startsWith(U(kMsgUnzipFailed))) << o.error.toStdString();
}

TEST(UpdCheckProgram, RunsWithVersionBeforeAnythingIsReplaced)
{
    QString error;
    // The new program is run and must report the expected version and end without error.
    EXPECT_TRUE(CheckNewProgram(qvt::ProbeApp(8), 8, error)) << error.toStdString();
    const struct
    {
        const char* what;
        QString exe;
        int version;
    } cases[] = {
        { "another version", qvt::ProbeApp(8), 9 },
        { "ends with an error", "/bin/false", 8 },
        { "not there", "/nonexistent/quorvane", 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CheckNewProgram(c.exe, c.version, error));
        // Wrong version, an error exit and a missing program all give the same message.
        EXPECT_EQ(error, U(kMsgProgramBroken));
    }
}

TEST(UpdLaunch, RefusalsLeaveNothingRunning)
{
    qvt::UpdSandbox box;
    QString error;
    // A folder nobody may create files in (not even root).
    CurrentSetup().targetExe = "/proc/quorvane";
    EXPECT_FALSE(LaunchUpdater(qvt::ProbeApp(8), 8, error));
    EXPECT_EQ(error, U(kMsgNotWritable));

    const QString install = box.root() + "/install";
    QDir().mkpath(install);
    qvt::CopyExecutable(qvt::ProbeApp(7), install + "/quorvane");
    CurrentSetup().targetExe = install + "/quorvane";

    // The updater program cannot be copied.
    CurrentSetup().updaterExe = box.root() + "/missing";
    EXPECT_FALSE(LaunchUpdater(qvt::ProbeApp(8), 8, error));
    // A missing updater program fails at the copy step.
    EXPECT_EQ(error, U(kMsgCannotCopy));

    // An updater that ends without saying it runs (here: its new program is missing).
    CurrentSetup().updaterExe = install + "/quorvane";
    // The old program serves as the updater but is handed a new program that does not exist, so it
    // ends without signalling that it runs.
    EXPECT_FALSE(LaunchUpdater(box.root() + "/no-such-program", 8, error));
    EXPECT_EQ(error, U(kMsgCannotStart));
    // The installed program is unchanged after the refusal.
    EXPECT_EQ(qvt::ReadAll(install + "/quorvane"), qvt::ReadAll(qvt::ProbeApp(7)));

    // One that never answers in time is stopped.
    qvt::WriteBytes(box.root() + "/silent", "#!/bin/sh\nexec sleep 30\n");
    CurrentSetup().updaterExe = box.root() + "/silent";
    // The script only sleeps and never signals that it runs, so after 300 ms it is stopped and the
    // launch refused.
    CurrentLimits().readyMs = 300;
    EXPECT_FALSE(LaunchUpdater(qvt::ProbeApp(8), 8, error));
    EXPECT_EQ(error, U(kMsgCannotStart));
}

} // namespace
