// Reading .xls workbooks from their records: a small workbook kept in the compound file's mini stream, and
// damaged files (cut short, bytes changed) that are refused or read, never a crash or a hang.
#include <gtest/gtest.h>

#include <QFile>
#include <random>

#include "app/spreadsheet.h"
#include "app/spreadsheet_formats.h"
#include "support/testdirs.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

using qv::sheetio::Get32;
using qv::sheetio::Put16;
using qv::sheetio::Put32;

QByteArray Entry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e;
    for (QChar ch : name)
        Put16(e, ch.unicode());
    Put16(e, 0);
    const quint16 nameBytes = quint16(e.size());
    e.append(QByteArray(64 - e.size(), '\0'));
    Put16(e, nameBytes);
    e.append(char(type));
    e.append(char(1));
    Put32(e, 0xFFFFFFFF);
    Put32(e, 0xFFFFFFFF);
    Put32(e, child);
    e.append(QByteArray(36, '\0'));
    Put32(e, start);
    Put32(e, size);
    Put32(e, 0);
    return e;
}

// The workbook stream of `xls` without the padding after its last record, in a compound file of its own
// that keeps a stream under 4096 bytes in the mini stream, as the format wants.
QByteArray InMiniStream(const QByteArray& xls)
{
    const QByteArray padded = xls.mid(512, 4096);
    int at = 0, eofs = 0;
    while (eofs < 2 && at + 4 <= padded.size()) {
        const int type = quint8(padded[at]) | quint8(padded[at + 1]) << 8;
        const int len = quint8(padded[at + 2]) | quint8(padded[at + 3]) << 8;
        at += 4 + len;
        eofs += type == 0x000A;
    }
    const QByteArray stream = padded.left(at);
    const int minis = (stream.size() + 63) / 64;
    const int containerSectors = (minis * 64 + 511) / 512;

    QByteArray f = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, '\0');
    for (quint16 v : { 0x003E, 0x0003, 0xFFFE, 9, 6, 0, 0, 0 })
        Put16(f, v);
    for (quint32 v : { 0u, 1u, 1u, 0u, 4096u, 2u, 1u, 0xFFFFFFFEu, 0u })
        Put32(f, v); // one FAT sector, directory at 1, mini cutoff, mini FAT at 2, no DIFAT sectors
    Put32(f, 0); // the FAT is sector 0
    while (f.size() < 512)
        Put32(f, 0xFFFFFFFF);

    QByteArray fat;
    Put32(fat, 0xFFFFFFFD);
    Put32(fat, 0xFFFFFFFE); // directory
    Put32(fat, 0xFFFFFFFE); // mini FAT
    for (int i = 0; i < containerSectors; ++i)
        Put32(fat, i + 1 < containerSectors ? quint32(4 + i) : 0xFFFFFFFE);
    while (fat.size() < 512)
        Put32(fat, 0xFFFFFFFF);
    QByteArray dir = Entry("Root Entry", 5, 1, 3, quint32(minis * 64))
        + Entry("Workbook", 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    dir.append(QByteArray(512 - dir.size(), '\0'));
    QByteArray miniFat;
    for (int i = 0; i < minis; ++i)
        Put32(miniFat, i + 1 < minis ? quint32(i + 1) : 0xFFFFFFFE);
    while (miniFat.size() < 512)
        Put32(miniFat, 0xFFFFFFFF);
    QByteArray container = stream;
    container.append(QByteArray(containerSectors * 512 - container.size(), '\0'));
    return f + fat + dir + miniFat + container;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(SheetXls, ASmallWorkbookInTheMiniStream)
{
    qvt::TempDir dir;
    QByteArray xls;
    ASSERT_TRUE(qv::sheetio::BuildXls("t", { { U("名称"), U("售价") }, { U("苹果"), "12.5" } }, xls, nullptr));
    const QByteArray mini = InMiniStream(xls);
    ASSERT_LT(Get32(mini, 1024 + 128 + 120), 4096u); // the directory is sector 1
    const QString path = dir.file("mini.xls");
    ASSERT_TRUE(WriteFile(path, mini));
    qv::SheetData sheet;
    QString error;
    ASSERT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.cell(0, 1), U("售价"));
    EXPECT_EQ(sheet.cell(1, 0), U("苹果"));
    EXPECT_EQ(sheet.cell(1, 1), "12.5");
}

TEST(SheetXls, DamagedFilesAreRefusedOrReadNeverACrash)
{
    qvt::TempDir dir;
    QFile src(QString(QV_TEST_DATA_DIR) + "/sheets/lo_goods.xls");
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray good = src.readAll();
    QByteArray small;
    ASSERT_TRUE(qv::sheetio::BuildXls("t", { { "a", "b" } }, small, nullptr));
    const QString path = dir.file("bad.xls");
    std::mt19937 rnd(13);
    int refused = 0;
    for (const QByteArray& base : { good, InMiniStream(small) }) {
        for (int i = 0; i < 80; ++i) {
            QByteArray bytes = base;
            if (i % 3 == 0) {
                bytes.truncate(512 + int(rnd() % (bytes.size() - 512)));
            } else {
                for (int k = 0; k < 1 + i % 7; ++k)
                    bytes[int(rnd() % bytes.size())] = char(rnd() & 0xFF);
            }
            ASSERT_TRUE(WriteFile(path, bytes));
            qv::SheetData sheet;
            QString error;
            if (!qv::ReadSheetFile(path, sheet, &error)) {
                ++refused;
                EXPECT_FALSE(error.isEmpty());
            }
        }
    }
    EXPECT_GT(refused, 0);
}

} // namespace
