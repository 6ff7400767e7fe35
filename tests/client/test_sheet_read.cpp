// Reading the first sheet of .xlsx and .xls files: packages put together part by part for the cases office
// programs rarely write (first sheet not named sheet1.xml, no shared strings, inline and rich-text strings,
// every cell type, GBK entry names, names and targets that leave the package, broken and oversized parts),
// and real files from openpyxl and xlwt.
#include <gtest/gtest.h>

#include <QStringEncoder>

#include "app/spreadsheet.h"
#include "app/spreadsheet_formats.h"
#include "client/test_sheet_fixture.h"
#include "support/testdirs.h"

namespace {

using namespace sheettest;
using qv::SheetData;

// Reads the literal's bytes as UTF-8, so the Chinese cell texts and expected messages compare
// equal to what the reader returns.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Encodes with GB18030, whose two-byte codes for these characters are the GBK ones. The result is
// an entry name that is not valid UTF-8, so WriteZip stores it without the UTF-8 flag.
QByteArray Gbk(const char* utf8)
{
    QStringEncoder enc("GB18030");
    return enc.encode(QString::fromUtf8(utf8));
}

// Each test gets a fresh temporary directory; Read rewrites the same t.xlsx on every call, so the
// cases of one test can share the path.
class SheetRead : public ::testing::Test
{
protected:
    // Writes the package and reads it; the reason of a failure in `error`.
    bool Read(const std::vector<Part>& parts, SheetData& sheet, QString* error = nullptr)
    {
        const QString path = dir.file("t.xlsx");
        // A failed write is recorded, but the read still runs and fails on the case's own
        // expectations too.
        EXPECT_TRUE(WriteZip(path, parts));
        return qv::ReadSheetFile(path, sheet, error);
    }
    qvt::TempDir dir;
};

// The sheet read is the first in the workbook's tab order, not the part named sheet1.xml or the
// lowest rId. sheet1.xml here holds a decoy cell that must not appear.
TEST_F(SheetRead, EveryCellTypeFromTheFirstSheetInTabOrder)
{
    // Tab order puts "数据" (data.xml, rId7) before "Sheet1" (sheet1.xml, rId1).
    const QByteArray sst = "<si><t>名称</t></si>"
                           "<si><r><t>备</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">注 </t></r>"
                           "<rPh sb=\"0\" eb=\"1\"><t>ビ</t></rPh></si>"
                           "<si><t>a_x000D_b_x005F_x0041_</t></si>";
    // The second row has no r attribute and neither do its cells, so it follows row 1 as row 2
    // with cells from column A in order. Row 3 is absent, so index 2 reads empty.
    const QByteArray data = "<row r=\"1\">"
                            "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                            "<c r=\"B1\" t=\"inlineStr\"><is><r><t>进</t></r><r><rPr><b/></rPr><t>价</t></r>"
                            "<rPh><t>ジンカ</t></rPh></is></c>"
                            "<c r=\"C1\" t=\"s\"><v>1</v></c>"
                            "<c r=\"D1\" t=\"s\"><v>2</v></c>"
                            "</row>"
                            "<row>" // no numbers: row 2, cells from column A
                            "<c><v>12.5</v></c>"
                            "<c t=\"str\"><f>A2&amp;\"x\"</f><v>合计</v></c>"
                            "<c t=\"b\"><v>1</v></c>"
                            "<c t=\"e\"><v>#N/A</v></c>"
                            "<c t=\"b\"><v>0</v></c>"
                            "</row>"
                            "<row r=\"4\">"
                            "<c r=\"A4\"><v>0.30000000000000004</v></c>"
                            "<c r=\"B4\" t=\"n\"><v>6901234567890</v></c>"
                            "<c r=\"C4\" t=\"s\"><v>99</v></c>"
                            "<c r=\"D4\" t=\"d\"><v>2024-03-05T00:00:00</v></c>"
                            "<c r=\"E4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                            "<c r=\"AB4\"><v>-3</v></c>"
                            "</row>";
    std::vector<Part> parts {
        { "_rels/.rels", Rels({ { "rId1", "officeDocument", "xl/workbook.xml" } }) },
        { "xl/workbook.xml", Workbook({ { "数据", "rId7" }, { "Sheet1", "rId1" } }) },
        { "xl/_rels/workbook.xml.rels",
            Rels({ { "rId1", "worksheet", "worksheets/sheet1.xml" }, { "rId7", "worksheet", "worksheets/data.xml" },
                { "rId3", "sharedStrings", "sharedStrings.xml" } }) },
        { "xl/worksheets/sheet1.xml",
            Worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>错</t></is></c></row>") },
        { "xl/worksheets/data.xml", Worksheet(data) },
        { "xl/sharedStrings.xml", SharedStrings(sst) },
    };
    SheetData sheet;
    QString error;
    ASSERT_TRUE(Read(parts, sheet, &error)) << error.toStdString();

    struct Case
    {
        int row, col;
        const char* text;
    };
    // Indices are zero-based. Row r="4" is row 3, and column AB is 27, since A to Z give 0 to 25
    // and AA gives 26. In the shared string "a_x000D_b_x005F_x0041_", _x000D_ becomes a carriage
    // return and _x005F_ an underscore, so the following "x0041_" stays literal.
    const Case cases[] = {
        { 0, 0, "名称" },
        { 0, 1, "进价" }, // runs joined, phonetic guide left out
        { 0, 2, "备注 " },
        { 0, 3, "a\rb_x0041_" },
        { 1, 0, "12.5" },
        { 1, 1, "合计" }, // the formula's saved result
        { 1, 2, "TRUE" },
        { 1, 3, "#N/A" },
        { 1, 4, "FALSE" },
        { 3, 0, "0.3" },
        { 3, 1, "6901234567890" },
        { 3, 2, "" }, // shared string index out of range
        { 3, 3, "2024-03-05" },
        { 3, 4, "#DIV/0!" },
        { 3, 27, "-3" },
        { 2, 0, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheet.cell(c.row, c.col), U(c.text)) << c.row << "," << c.col;
    // Both come from the furthest cell present, AB4; the empty row 3 does not shorten the sheet.
    EXPECT_EQ(sheet.lastRow(), 3);
    EXPECT_EQ(sheet.lastColumn(), 27);
}

TEST_F(SheetRead, NumbersUnderDateFormatsReadAsDates)
{
    // A cell's s attribute indexes cellXfs, which gives its numFmtId. s=1 leads to custom format
    // 164, a date; s=2 to built-in 14; s=4 to built-in 20, a time. s=3 leads to 165, "0.00" in
    // numFmts, so the dxf that reuses 165 as "yyyy" is ignored. cellStyleXfs is not consulted
    // either, which is why s=0 stays plain.
    const QByteArray styles = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + kMainNs
        + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d\"/>"
          "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
          "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/>"
          "<xf numFmtId=\"165\"/><xf numFmtId=\"20\"/></cellXfs>"
          "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"165\" formatCode=\"yyyy\"/></dxf></dxfs></styleSheet>";
    const QByteArray data = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45306</v></c><c r=\"B1\" s=\"2\"><v>45306.5</v></c>"
                            "<c r=\"C1\" s=\"3\"><v>45306</v></c><c r=\"D1\" s=\"4\"><v>0.75</v></c>"
                            "<c r=\"E1\" s=\"0\"><v>45306</v></c><c r=\"F1\" s=\"9\"><v>7</v></c></row>";
    std::vector<Part> parts {
        { "_rels/.rels", Rels({ { "rId1", "officeDocument", "xl/workbook.xml" } }) },
        { "xl/workbook.xml", Workbook({ { "Sheet1", "rId1" } }) },
        { "xl/_rels/workbook.xml.rels",
            Rels({ { "rId1", "worksheet", "worksheets/sheet1.xml" }, { "rId2", "styles", "styles.xml" } }) },
        { "xl/worksheets/sheet1.xml", Worksheet(data) },
        { "xl/styles.xml", styles },
    };
    SheetData sheet;
    QString error;
    ASSERT_TRUE(Read(parts, sheet, &error)) << error.toStdString();
    // 45306.5 under a date format keeps its half day as 12:00:00. 0.75 under a time format gives
    // 18:00:00. s=9 has no cellXfs entry, so 7 reads as a plain number.
    const char* expected[] = { "2024-01-15", "2024-01-15 12:00:00", "45306", "18:00:00", "45306", "7" };
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(sheet.cell(0, c), U(expected[c])) << c;
}

TEST_F(SheetRead, PackageVariants)
{
    const QByteArray inlineA1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>甲</t></is></c>"
                                "<c r=\"B1\" t=\"s\"><v>0</v></c></row>";
    // Builds the usual package, with the sheet part's entry name and the workbook's relationship
    // target chosen apart. `sstRel` adds a sharedStrings relationship but never the part itself.
    // B1 points at shared string 0; only A1 is checked.
    auto standard = [&](const QByteArray& sheetPartName, const QByteArray& target, bool sstRel) {
        std::vector<std::vector<QByteArray>> rels { { "rId1", "worksheet", target } };
        if (sstRel)
            rels.push_back({ "rId2", "sharedStrings", "sharedStrings.xml" });
        return std::vector<Part> {
            { "_rels/.rels", Rels({ { "rId1", "officeDocument", "xl/workbook.xml" } }) },
            { "xl/workbook.xml", Workbook({ { "S", "rId1" } }) },
            { "xl/_rels/workbook.xml.rels", Rels(rels) },
            { sheetPartName, Worksheet(inlineA1) },
        };
    };

    struct Case
    {
        const char* name;
        std::vector<Part> parts;
        bool ok;
        const char* a1; // when ok
        QString error; // when not ok
    };
    std::vector<Case> cases;
    // With no shared strings, A1 is still read.
    cases.push_back({ "no shared strings at all", standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false),
        true, "甲", {} });
    // A relationship to a shared strings part that is not in the archive does not fail the read.
    cases.push_back({ "shared strings named but missing",
        standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", true), true, "甲", {} });
    // A leading slash makes the target start at the package root, and entry names match regardless
    // of letter case.
    cases.push_back({ "absolute target, letter case of the entry name differs",
        standard("XL/Worksheets/Sheet1.XML", "/xl/worksheets/sheet1.xml", false), true, "甲", {} });
    // Raw GBK bytes in the entry name, stored without the UTF-8 flag, still match the UTF-8 target
    // "worksheets/表一.xml".
    cases.push_back({ "GBK entry name",
        standard(QByteArray("xl/worksheets/") + Gbk("表一.xml"), "worksheets/表一.xml", false), true, "甲", {} });
    // A target that resolves above the package root leads to no sheet: the read succeeds with an
    // empty A1 rather than failing.
    cases.push_back({ "target climbing out of the package",
        standard("xl/worksheets/sheet1.xml", "../../../etc/passwd", false), true, "", {} });
    // Here the only entry holding the sheet has a name that leaves the package, and the read fails
    // with the damaged message.
    cases.push_back({ "entry climbing out of the package is no part",
        standard("../xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false), false, "",
        qv::sheetio::MsgDamaged() });
    {
        std::vector<Part> p = standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false);
        // A chart sheet ahead in tab order is passed over, and the first worksheet is read.
        p[1] = { "xl/workbook.xml", Workbook({ { "图表", "rId9" }, { "S", "rId1" } }) };
        p[2] = { "xl/_rels/workbook.xml.rels",
            Rels({ { "rId9", "chartsheet", "chartsheets/sheet1.xml" },
                { "rId1", "worksheet", "worksheets/sheet1.xml" } }) };
        cases.push_back({ "chart sheet first", p, true, "甲", {} });
    }
    {
        // The workbook is found through the officeDocument relationship in _rels/.rels, not at a
        // fixed path. Its targets resolve from its own folder: "book/" + "sheets/one.xml".
        std::vector<Part> p = standard("book/sheets/one.xml", "sheets/one.xml", false);
        p[0] = { "_rels/.rels", Rels({ { "rId1", "officeDocument", "book/wb.xml" } }) };
        p[1] = { "book/wb.xml", Workbook({ { "S", "rId1" } }) };
        p[2] = { "book/_rels/wb.xml.rels", Rels({ { "rId1", "worksheet", "sheets/one.xml" } }) };
        cases.push_back({ "workbook elsewhere than xl/", p, true, "甲", {} });
    }
    {
        std::vector<Part> p = standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false);
        // Without its workbook the archive is reported as no spreadsheet at all, not as damaged.
        p.erase(p.begin() + 1);
        cases.push_back({ "no workbook", p, false, "", qv::sheetio::MsgNotSpreadsheet() });
    }
    {
        std::vector<Part> p = standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false);
        // The c element is never closed, so the sheet part is not well-formed XML.
        p[3].data = Worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>");
        cases.push_back({ "broken XML", p, false, "", qv::sheetio::MsgDamaged() });
    }
    {
        std::vector<Part> p = standard("xl/worksheets/sheet1.xml", "worksheets/sheet1.xml", false);
        // A workbook that lists no sheets reads as an empty sheet, not an error.
        p[1] = { "xl/workbook.xml", Workbook({}) };
        cases.push_back({ "no sheet", p, true, "", {} });
    }

    // The error is compared only when the read fails, and A1 only when it succeeds.
    for (const Case& c : cases) {
        SheetData sheet;
        QString error;
        const bool ok = Read(c.parts, sheet, &error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error.toStdString();
        if (ok) {
            EXPECT_EQ(sheet.cell(0, 0), U(c.a1)) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

TEST_F(SheetRead, FilesThatAreNoWorkbookOrTooLarge)
{
    SheetData sheet;
    QString error;
    EXPECT_FALSE(qv::ReadSheetFile(dir.file("missing.xlsx"), sheet, &error));
    // A path that does not exist gives the cannot-open message, not the not-a-spreadsheet one.
    EXPECT_EQ(error, qv::sheetio::MsgCannotOpen());

    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString error;
    };
    const Case cases[] = {
        { "text", "名称,进价\n苹果,1\n", qv::sheetio::MsgNotSpreadsheet() },
        { "empty", "", qv::sheetio::MsgNotSpreadsheet() },
        { "ZIP signature, no archive", "PK\x03\x04garbage", qv::sheetio::MsgDamaged() },
        { "compound file signature, no workbook", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(1024, '\0'),
            qv::sheetio::MsgDamaged() },
    };
    // The same f.xlsx is overwritten for each case, so the message depends on the bytes, not the
    // extension. `sheet` and `error` are reused across cases.
    for (const Case& c : cases) {
        QFile f(dir.file("f.xlsx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        EXPECT_FALSE(qv::ReadSheetFile(f.fileName(), sheet, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    // A sheet that inflates beyond the limit is refused, not read into memory.
    QByteArray big = Worksheet(QByteArray(int(qv::sheetio::kMaxPartBytes) + 16, ' '));
    std::vector<Part> parts = SimplePackage("");
    parts[3].data = big;
    // Drops this reference to the large buffer; the package keeps its own through QByteArray's
    // implicit sharing.
    big.clear();
    EXPECT_FALSE(Read(parts, sheet, &error));
    EXPECT_EQ(error, qv::sheetio::MsgTooLarge());
}

TEST(SheetRules, ZipEntryNamesAndRelationshipTargets)
{
    struct NameCase
    {
        QByteArray raw;
        bool utf8Flag;
        std::optional<QString> part;
    };
    // The expected names show the rules. Names come out in lower case, with "." and ".." resolved,
    // repeated and leading "./" dropped, and backslashes read as slashes. Names without the UTF-8
    // flag are still taken as UTF-8 when the bytes are valid UTF-8, and as GBK otherwise. Names
    // that climb above the root, start with a slash, a UNC prefix or a drive letter, are empty, or
    // resolve to the root itself ("xl/..") give no part.
    const NameCase names[] = {
        { "xl/workbook.xml", true, QString("xl/workbook.xml") },
        { "XL/Worksheets/Sheet1.xml", true, QString("xl/worksheets/sheet1.xml") },
        { "xl\\worksheets\\sheet1.xml", false, QString("xl/worksheets/sheet1.xml") },
        { "xl/./a/../b.xml", true, QString("xl/b.xml") },
        { "./xl//b.xml", true, QString("xl/b.xml") },
        { QByteArray("xl/") + Gbk("表一.xml"), false, U("xl/表一.xml") },
        { QByteArray("xl/表一.xml"), false, U("xl/表一.xml") },
        { "../evil.xml", true, std::nullopt },
        { "xl/../../evil.xml", true, std::nullopt },
        { "/etc/passwd", true, std::nullopt },
        { "\\\\server\\share", false, std::nullopt },
        { "C:/Windows/evil.xml", false, std::nullopt },
        { "", true, std::nullopt },
        { "xl/..", true, std::nullopt },
    };
    for (const NameCase& c : names)
        EXPECT_EQ(qv::sheetio::ZipEntryPartName(c.raw, c.utf8Flag), c.part) << c.raw.toStdString();

    struct TargetCase
    {
        const char* source;
        const char* target;
        std::optional<QString> part;
    };
    // A target resolves from the source part's folder, or from the root when it starts with "/" or
    // the source is empty, as for _rels/.rels. The result is lower-cased, and any step above the
    // root, even "/../", gives no part.
    const TargetCase targets[] = {
        { "xl/workbook.xml", "worksheets/sheet1.xml", QString("xl/worksheets/sheet1.xml") },
        { "xl/workbook.xml", "/xl/worksheets/Sheet2.xml", QString("xl/worksheets/sheet2.xml") },
        { "xl/workbook.xml", "../xl/sharedStrings.xml", QString("xl/sharedstrings.xml") },
        { "", "xl/workbook.xml", QString("xl/workbook.xml") },
        { "xl/workbook.xml", "../../x.xml", std::nullopt },
        { "xl/workbook.xml", "/../x.xml", std::nullopt },
    };
    for (const TargetCase& c : targets)
        EXPECT_EQ(qv::sheetio::ResolveRelTarget(c.source, c.target), c.part) << c.source << " " << c.target;
}

TEST(SheetRules, TextOfNumbersEscapesColumnsAndNames)
{
    struct NumberCase
    {
        double v;
        const char* text;
    };
    // The expected texts show the rules: whole numbers drop ".0", and at most 15 significant
    // digits are kept. 0.1 + 0.2 therefore prints "0.3", 1/3 prints fifteen 3s, and 1e20 takes
    // exponent form.
    const NumberCase numbers[]
        = { { 12.5, "12.5" }, { 12.0, "12" }, { -3, "-3" }, { 0.1 + 0.2, "0.3" }, { 6901234567890.0, "6901234567890" },
              { 1e20, "1e+20" }, { 3.14159, "3.14159" }, { 1.0 / 3, "0.333333333333333" } };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(qv::sheetio::NumberText(c.v), QString(c.text)) << c.v;

    // _x000A_ becomes a newline. _x005F_ is an escaped underscore, so the "x000A_" after it stays
    // literal. A non-hex code (_xZZ01_) and an unterminated one (_x12) are left as they are.
    EXPECT_EQ(
        qv::sheetio::DecodeOoxmlEscapes("a_x000A_b_x005F_x000A_ _xZZ01_ _x12"), QString("a\nb_x000A_ _xZZ01_ _x12"));

    struct RefCase
    {
        const char* ref;
        int col;
    };
    // Letters are read in either case, A to Z give 0 to 25 and AA gives 26. XFD, 16383, is the
    // last column accepted; XFE and refs without letters give -1.
    const RefCase refs[] = { { "A1", 0 }, { "Z9", 25 }, { "AA10", 26 }, { "ab3", 27 }, { "XFD1", 16383 },
        { "XFE1", -1 }, { "12", -1 }, { "", -1 } };
    for (const RefCase& c : refs)
        EXPECT_EQ(qv::sheetio::ColumnFromRef(c.ref), c.col) << c.ref;

    struct NameCase
    {
        QString title;
        QString name;
    };
    const NameCase names[] = {
        { U("商品资料"), U("商品资料") },
        { U("按类别/分类汇总[1]:*?\\"), U("按类别_分类汇总_1_____") },
        { "'quoted'", "quoted" },
        { QString(40, 'x'), QString(31, 'x') },
        { QString(30, 'x') + U("😀"), QString(30, 'x') },
        { "", "Sheet1" },
        { "'''", "Sheet1" },
        { "history", "history_" },
    };
    for (const NameCase& c : names)
        EXPECT_EQ(qv::SheetNameFor(c.title), c.name) << c.title.toStdString();

    // The export name is the sheet title followed by the time as yyyyMMddhhmmss.
    EXPECT_EQ(
        qv::SheetExportName(U("商品资料"), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9))), U("商品资料20250301140509"));

    // The emoji takes two UTF-16 units, so keeping it would exceed kMaxCellChars by one. It is
    // dropped whole, leaving kMaxCellChars - 1 units and no half surrogate pair.
    const QString longText = QString(qv::sheetio::kMaxCellChars - 1, 'a') + U("😀");
    EXPECT_EQ(qv::sheetio::CapCellText(longText).size(), qv::sheetio::kMaxCellChars - 1);
    EXPECT_EQ(qv::sheetio::CapCellText("abc"), QString("abc"));
}

class SheetReadPython : public ::testing::Test
{
protected:
    qvt::TempDir dir;
};

TEST_F(SheetReadPython, OpenpyxlWorkbook)
{
    // Skipped when /usr/bin/python3 cannot import openpyxl.
    if (!HasPythonModule("openpyxl"))
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is needed";
    const QString path = dir.file("goods.xlsx");
    QString err;
    // '其他' is created at tab 0, then '商品' is moved one place left, so '商品' is the first tab and
    // the only one read. Spaces around texts survive reading, the all-None row reads as empty,
    // True reads as TRUE, and whole numbers lose their fraction.
    ASSERT_TRUE(RunPython("import openpyxl\n"
                          "wb = openpyxl.Workbook()\n"
                          "ws = wb.active\n"
                          "ws.title = '商品'\n"
                          "ws.append(['  商品名称 ', '进价', '备注', '数量'])\n"
                          "ws.append(['苹果', 12.5, '  红富士  ', 3])\n"
                          "ws.append([None, None, None, None])\n"
                          "ws.append(['梨', 25, True, 6901234567890])\n"
                          "other = wb.create_sheet('其他', 0)\n"
                          "other['A1'] = '不读'\n"
                          "wb.move_sheet('商品', offset=-1)\n"
                          "wb.save("
            + PyStr(path) + ")\n",
        nullptr, &err))
        << err.toStdString();
    qv::SheetData sheet;
    QString error;
    ASSERT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.cell(0, 0), U("  商品名称 "));
    EXPECT_EQ(sheet.cell(1, 1), U("12.5"));
    EXPECT_EQ(sheet.cell(1, 2), U("  红富士  "));
    EXPECT_EQ(sheet.cell(1, 3), U("3"));
    EXPECT_EQ(sheet.cell(2, 0), U(""));
    EXPECT_EQ(sheet.cell(3, 1), U("25"));
    EXPECT_EQ(sheet.cell(3, 2), U("TRUE"));
    EXPECT_EQ(sheet.cell(3, 3), U("6901234567890"));
    EXPECT_EQ(sheet.lastRow(), 3);
}

TEST_F(SheetReadPython, XlwtWorkbookAlsoUnderTheOtherExtension)
{
    if (!HasPythonModule("xlwt"))
        GTEST_SKIP() << "/usr/bin/python3 with xlwt is needed";
    const QString path = dir.file("units.xls");
    QString err;
    ASSERT_TRUE(RunPython("import xlwt\n"
                          "wb = xlwt.Workbook(encoding='utf-8')\n"
                          "ws = wb.add_sheet('往来单位')\n"
                          "for c, h in enumerate(['单位名称', '联系人', '电话', '金额']):\n"
                          "    ws.write(0, c, h)\n"
                          "ws.write(1, 0, ' 华东商贸 ')\n"
                          "ws.write(1, 2, 13800000000)\n"
                          "ws.write(1, 3, 12.5)\n"
                          "ws.write(4, 0, '华南贸易')\n"
                          "ws.write(4, 1, xlwt.Formula('1+2'))\n"
                          "ws.write(4, 3, -7)\n"
                          "wb.add_sheet('第二页').write(0, 0, '不读')\n"
                          "wb.save("
            + PyStr(path) + ")\n",
        nullptr, &err))
        << err.toStdString();
    // The same xls bytes are read once as .xls and once copied under .xlsx, so the format is told
    // from the content, not the name.
    for (const QString& name : { path, dir.file("units_copy.xlsx") }) {
        if (name != path) {
            ASSERT_TRUE(QFile::copy(path, name));
        }
        qv::SheetData sheet;
        QString error;
        ASSERT_TRUE(qv::ReadSheetFile(name, sheet, &error)) << error.toStdString();
        EXPECT_EQ(sheet.cell(0, 0), U("单位名称"));
        EXPECT_EQ(sheet.cell(1, 0), U(" 华东商贸 "));
        EXPECT_EQ(sheet.cell(1, 2), U("13800000000"));
        EXPECT_EQ(sheet.cell(1, 3), U("12.5"));
        EXPECT_EQ(sheet.cell(4, 0), U("华南贸易"));
        EXPECT_EQ(sheet.cell(4, 1), U("")); // xlwt saves every formula with an empty text as its result
        EXPECT_EQ(sheet.cell(4, 3), U("-7"));
        // Rows 2 and 3 were never written, yet row 4 is the last, so empty rows in between do not
        // end the sheet.
        EXPECT_EQ(sheet.lastRow(), 4);
    }
}

// Files other programs made (tests/data/sheets, made by make_fixtures.py there): dates, booleans, formula
// results and texts longer than one record read as the user sees them in the office program.
TEST(SheetReadMadeElsewhere, DatesBooleansFormulasAndLongTexts)
{
    QString longA, longB;
    for (int i = 0; i < 1000; ++i)
        longA += U("长文本内容") + QString("%1").arg(i, 4, 10, QChar('0'));
    for (int i = 0; i < 1100; ++i)
        longB += U("备注内容第") + QString("%1").arg(i, 5, 10, QChar('0')) + U("段");
    // Each of the 1000 pieces has 5 characters plus a 4-digit number, 9000 in all. longB has 1100
    // pieces of 5 + 5 + 1, or 12100 characters.
    ASSERT_EQ(longA.size(), 9000);

    struct Case
    {
        int row, col;
        QString text;
    };
    const std::vector<Case> cases {
        { 0, 4, U("进货日期") },
        { 1, 2, "10" },
        { 1, 3, "15" }, // =C2*1.5
        { 1, 4, "2024-01-15" },
        { 1, 5, "TRUE" },
        { 2, 2, "4.2" },
        { 2, 3, "8.4" },
        { 2, 4, "2024-01-15 10:30:00" },
        { 2, 5, "FALSE" },
        { 2, 6, longA },
        { 3, 4, "1999-12-31" },
        { 3, 6, longB },
        { 4, 1, U("苹果汁") }, // a formula's text result
        { 4, 4, "" },
    };
    // Both files are expected to give the same texts cell by cell, whatever their format.
    for (const char* name : { "lo_goods.xls", "lo_goods.xlsx" }) {
        SCOPED_TRACE(name);
        SheetData sheet;
        QString error;
        ASSERT_TRUE(qv::ReadSheetFile(QString(QV_TEST_DATA_DIR) + "/sheets/" + name, sheet, &error))
            << error.toStdString();
        for (const Case& c : cases)
            EXPECT_EQ(sheet.cell(c.row, c.col), c.text) << c.row << "," << c.col;
        EXPECT_EQ(sheet.lastRow(), 4);
    }

    // openpyxl keeps the formulas without results: the sheet is refused at the first, named by its place.
    SheetData sheet;
    QString error;
    EXPECT_FALSE(qv::ReadSheetFile(QString(QV_TEST_DATA_DIR) + "/sheets/openpyxl_goods.xlsx", sheet, &error));
    // The place is one-based: row index 1, column index 3, the cell that holds =C2*1.5 in the
    // other two files, as CellPlace below shows with (0, 27).
    EXPECT_TRUE(error.startsWith(U("第2行D列"))) << error.toStdString();
    EXPECT_TRUE(error.contains(U("公式"))) << error.toStdString();
}

TEST(SheetRules, NumberFormatsAndSerialDates)
{
    using qv::sheetio::NumberKind;
    struct Kind
    {
        int id;
        const char* code;
        NumberKind kind;
    };
    // Built-in ids decide by number: 14, 22 and 57 are dates, 20 a time. Custom codes decide by
    // content, as the cases show. Quoted text ("dd") does not count, elapsed [h] stays plain, a
    // [$-804] locale prefix is passed over, and "mm" beside seconds means minutes while "mmm"
    // means a month.
    const Kind kinds[] = {
        { 0, "", NumberKind::Plain },
        { 2, "", NumberKind::Plain },
        { 14, "", NumberKind::Date },
        { 22, "", NumberKind::Date },
        { 20, "", NumberKind::Time },
        { 57, "", NumberKind::Date }, // East Asian built-in
        { 164, "yyyy\"年\"m\"月\"d\"日\"", NumberKind::Date },
        { 165, "mm:ss", NumberKind::Time },
        { 166, "[h]:mm:ss", NumberKind::Plain }, // elapsed hours, not a time of day
        { 167, "0.00E+00", NumberKind::Plain },
        { 168, "General", NumberKind::Plain },
        { 169, "#,##0.00\"dd\"", NumberKind::Plain },
        { 170, "[$-804]yyyy/m/d;@", NumberKind::Date },
        { 171, "mmm-yy", NumberKind::Date },
        { 172, "@", NumberKind::Plain },
    };
    for (const Kind& k : kinds)
        EXPECT_EQ(qv::sheetio::NumberKindOf(k.id, U(k.code)), k.kind) << k.id << " " << k.code;

    struct Serial
    {
        double v;
        bool date1904;
        NumberKind kind;
        const char* text;
    };
    // In the 1900 system, 59 is 28 February and 61 is 1 March, so serial 60, a day that never
    // existed, is skipped. In the 1904 system 0 is 1 January 1904. 0.4375 × 24 = 10.5 hours gives
    // 10:30:00. 0.99999999 of a day is 86399.999 seconds and rounds to the next midnight. A
    // negative serial is no date and prints as a number.
    const Serial serials[] = {
        { 45306, false, NumberKind::Date, "2024-01-15" },
        { 45306.4375, false, NumberKind::Date, "2024-01-15 10:30:00" },
        { 45306.99999999, false, NumberKind::Date, "2024-01-16" }, // rounds to the second
        { 1, false, NumberKind::Date, "1900-01-01" },
        { 59, false, NumberKind::Date, "1900-02-28" },
        { 61, false, NumberKind::Date, "1900-03-01" },
        { 0, true, NumberKind::Date, "1904-01-01" },
        { 0.5, false, NumberKind::Time, "12:00:00" },
        { -1, false, NumberKind::Date, "-1" }, // no date: the number
        { 12.5, false, NumberKind::Plain, "12.5" },
    };
    for (const Serial& s : serials)
        EXPECT_EQ(qv::sheetio::FormattedNumberText(s.v, s.date1904, s.kind), U(s.text)) << s.v;
    // Takes zero-based indices and gives a one-based row number with column letters.
    EXPECT_EQ(qv::sheetio::CellPlace(0, 27), U("第1行AB列"));
}

} // namespace
