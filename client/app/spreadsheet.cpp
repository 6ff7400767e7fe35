/*
 * Exports lists to spreadsheet files and imports a sheet as JSON rows. Each export is written to a
 * temporary file beside the target, and ReplaceFile then moves it over the target. Each import
 * checks the first bytes of the file to choose the .xlsx or .xls reader. The reader fills a sparse
 * SheetData, and SheetRowsToJson maps its header row to members. Every file dialog goes through
 * RunSheetDialog, which a hook can answer. SaveSheetTable and ImportExcelSheet tie the dialog, the
 * busy cursor, the read or write and the final message together.
 */
#include "app/spreadsheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "app/msgbox.h"
#include "app/spreadsheet_formats.h"
#include "core/text.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

QString Trim(const QString& s)
{
    return QString::fromStdString(qv::TrimCtl(s.toStdString()));
}

QString SheetFilter()
{
    return U("Excel文件 (*.xlsx *.xls)");
}

// Reading or writing a workbook blocks the main thread for a moment.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The hook is a function-local static, so it exists before its first use. It stays empty, and real
// dialogs are shown, until SetSheetDialogHook sets it.
qv::SheetDialogHook& DialogHook()
{
    static qv::SheetDialogHook hook;
    return hook;
}

// Moves the finished file over the target; std::rename replaces atomically where the system allows it.
// The temporary file was made for the owner only; the export gets the mode any new file of the user gets.
bool ReplaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_UNIX
    // The mask can only be read by setting it, so it is set to 0 and restored at once. The file
    // then gets 0666 minus the mask; a mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(from).constData(), 0666 & ~mask);
#endif
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // This is the fallback when std::rename fails. The existing target is removed first and Qt's
    // rename is tried. If removing fails, the old file stays in place and the call returns false.
    if (QFile::exists(to) && !QFile::remove(to))
        return false;
    return QFile::rename(from, to);
}

bool WriteXlsxReplacing(const QString& path, const QString& sheetName, const qv::SheetTable& table, QString* error)
{
    const QFileInfo target(path);
    // The temporary file is created in the target's folder, so the final move stays within that
    // folder. For example, "list.xlsx" gives ".~list_XXXXXX.xlsx", with the X's replaced by unique
    // characters.
    QTemporaryFile tmp(target.absoluteDir().filePath(".~" + target.completeBaseName() + "_XXXXXX.xlsx"));
    if (!tmp.open()) {
        if (error)
            *error = qv::sheetio::MsgCannotOpen();
        return false;
    }
    // The file is closed because WriteXlsx opens it again by name. If the move never happens, the
    // QTemporaryFile removes the leftover file when it goes out of scope.
    tmp.close();
    if (!qv::sheetio::WriteXlsx(tmp.fileName(), sheetName, table, error))
        return false;
    if (!ReplaceFile(tmp.fileName(), target.absoluteFilePath())) {
        if (error)
            *error = qv::sheetio::MsgCannotOpen();
        return false;
    }
    return true;
}

bool WriteXlsReplacing(const QString& path, const QString& sheetName, const qv::SheetTable& table, QString* error)
{
    QByteArray bytes;
    if (!qv::sheetio::BuildXls(sheetName, table, bytes, error))
        return false;
    const QFileInfo target(path);
    QTemporaryFile tmp(target.absoluteDir().filePath(".~" + target.completeBaseName() + "_XXXXXX.xls"));
    // A short write or a failed flush counts as failure, so a truncated file is never moved over
    // the target.
    if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
        if (error)
            *error = qv::sheetio::MsgCannotOpen();
        return false;
    }
    tmp.close();
    if (!ReplaceFile(tmp.fileName(), target.absoluteFilePath())) {
        if (error)
            *error = qv::sheetio::MsgCannotOpen();
        return false;
    }
    return true;
}

} // namespace

namespace qv {

void SheetData::set(int row, int col, const QString& text)
{
    // Negative coordinates are ignored without an error.
    if (row < 0 || col < 0)
        return;
    auto rowIt = m_rows.find(row);
    // An empty text erases the cell, and also its row if the row becomes empty. This keeps lastRow
    // and lastColumn accurate and keeps m_count counting only cells with text.
    if (text.isEmpty()) {
        if (rowIt != m_rows.end() && rowIt->second.erase(col) > 0) {
            --m_count;
            if (rowIt->second.empty())
                m_rows.erase(rowIt);
        }
        return;
    }
    std::map<int, QString>& cells = m_rows[row];
    // inserted is false when an existing cell is overwritten, so the count does not change in that
    // case.
    auto [it, inserted] = cells.insert_or_assign(col, text);
    (void)it;
    if (inserted)
        ++m_count;
}

QString SheetData::cell(int row, int col) const
{
    auto rowIt = m_rows.find(row);
    if (rowIt == m_rows.end())
        return {};
    auto it = rowIt->second.find(col);
    return it == rowIt->second.end() ? QString() : it->second;
}

int SheetData::lastRow() const
{
    // The rows map is ordered, so its last key is the highest row that holds text.
    return m_rows.empty() ? -1 : m_rows.rbegin()->first;
}

int SheetData::lastColumn() const
{
    // Each row can end at a different column, so every row's highest key is checked. For example,
    // rows {0: {2}, 5: {0}} give 2.
    int last = -1;
    for (const auto& [row, cells] : m_rows) {
        (void)row;
        if (!cells.empty())
            last = std::max(last, cells.rbegin()->first);
    }
    return last;
}

void SheetData::clear()
{
    m_rows.clear();
    m_count = 0;
}

SheetFormat SheetFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "xlsx")
        return SheetFormat::Xlsx;
    if (suffix == "xls")
        return SheetFormat::Xls;
    return SheetFormat::Unknown;
}

bool WriteSheetFile(const QString& path, const QString& sheetName, const SheetTable& table, QString* error)
{
    switch (SheetFormatForPath(path)) {
    case SheetFormat::Xlsx:
        return WriteXlsxReplacing(path, SheetNameFor(sheetName), table, error);
    case SheetFormat::Xls:
        return WriteXlsReplacing(path, SheetNameFor(sheetName), table, error);
    case SheetFormat::Unknown:
        break;
    }
    if (error)
        *error = U("不支持的文件类型，请保存为 .xlsx 或 .xls 文件");
    return false;
}

bool ReadSheetFile(const QString& path, SheetData& out, QString* error)
{
    // The output is cleared first, so content from an earlier call never survives this one.
    out.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = sheetio::MsgCannotOpen();
        return false;
    }
    // The size limit is checked before readAll loads the whole file into memory.
    if (f.size() > sheetio::kMaxFileBytes) {
        if (error)
            *error = sheetio::MsgTooLarge();
        return false;
    }
    // peek does not move the read position. The format is chosen from the content: "PK" goes to
    // the .xlsx reader, the eight-byte signature below to the .xls reader, and anything else is
    // refused.
    const QByteArray head = f.peek(8);
    if (head.startsWith("PK")) {
        const QByteArray bytes = f.readAll();
        f.close();
        return sheetio::ReadXlsx(bytes, out, error);
    }
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) {
        f.close();
        // The .xls reader gets the path rather than the bytes, so the file is closed here without
        // being read.
        return sheetio::ReadXls(path, out, error);
    }
    if (error)
        *error = sheetio::MsgNotSpreadsheet();
    return false;
}

QString MapImportHeader(const QStringList& mapping, const QString& header)
{
    const QString h = Trim(header);
    if (h.isEmpty())
        return {};
    for (const QString& line : mapping) {
        // The line is split at its first '='. "名称=name" maps the header "名称" to "name", and
        // "a=b=c" maps "a" to "b=c".
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        if (Trim(line.left(eq)).compare(h, Qt::CaseInsensitive) == 0)
            return Trim(line.mid(eq + 1));
    }
    return {};
}

Json SheetRowsToJson(const SheetData& sheet, const QStringList& mapping)
{
    Json rows = Json::array();
    std::vector<std::pair<int, std::string>> columns;
    // Row 0 is scanned up to the last column of the whole sheet. Columns whose header maps to no
    // member are skipped. With no mapped column at all, an empty array is returned.
    for (int c = 0; c <= sheet.lastColumn(); ++c) {
        const QString member = MapImportHeader(mapping, sheet.cell(0, c));
        if (!member.isEmpty())
            columns.emplace_back(c, member.toStdString());
    }
    if (columns.empty())
        return rows;
    for (const auto& [r, cells] : sheet.rows()) {
        // Row 0 holds the headers. The map contains only rows with text, so blank rows are never
        // visited.
        if (r < 1)
            continue;
        Json obj = Json::object();
        bool any = false;
        for (const auto& [c, member] : columns) {
            auto it = cells.find(c);
            const std::string text = it == cells.end() ? std::string() : TrimCtl(it->second.toStdString());
            any = any || !text.empty();
            // The member is written even when the cell is empty, so a later column mapped to the
            // same member overwrites an earlier one.
            obj[member] = text;
        }
        if (!any)
            continue;
        // The number stored is the row's number as shown on the sheet, counted from 1: map row 1
        // becomes 2.
        obj["__row"] = r + 1;
        rows.push_back(std::move(obj));
    }
    return rows;
}

QString SheetExportName(const QString& title, const QDateTime& at)
{
    return title + at.toString("yyyyMMddhhmmss");
}

QString SheetNameFor(const QString& title)
{
    QString name;
    for (QChar ch : title)
        name += (QStringLiteral("[]:*?/\\").contains(ch) || ch.unicode() < 0x20) ? QChar('_') : ch;
    while (name.startsWith('\''))
        name.remove(0, 1);
    while (name.endsWith('\''))
        name.chop(1);
    // The name is cut to 31 characters, or to 30 when character 31 would start a surrogate pair,
    // so no half pair is left. Apostrophes are trimmed again afterwards, because the cut may leave
    // one at the end.
    if (name.size() > 31)
        name.truncate(name.at(30).isHighSurrogate() ? 30 : 31);
    while (name.endsWith('\''))
        name.chop(1);
    // A name left empty or made only of blanks becomes "Sheet1".
    if (name.trimmed().isEmpty())
        return "Sheet1";
    // Excel keeps this name for itself.
    if (name.compare("History", Qt::CaseInsensitive) == 0)
        name += '_';
    return name;
}

void SetSheetDialogHook(SheetDialogHook hook)
{
    DialogHook() = std::move(hook);
}

QString RunSheetDialog(const SheetDialogRequest& request)
{
    // The hook's answer is returned without showing any dialog.
    if (DialogHook())
        return DialogHook()(request);
    QFileDialog dlg(request.parent, request.title);
    dlg.setObjectName(request.save ? "dlg_sheet_save" : "dlg_sheet_open");
    dlg.setNameFilter(request.filter);
    dlg.setDefaultSuffix(request.defaultSuffix);
    if (request.save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.selectFile(request.fileName);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancelling returns an empty path. value(0) also gives an empty path when nothing was
    // selected.
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.selectedFiles().value(0);
}

// The save dialog, then the write; its failure is shown over `parent`.
bool SaveSheetTable(QWidget* parent, const QString& title, const SheetTable& table)
{
    SheetDialogRequest req;
    req.save = true;
    req.parent = parent;
    req.title = U("表格另存为");
    req.fileName = SheetExportName(title, QDateTime::currentDateTime());
    req.filter = SheetFilter();
    req.defaultSuffix = "xlsx";
    const QString path = RunSheetDialog(req);
    if (path.isEmpty())
        return false;
    QString error;
    bool ok = false;
    {
        BusyCursor busy;
        // The busy cursor lives in an inner scope, so it is restored before the message box
        // appears.
        ok = WriteSheetFile(path, title, table, &error);
    }
    // Says where the file went: the folder picked in the save dialog is easily forgotten.
    ShowInfo(parent,
        ok ? U("导出成功，文件已保存到：") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
           : U("导出失败：") + error);
    return ok;
}

} // namespace qv

std::optional<qv::Json> ImportExcelSheet(QWidget* owner, const QString& title, const QStringList& mapping)
{
    qv::SheetDialogRequest req;
    req.parent = owner;
    req.title = title.isEmpty() ? U("请选择要导入的Excel表格") : title;
    req.filter = SheetFilter();
    req.defaultSuffix = "xlsx";
    const QString path = qv::RunSheetDialog(req);
    if (path.isEmpty())
        return std::nullopt;

    qv::SheetData sheet;
    QString error;
    bool ok = false;
    qv::Json rows;
    {
        BusyCursor busy;
        ok = qv::ReadSheetFile(path, sheet, &error);
        if (ok)
            rows = qv::SheetRowsToJson(sheet, mapping);
    }
    if (!ok) {
        qv::ShowInfo(owner, U("读取Excel表格失败：") + error);
        return std::nullopt;
    }
    // The result is empty when no header maps to a member, or when every mapped cell of every data
    // row is blank.
    if (rows.empty()) {
        qv::ShowInfo(owner, U("表格中没有可导入的数据"));
        return std::nullopt;
    }
    return rows;
}
