/*
 * Turns a grid or a tree list into a table of strings, header row first, and hands it to
 * SaveSheetTable with a title and a dialog parent. Each exporter refuses a missing or empty source
 * with a message and returns false; otherwise it returns what SaveSheetTable returns.
 */
#include "modules/common/sheetexport.h"

#include <QStringList>
#include <QTreeWidget>

#include "app/msgbox.h"
#include "app/spreadsheet.h"
#include "controls/listgrid.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

QWidget* DialogParent(QWidget* parent, QWidget* control)
{
    // A given parent wins; otherwise the control's top-level window is used, or null when there is
    // no control.
    if (parent)
        return parent;
    return control ? control->window() : nullptr;
}

} // namespace

bool ExportGridToExcel(TListGrid* grid, const QString& title, QWidget* parent)
{
    parent = DialogParent(parent, grid);
    // A list that came back empty still has its columns: it exports as the header row.
    if (!grid || !grid->model()->isLoaded()) {
        qv::ShowInfo(parent, U("没有数据可以导出"));
        return false;
    }
    QVector<int> columns;
    // Columns follow the on-screen order and hidden ones are skipped. With visual order 2, 0, 1
    // and column 0 hidden, the sheet has column 2, then column 1.
    for (int c : grid->visualOrder())
        if (grid->isColumnVisible(c))
            columns.push_back(c);
    const TJsonRowModel* model = grid->model();
    qv::SheetTable table;
    // One line per grid row, plus the header.
    table.reserve(grid->rowCount() + 1);
    QStringList head;
    for (int c : columns)
        head << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    table.push_back(head);
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList line;
        line.reserve(columns.size());
        for (int c : columns)
            line << model->displayText(r, c);
        table.push_back(line);
    }
    return qv::SaveSheetTable(parent, title, table);
}

bool ExportListViewToExcel(QTreeWidget* view, const QString& title, QWidget* parent)
{
    parent = DialogParent(parent, view);
    // Unlike the grid, an empty tree list is refused. Only top-level items are written, so child
    // items never reach the sheet.
    if (!view || view->topLevelItemCount() == 0) {
        qv::ShowInfo(parent, U("没有数据可以导出"));
        return false;
    }
    const int cols = view->columnCount();
    qv::SheetTable table;
    QStringList head;
    for (int c = 0; c < cols; ++c)
        head << view->headerItem()->text(c);
    table.push_back(head);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = view->topLevelItem(i);
        QStringList line;
        for (int c = 0; c < cols; ++c)
            line << item->text(c);
        table.push_back(line);
    }
    return qv::SaveSheetTable(parent, title, table);
}
