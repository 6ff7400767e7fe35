// From the downloaded package to the new program: the package itself when it is a program of this machine,
// else a ZIP unpacked with every entry checked (no way out of the folder, no links, bounded in count and
// size) and the program chosen from it. The chosen program must run before it may replace anything.
#include "net/u_upd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "net/u_upd_files.h"

namespace qv::upd {

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The entry's name as a relative path of the unpack folder; empty when it must be refused. Names without
// the UTF-8 flag often come from Chinese Windows, in GBK.
QString EntryPath(const char* raw, bool& isDir)
{
    // The raw bytes are tried as UTF-8 first; only on a decoding error is GB18030 used. Example:
    // "a/b/" gives isDir and "a/b". "/etc", "a//b", "../x" and "a\\b" all give an empty result.
    const QByteArray bytes(raw);
    QString name;
    auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = utf8(bytes);
    if (utf8.hasError()) {
        auto gbk = QStringDecoder("GB18030");
        // Without a GB18030 codec the name becomes empty and is refused below.
        name = gbk.isValid() ? QString(gbk(bytes)) : QString();
    }
    isDir = name.endsWith('/');
    if (isDir)
        name.chop(1);
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(QChar(0)))
        return QString();
    for (const QString& part : name.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return QString();
    }
    return name;
}

struct ZipCloser
{
    // The archive is only read, so discarding closes it without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Creates each level in turn: for "a/b" it makes root/a, then root/a/b. An existing level is
// accepted only when lstat shows a real directory, so a file or symlink in its place stops the
// unpacking.
bool MakeDirs(const QString& root, const QString& rel, QString& error)
{
    QString path = root;
    for (const QString& part : rel.split('/')) {
        path += "/" + part;
        const QByteArray p = QFile::encodeName(path);
        if (::mkdir(p.constData(), 0755) != 0 && errno != EEXIST) {
            error = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        struct stat st
        {
        };
        if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = path;
            return false;
        }
    }
    return true;
}

bool Unzip(int fd, const QString& dir, QString& error)
{
    const Limits limits = CurrentLimits();
    int zerr = 0;
    // libzip takes ownership of the descriptor it is given, so it gets a duplicate and the
    // caller's fd stays open. When opening fails, the duplicate is still ours to close.
    int own = ::dup(fd);
    std::unique_ptr<zip_t, ZipCloser> z(zip_fdopen(own, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!z) {
        ::close(own);
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        error = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (count < 0 || count > limits.maxEntries) {
        error = U("文件数超过 ") + QString::number(limits.maxEntries);
        return false;
    }
    struct Entry
    {
        QString path;
        bool dir = false;
        bool exec = false;
    };
    std::vector<Entry> entries;
    // The first pass checks every name, type and declared size before any byte is written, so a
    // refused archive leaves nothing half unpacked.
    std::int64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
        Entry e;
        e.path = raw ? EntryPath(raw, e.dir) : QString();
        if (e.path.isEmpty()) {
            error = U("不安全的文件名 ") + QString::fromUtf8(raw ? raw : "");
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        // For Unix entries the mode sits in the upper 16 bits. Example: attr 0x81ED0000 gives mode
        // 0100755, which is a regular file with execute bits. A type of 0 carries no type and is
        // allowed.
        if (zip_file_get_external_attributes(z.get(), i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const unsigned mode = attr >> 16;
            const unsigned type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                error = U("不允许的链接或特殊文件 ") + e.path;
                return false;
            }
            e.dir = e.dir || type == S_IFDIR;
            e.exec = (mode & 0111) != 0;
        }
        zip_stat_t st;
        // Entries without a known size add nothing here; the second pass counts the real bytes.
        if (zip_stat_index(z.get(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += static_cast<std::int64_t>(st.size);
        if (declared > limits.maxUnpackBytes) {
            error = U("解压后超过 ") + QString::number(limits.maxUnpackBytes >> 20) + " MB";
            return false;
        }
        entries.push_back(e);
    }

    // Counts the bytes written across all entries together, not per entry.
    std::int64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.dir) {
            if (!MakeDirs(dir, e.path, error))
                return false;
            continue;
        }
        // lastIndexOf gives -1 for a top-level entry, so no parent is made then.
        const int slash = e.path.lastIndexOf('/');
        if (slash > 0 && !MakeDirs(dir, e.path.left(slash), error))
            return false;
        const QString out = dir + "/" + e.path;
        // O_EXCL makes a duplicate name, or any file already there, fail instead of being
        // overwritten. O_NOFOLLOW refuses to write through a symlink.
        int ofd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            e.exec ? 0755 : 0644);
        if (ofd < 0) {
            error = e.path + ": " + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // `entries` has one item per archive index in order, so i is also the archive index.
        zip_file_t* zf = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
        bool ok = zf != nullptr;
        while (ok) {
            const zip_int64_t r = zip_fread(zf, buf.data(), buf.size());
            if (r <= 0) {
                // 0 is the end of the entry's data; a negative value is a read error.
                ok = r == 0;
                break;
            }
            // The sizes an archive declares may lie: the bytes written count.
            total += r;
            if (total > limits.maxUnpackBytes) {
                error = U("解压后超过 ") + QString::number(limits.maxUnpackBytes >> 20) + " MB";
                ok = false;
                break;
            }
            ok = ::write(ofd, buf.data(), static_cast<size_t>(r)) == r;
        }
        // A message already set, such as the size limit, is kept.
        if (!ok && error.isEmpty())
            error = e.path + ": " + QString::fromUtf8(zf ? zip_file_strerror(zf) : zip_strerror(z.get()));
        if (zf)
            zip_fclose(zf);
        ::fchmod(ofd, e.exec ? 0755 : 0644);
        ::close(ofd);
        if (!ok)
            return false;
    }
    return true;
}

// Sorted depth-first: the first program named like the running one, else the first program at all.
void FindPrograms(const QString& dir, const QString& wanted, QString& first, QString& named, bool& otherMachine)
{
    // Entries are sorted by name and symlinks are left out. A directory is searched at its place
    // in that order, and once a program with the wanted name is found every level returns.
    // `otherMachine` records any ELF file built for another machine and is used only when no
    // program was found.
    const QFileInfoList list = QDir(dir).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& fi : list) {
        if (!named.isEmpty())
            return;
        if (fi.isDir()) {
            FindPrograms(fi.filePath(), wanted, first, named, otherMachine);
            continue;
        }
        const fs::ElfKind k = fs::InspectElf(fi.filePath().toStdString());
        if (k == fs::ElfKind::OtherMachine)
            otherMachine = true;
        if (k != fs::ElfKind::Executable)
            continue;
        if (first.isEmpty())
            first = fi.filePath();
        // The comparison ignores letter case, so "App" matches "app".
        if (fi.fileName().compare(wanted, Qt::CaseInsensitive) == 0)
            named = fi.filePath();
    }
}

} // namespace

bool PreparePackage(const QString& packageFile, const QString& unpackDir, QString& exeFile, QString& errorMsg)
{
    exeFile.clear();
    errorMsg.clear();
    const QByteArray path = QFile::encodeName(packageFile);
    // Every later check and read goes through this one descriptor, so they all concern the same
    // regular file. O_NOFOLLOW refuses a symlink.
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        errorMsg = U(kMsgNoPackage);
        return false;
    }
    char head[4] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    bool ok = false;
    if (got >= 4
        && std::memcmp(head,
               "\x7f"
               "ELF",
               4)
            == 0) {
        switch (fs::InspectElfFd(fd)) {
        case fs::ElfKind::Executable:
            ::fchmod(fd, 0700);
            exeFile = packageFile;
            ok = true;
            break;
        case fs::ElfKind::OtherMachine:
            errorMsg = U(kMsgOtherSystem);
            break;
        default:
            errorMsg = U(kMsgBadFormat);
            break;
        }
    } else if (got >= 2 && head[0] == 'P' && head[1] == 'K') {
        QString error;
        // A stale file of an earlier run must never be taken for the new program.
        QDir(unpackDir).removeRecursively();
        // The unpack folder is made owner-only (0700).
        if (!QDir().mkpath(unpackDir)
            || !QFile::setPermissions(
                unpackDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            error = unpackDir;
        } else if (Unzip(fd, unpackDir, error)) {
            QString first, named;
            bool otherMachine = false;
            FindPrograms(unpackDir, QFileInfo(TargetExe()).fileName(), first, named, otherMachine);
            // A program with the running program's name wins over the first one found.
            exeFile = named.isEmpty() ? first : named;
            if (exeFile.isEmpty())
                errorMsg = U(otherMachine ? kMsgOtherSystem : kMsgNoProgram);
            ok = !exeFile.isEmpty();
            if (ok)
                QFile::setPermissions(exeFile,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        // `error` is set only by a failing folder setup or by Unzip, and its detail follows the
        // general message.
        if (!error.isEmpty())
            errorMsg = U(kMsgUnzipFailed) + error;
    } else {
        errorMsg = U(kMsgBadFormat);
    }
    ::close(fd);
    return ok;
}

// Runs the candidate with --version and stdin from the null device. The start and the finish each
// get up to versionCheckMs. It passes only on a normal exit with code 0 and when the last
// space-separated word of the first output line equals `version`. Example: "app 20300" passes for
// 20300, and "20300 beta" fails.
bool CheckNewProgram(const QString& exeFile, int version, QString& errorMsg)
{
    errorMsg.clear();
    QProcess p;
    p.setProgram(exeFile);
    p.setArguments({ "--version" });
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    bool ok = p.waitForStarted(CurrentLimits().versionCheckMs) && p.waitForFinished(CurrentLimits().versionCheckMs);
    if (!ok && p.state() != QProcess::NotRunning) {
        p.kill();
        // Waits after the kill so the child is reaped before `p` is destroyed.
        p.waitForFinished(1000);
    }
    const QString first = QString::fromUtf8(p.readAllStandardOutput()).section('\n', 0, 0).trimmed();
    ok = ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
        && first.section(' ', -1) == QString::number(version);
    if (!ok)
        errorMsg = U(kMsgProgramBroken);
    return ok;
}

} // namespace qv::upd
