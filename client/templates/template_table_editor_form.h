#pragma once
// The table item's editor: rows per page, filling empty rows, wrapping, font, and one grid row per column
// with its title, field, width, alignment, total, hidden and upper-case total. The grid offers the columns
// the data has; the number of columns is not changed here (columns are hidden instead).
#include <QDialog>
#include <vector>

#include "core/json.h"
#include "templates/template_item_editors.h"
#include "templates/template_types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace qv::editors {

// One grid row as the editor shows it.
struct TableColumnRow
{
    QString title;
    QString field;
    QString width = QStringLiteral("0");
    QString align; // "左对齐", "右对齐" or "居中"
    bool summary = false;
    bool hidden = false;
    bool rmb = false;

    bool operator==(const TableColumnRow& o) const
    {
        return title == o.title && field == o.field && width == o.width && align == o.align && summary == o.summary
            && hidden == o.hidden && rmb == o.rmb;
    }
    bool operator!=(const TableColumnRow& o) const { return !(*this == o); }
};

struct TableEditorRows
{
    std::vector<TableColumnRow> rows; // at least one
    QStringList fields; // member names of the data's first row object
    // The leading rows that are columns of the table (its Cols, its settings, a header row's cells); the rows
    // after them are columns of the data the table does not have.
    int tableRows = 1;
};

// The grid rows for `table` over `data`: as many as the table's columns, raised to what the data's first
// row holds, and never fewer than the column settings (or than one).
TableEditorRows BuildTableEditorRows(const TTableItem& table, const Json* data);

// The grid rows the editor's OK writes: the table's own columns, and the data's further columns only up to
// the last one the user changed (settings go by position, so the ones before it come along as shown).
std::vector<TableColumnRow> RowsToWrite(const TableEditorRows& loaded, const std::vector<TableColumnRow>& now);

// The table after the editor's OK: rows per page from `rowsText` (at least 1), one column per grid row, and
// the width raised to the fixed columns' sum (set to it when no visible column is automatic).
void ApplyTableEditorRows(TTableItem& table, const QString& rowsText, const std::vector<TableColumnRow>& rows);

} // namespace qv::editors

class TFormTableEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TFormTableEdit(QWidget* parent = nullptr);

    // Fills the controls from `item` (kept, not owned) and the first row of its data array in `data`.
    void LoadItem(TTableItem* item, const qv::Json* data);
    // Writes the controls into the item and closes with OK. Nothing changed in the dialog: the item stays
    // exactly as it was (its stored text too), whatever columns the data offered.
    void BtnOkClick();

    // Grid columns.
    enum { gcTitle, gcField, gcWidth, gcAlign, gcSummary, gcHidden, gcRmb, gcCount };
    // A cell as text; the three check box columns read "1" or "0".
    QString CellText(int row, int col) const;
    void SetCellText(int row, int col, const QString& text);
    int ColumnRows() const;

    QLineEdit* EdRows = nullptr;
    QCheckBox* ChkFillEmptyRows = nullptr;
    QCheckBox* ChkWrap = nullptr;
    QTableWidget* GridColumns = nullptr;
    QComboBox* CmbFontName = nullptr;
    QLineEdit* EdFontSize = nullptr;
    TColorButton* ColorButton1 = nullptr;
    QCheckBox* ChkBold = nullptr;
    QCheckBox* ChkItalic = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    // Everything the dialog shows, to tell whether the user changed anything.
    struct State
    {
        std::vector<qv::editors::TableColumnRow> rows;
        QStringList texts; // rows, font name, font size
        int color = 0;
        int flags = 0; // bold, italic, wrap, fill empty rows
        bool operator==(const State& o) const
        {
            return rows == o.rows && texts == o.texts && color == o.color && flags == o.flags;
        }
    };
    State CurrentState() const;

    TTableItem* FItem = nullptr;
    QStringList FFields;
    qv::editors::TableEditorRows FLoaded;
    State FLoadedState;
};
