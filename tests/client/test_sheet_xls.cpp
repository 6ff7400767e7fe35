// Reading .xls workbooks from their records: a small workbook kept in the compound file's mini stream,
// damaged files (cut short, bytes changed) that are refused or read, never a crash or a hang, and text
// formulas whose saved result is a number.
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

namespace {

QString SheetPath(const char* name)
{
    return QString(QV_TEST_DATA_DIR) + "/sheets/" + name;
}

// Sheets LibreOffice saved as .xls after loading them from .ods: every text formula's result was stored as
// the number 0. Such a cell is refused at its place, as a formula without a saved result is; number formulas
// (filled down too) keep their results and read.
TEST(SheetXls, TextFormulasSavedWithANumberAreRefusedAtTheirCell)
{
    struct Case
    {
        const char* file;
        const char* place; // the first such cell; empty: the sheet reads
    };
    const Case cases[] = {
        { "lo_ods_goods.xls", "第3行B列" }, // CONCATENATE("鸭","梨"), then & UPPER IF TEXT below it
        { "lo_ods_companies.xls", "第3行A列" }, // CONCATENATE, and a "&" in the row below
        { "lo_ods_filled.xls", "第2行B列" }, // ="货"&A2 filled down to row 5: one shared formula
        { "lo_ods_numbers.xls", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        qv::SheetData sheet;
        QString error;
        const bool read = qv::ReadSheetFile(SheetPath(c.file), sheet, &error);
        if (*c.place) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, qv::sheetio::MsgFormulaWithoutValue(0, 0).replace(U("第1行A列"), U(c.place)));
        } else {
            EXPECT_TRUE(read) << error.toStdString();
        }
    }

    qv::SheetData sheet;
    QString error;
    ASSERT_TRUE(qv::ReadSheetFile(SheetPath("lo_ods_numbers.xls"), sheet, &error)) << error.toStdString();
    const QStringList shown[] = {
        { "N001", U("苹果"), "10", "15", "2" },
        { "N002", U("梨"), "4", "1", "1.33" },
        { "N004", U("桃"), "4", "8", "18" },
        { "N006", U("桃"), "6", "12", "29" },
    };
    const int rows[] = { 1, 2, 3, 5 };
    for (int i = 0; i < 4; ++i) {
        QStringList got;
        for (int col = 0; col < 5; ++col)
            got << sheet.cell(rows[i], col);
        EXPECT_EQ(got, shown[i]);
    }
}

// The verdict on a formula's tokens, as the .xls file holds them (references to cells give no verdict).
TEST(SheetXls, WhichFormulaTokensGiveText)
{
    struct Case
    {
        const char* formula;
        const char* tokens; // hex
        bool text;
    };
    const Case cases[] = {
        { "CONCATENATE(B2,C2)", "44010001c044010002c042025001", true },
        { "B3&C3", "44020001c044020002c008", true },
        { "\"x\"", "17010078", true },
        { "UPPER(\"xl\")", "170200786c417100", true },
        { "TEXT(D5,\"000\")", "44040003c0170300303030413000", true },
        { "LEFT(B2,1)", "44010001c01e010042027300", true },
        { "IF(D5>1,\"大桃\",\"小桃\")",
            "44040003c01e01000d19020b001702012759436819080e001702010f5c43681908030042030100", true },
        { "IF(C3>1,1,2)", "44020002c01e01000d190207001e010019080a001e02001908030042030100", false },
        { "D3", "44020003c0", false },
        { "C2*1.5", "44010002c01f000000000000f83f05", false },
        { "ROUND(C3/3,2)", "44020002c01e0300061e0200411b00", false },
        { "LEN(B2)", "44010001c0412000", false },
        { "SUM(C2:C4)", "250100030002c002c019100000", false },
        { "a function of unknown arguments, & \"\"", "41ff0017000008", true },
        { "IF of texts after an unknown function", "41ff00170100611701006242030100", false },
        { "shared formula reference", "0101000100", false },
        { "cut short inside a string", "44010001c01705", false },
        { "cut short inside a function", "44010001c04250", false },
        { "unknown token", "ff", false },
        { "nothing", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::sheetio::BiffFormulaGivesText(QByteArray::fromHex(c.tokens)), c.text) << c.formula;
    const auto base = qv::sheetio::BiffFormulaBase(QByteArray::fromHex("0105000400"));
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(*base, std::make_pair(5, 4));
    EXPECT_FALSE(qv::sheetio::BiffFormulaBase(QByteArray::fromHex("44010001c0")).has_value());
}

} // namespace
