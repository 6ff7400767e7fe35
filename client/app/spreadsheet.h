#pragma once
// Spreadsheet export of the lists and import of a sheet into JSON rows. Files are .xlsx (written with
// libxlsxwriter, read with libzip and QXmlStreamReader) or .xls (written by our own BIFF8 writer, read from
// the BIFF8 records, older workbooks with FreeXL). Everything runs on the main thread.
//
// A page exports with one call:   ExportGridToExcel(grid(), "商品资料", this);   (modules/common/sheetexport.h)
// and imports with:               std::optional<qv::Json> rows = ImportExcelSheet(this, title, {"名称=name"});
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <map>
#include <optional>

#include "core/json.h"

class QWidget;

namespace qv {

// One worksheet as text, cells by row and column (both from 0). Only cells with text are kept, so a sheet
// whose formatting reaches far beyond its data costs nothing.
class SheetData
{
public:
    void set(int row, int col, const QString& text); // an empty text clears the cell
    QString cell(int row, int col) const;
    int lastRow() const; // -1 for an empty sheet
    int lastColumn() const; // -1 for an empty sheet
    size_t cellCount() const { return m_count; }
    const std::map<int, std::map<int, QString>>& rows() const { return m_rows; }
    void clear();

private:
    std::map<int, std::map<int, QString>> m_rows;
    size_t m_count = 0;
};

// What an export writes: row 0 the captions, then the data rows; every cell text.
using SheetTable = QVector<QStringList>;

enum class SheetFormat { Unknown, Xlsx, Xls };
// By the file name's extension, letter case ignored.
SheetFormat SheetFormatForPath(const QString& path);

// Writes `table` as the one worksheet, named after `sheetName` (made valid: SheetNameFor), of a new file in
// the format of the path's extension. The file is written beside the target and moved over it only when
// complete, so a failed export never leaves half a file nor destroys the one it was to replace. False, with
// the reason in `error`, when it could not be written.
bool WriteSheetFile(const QString& path, const QString& sheetName, const SheetTable& table, QString* error = nullptr);

// Reads the first worksheet (in the workbook's tab order) of an .xlsx or .xls file; the format is taken from
// the content, so a workbook saved under the other extension still reads. Numbers read as their shortest
// text (12.50 as "12.5"), numbers under a date format as "yyyy-MM-dd" (" hh:mm:ss" added when there is a time
// of day), booleans as "TRUE"/"FALSE", errors as their code ("#N/A"), formulas as the result saved with the
// file. A formula saved without its result is refused with its row and column, not read as empty.
// False, with the reason in `error`, for a file that cannot be read.
bool ReadSheetFile(const QString& path, SheetData& out, QString* error = nullptr);

// The member a header maps to through lines "header=member" (split at the first "="; lines without "=" are
// ignored): the first line whose header equals `header`, both trimmed, letter case ignored. Empty when none.
QString MapImportHeader(const QStringList& mapping, const QString& header);

// Row 0 holds the headers; every later row with at least one non-empty mapped cell becomes an object of
// member -> trimmed cell text (later columns of the same member win, even when empty) plus "__row", the
// row's number on the sheet (the first data row is 2). Sheet order.
Json SheetRowsToJson(const SheetData& sheet, const QStringList& mapping);

// The name the save dialog proposes: `title` followed by the time as yyyyMMddhhmmss.
QString SheetExportName(const QString& title, const QDateTime& at);
// `title` as a worksheet name: at most 31 characters, none of []:*?/\, no apostrophe at either end;
// "Sheet1" when nothing is left.
QString SheetNameFor(const QString& title);

// The file dialogs of export and import. Tests answer them through a hook: it gets what the dialog would show
// and returns the chosen path, empty for cancel.
struct SheetDialogRequest
{
    bool save = false;
    QWidget* parent = nullptr;
    QString title;
    QString fileName; // the proposed name (save only)
    QString filter; // "Excel文件 (*.xlsx *.xls)"
    QString defaultSuffix; // "xlsx"
};
using SheetDialogHook = std::function<QString(const SheetDialogRequest&)>;
void SetSheetDialogHook(SheetDialogHook hook);
// The dialog as the user sees it (or the hook's answer).
QString RunSheetDialog(const SheetDialogRequest& request);
// The save dialog (proposing SheetExportName(title)), then the write; a failure is shown over `parent`.
// True when a file was written.
bool SaveSheetTable(QWidget* parent, const QString& title, const SheetTable& table);

} // namespace qv

// Lets the user pick a spreadsheet and reads its first sheet into rows (SheetRowsToJson). Nothing when the
// dialog is cancelled (no message), the file cannot be read ("读取Excel表格失败：" and the reason) or holds no
// data row ("表格中没有可导入的数据"). `title` empty: "请选择要导入的Excel表格".
std::optional<qv::Json> ImportExcelSheet(QWidget* owner, const QString& title, const QStringList& mapping);
