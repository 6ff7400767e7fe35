#pragma once
// Table items: the lines of a bill over pages, a header row, and on the last page a summary row with column
// totals and the total in upper-case money words.
#include <QRect>

#include <vector>

#include "core/json.h"
#include "templates/template_types.h"

class QPainter;

namespace qv {

// The data array a table shows and its shape. Rows of arrays: the first element is the header row and the
// later ones hold cells by position. Rows of objects: each element is a row, cells found by FieldName.
struct TableData
{
    const Json* array = nullptr; // nullptr: no data (no binding, or it does not lead to an array)
    bool hasHeader = false; // rows of arrays
    int total = 0; // elements
    int dataRows = 0; // elements that are data rows
    int cols = 1; // Cols, raised to the header row's length; 1..kColsMax
};
TableData TableDataOf(const TTableItem& table, const Json* data);

// Rows per page, header included: Rows, but at least 2 and at most kRowsMax.
int TableRowsPerPage(const TTableItem& table);

// Pages the table needs for its data (1 without data). With a summary row and data that fill the last page
// exactly, one more page holds the summary.
int TablePageCount(const TTableItem& table, const Json* data);

// Pixel width per column (cols entries); -1 for a hidden column. Automatic columns share what the fixed
// ones leave, and the last positive column takes the rounding rest.
std::vector<int> TableColumnWidths(const TTableItem& table, int cols, int boxWidth, double scaleX);

// Per column, the total over all data rows of the columns with NeedSummary or NeedRMB (0 for the others).
std::vector<double> TableColumnSums(const TTableItem& table, const TableData& td);

// A grid line in the painter's pen (solid, one pixel wide): the pixels painter.drawLine sets. On an image
// a horizontal or vertical one is filled as a one-pixel rectangle, many times faster than stroking it.
void DrawGridLine(QPainter& painter, int x1, int y1, int x2, int y2);

// Draws page `pageIndex` of the table into `box` (device pixels). Throws TemplateRenderError for a cell
// value without text.
void DrawTable(QPainter& painter, const TTableItem& table, const Json* data, const QRect& box, double scaleX,
    double scaleY, int pageIndex, int pageCount);

} // namespace qv
