#pragma once
// The file formats behind spreadsheet.h, one reader and one writer per format, and the small rules they
// share. Callers use spreadsheet.h; tests reach in here for the rules.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

#include "app/spreadsheet.h"

namespace qv::sheetio {

// Limits of what is read, so that a hostile or broken file cannot take the memory: an .xlsx part
// uncompressed, a whole file, and the cells with text kept from one sheet.
inline constexpr qint64 kMaxPartBytes = 128LL * 1024 * 1024;
inline constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
inline constexpr size_t kMaxCells = 2'000'000;
// The longest text a cell takes (Excel's own limit), in UTF-16 units.
inline constexpr int kMaxCellChars = 32767;

// Texts of the failures, as the user reads them after "读取Excel表格失败：" or "导出失败：".
QString MsgCannotOpen();
QString MsgNotSpreadsheet();
QString MsgDamaged();
QString MsgTooLarge();
QString MsgEncrypted();

// .xlsx from the file's bytes.
bool ReadXlsx(const QByteArray& bytes, SheetData& out, QString* error);
// .xls from a file: BIFF8 workbooks through ReadBiff8, older ones through FreeXL (which opens files only).
bool ReadXls(const QString& path, SheetData& out, QString* error);
enum class BiffResult { Done, Failed, NotBiff8 };
// The first worksheet of a BIFF8 workbook in a compound file; NotBiff8 for an older workbook (BIFF5 and
// before), which the caller reads otherwise.
BiffResult ReadBiff8(const QByteArray& file, SheetData& out, QString* error);

bool WriteXlsx(const QString& path, const QString& sheetName, const SheetTable& table, QString* error);
// A BIFF8 workbook of text cells in a compound file, whole in memory.
bool BuildXls(const QString& sheetName, const SheetTable& table, QByteArray& out, QString* error);

// A ZIP entry name as a part name of the package: "/" separators, no "." segments, lower case (part names
// compare without letter case). Names without the UTF-8 flag are UTF-8 when they decode as such, else GBK.
// Nothing for a name that is empty, absolute, carries a drive letter or climbs out of the package with "..".
std::optional<QString> ZipEntryPartName(const QByteArray& raw, bool utf8Flag);
// A relationship target seen from the part `source` ("xl/workbook.xml"): relative to its folder, or from
// the package root when it starts with "/". Nothing when it climbs out of the package.
std::optional<QString> ResolveRelTarget(const QString& source, const QString& target);
// Undoes the _xHHHH_ escapes OOXML uses for characters XML cannot carry ("_x005F_" stands for "_").
QString DecodeOoxmlEscapes(const QString& text);
// A number as a cell shows it without a format: whole numbers without a point, others in at most 15
// significant digits ("12.5", "0.3", "6901234567890").
QString NumberText(double v);
// Column letters ("A", "AB") of a cell reference to the column from 0; -1 when there are none.
int ColumnFromRef(const QString& ref);
// `text` cut to kMaxCellChars without splitting a surrogate pair.
QString CapCellText(const QString& text);
// Little-endian numbers of the binary format, appended to or read from a byte array (reads unchecked: the
// caller checks the bounds).
inline void Put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline void Put32(QByteArray& b, quint32 v)
{
    Put16(b, quint16(v & 0xFFFF));
    Put16(b, quint16(v >> 16));
}
inline quint16 Get16(const QByteArray& b, qint64 at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}
inline quint32 Get32(const QByteArray& b, qint64 at)
{
    return quint32(Get16(b, at)) | quint32(Get16(b, at + 2)) << 16;
}

// A cell's place as the user names it: row from 1, column in letters ("第3行C列").
QString CellPlace(int row, int col);
// The refusal of a formula cell whose result the file does not hold.
QString MsgFormulaWithoutValue(int row, int col);

// Whether the parsed tokens of an .xls formula give text whatever their arguments: a "&", a text function
// (CONCATENATE, TEXT, LEFT...), a string constant, or IF/CHOOSE between texts. Such a formula saved with a
// number as its result does not hold its value. False when the tokens cannot tell (or cannot be read).
bool BiffFormulaGivesText(const QByteArray& tokens);
// The first cell (row, column) of the shared or array formula a cell's tokens only point at; nothing for a
// formula of its own.
std::optional<std::pair<int, int>> BiffFormulaBase(const QByteArray& tokens);

// How a number format shows its number: as it is, as a date (with or without a time), or as a time only.
enum class NumberKind { Plain, Date, Time };
// By the format's id (the built-in date and time formats, East Asian ones included) or, for a format of the
// file's own, by its code: date letters (y, d, or m beside them) or time letters (h, s) outside quotes,
// brackets and escapes. Elapsed times ("[h]:mm") and text ("@") stay plain.
NumberKind NumberKindOf(int formatId, const QString& code);
// A serial date (days from 1899-12-30, or from 1904-01-01 in 1904 mode) as "yyyy-MM-dd", with " hh:mm:ss"
// when the time of day is not midnight; a time only as "hh:mm:ss". Empty for a number no date can hold.
QString SerialDateText(double serial, bool date1904, NumberKind kind);
// The number of a cell as the user reads it under its format.
QString FormattedNumberText(double v, bool date1904, NumberKind kind);

} // namespace qv::sheetio
