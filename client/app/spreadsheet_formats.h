#pragma once
// The file formats behind spreadsheet.h, one reader and one writer per format, and the small rules they
// share. Callers use spreadsheet.h; tests reach in here for the rules.
#include <QByteArray>
#include <QString>
#include <optional>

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
// .xls from a file (FreeXL opens files only).
bool ReadXls(const QString& path, SheetData& out, QString* error);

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

} // namespace qv::sheetio
