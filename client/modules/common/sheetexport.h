#pragma once
// Export of what a list shows to a spreadsheet: reads the grid or list view, then hands the table to the
// sheet writers of app/spreadsheet.
#include <QString>

class QTreeWidget;
class QWidget;
class TListGrid;

// Saves what `grid` shows (visible columns in the order shown, cells as displayed) to a spreadsheet the user
// names; `parent` owns the dialog and the messages (the grid's window when null). True when a file was
// written. A grid that was never given a list answers "没有数据可以导出"; one given an empty list writes
// its header row.
bool ExportGridToExcel(TListGrid* grid, const QString& title, QWidget* parent = nullptr);
// The same for a report-style list: every column, the item's text then its sub-items.
bool ExportListViewToExcel(QTreeWidget* view, const QString& title, QWidget* parent = nullptr);
