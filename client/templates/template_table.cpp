/*
 * Draws a table item of a template page by page from the array its TableDataBinding names in the
 * Data. TableDataOf reads that array (a first element that is itself an array is a header row),
 * TablePageCount splits its data rows into pages of Rows minus one header line, and DrawTable
 * draws one page: grid, header, that page's rows and, on the last page only, the summary row. The
 * summary row holds column sums from TableColumnSums over every data row and, when a column asks
 * for it, the total of one column in Chinese capital money text.
 */
#include "templates/template_table.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/moneycap.h"
#include "core/numfmt.h"
#include "templates/template_binding.h"
#include "templates/template_renderer.h"

namespace qv {
namespace {

// A cell never shows more than this; longer texts only cost layout time.
constexpr int kMaxCellChars = 4000;

// Alignment 1 is right, 2 is centre, and any other value, including unknown ones, is left.
int HAlign(int alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// Object rows print numbers with up to four decimals and no trailing zeros ("0.####").
QString CellValueText(const Json& v)
{
    // Integers print exactly through their own type instead of passing through a double.
    if (v.is_number_integer())
        return QString::number(v.get<std::int64_t>());
    if (v.is_number_unsigned())
        return QString::number(v.get<std::uint64_t>());
    if (v.is_number_float())
        return QString::fromStdString(FormatDec(4, v.get<double>()));
    // Strings, booleans and the rest read as BindingValueText shows them, the same as cells of
    // array rows.
    return BindingValueText(v);
}

// Decimal text as a number; anything else (blank, letters, "inf", hex) counts 0.
double TextToNumber(const QString& text)
{
    const QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty())
        return 0;
    // Letters are refused before strtod sees the text, so "inf", "nan" and "0x1A" all give 0
    // instead of what strtod would make of them.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return 0;
    char* end = nullptr;
    const double d = std::strtod(s.constData(), &end);
    // The whole text must be consumed and the result finite: "1e" leaves its "e" unread and counts
    // 0, and "1e999" overflows to infinity and counts 0.
    if (end != s.constData() + s.size() || !std::isfinite(d))
        return 0;
    return d;
}

// The member at position `j` in the object's iteration order; null when `j` lies outside it.
const Json* NthMember(const Json& obj, int j)
{
    if (j < 0 || static_cast<size_t>(j) >= obj.size())
        return nullptr;
    return &*std::next(obj.begin(), j);
}

// Columns beyond the Columns list have no settings of their own and use the table's alignment,
// with no title, field name or summary.
bool HasSettings(const TTableItem& t, int j)
{
    return j >= 0 && static_cast<size_t>(j) < t.Columns.size();
}

QString CellText(const TTableItem& t, const Json& row, int j)
{
    // Array rows are read by position and through BindingValueText only, so their numbers do not
    // get the four-decimal formatting of object rows.
    if (row.is_array()) {
        if (static_cast<size_t>(j) < row.size())
            return BindingValueText(row[static_cast<size_t>(j)]);
        return QString();
    }
    if (!row.is_object())
        return QString();
    // An object row takes the column's FieldName path when it has one, else its `j`-th member.
    if (HasSettings(t, j) && !t.Columns[j].FieldName.isEmpty()) {
        const Json* v = FindPath(row, t.Columns[j].FieldName.toStdString());
        return v ? CellValueText(*v) : QString();
    }
    const Json* v = NthMember(row, j);
    return v ? CellValueText(*v) : QString();
}

void DrawCellText(QPainter& painter, const QRect& rect, int flags, bool wrap, QString text)
{
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    // Cut before wrapping so the cost of the wrap layout stays bounded.
    if (text.size() > kMaxCellChars)
        text.truncate(kMaxCellChars);
    if (wrap && rect.width() > 0)
        text = PrepareWrapText(QFontMetricsF(painter.font(), painter.device()), text, rect.width());
    painter.drawText(rect, flags, text);
}

} // namespace

void DrawGridLine(QPainter& painter, int x1, int y1, int x2, int y2)
{
    // Only where a rectangle sets the very pixels of the stroke: whole-pixel positions on a raster device, no
    // antialiasing, an opaque solid pen of one pixel or less (a square cap covers both end pixels).
    const QPen& pen = painter.pen();
    const QTransform& t = painter.deviceTransform();
    // Exactly one pair of coordinates equal: horizontal or vertical, never a single point or a
    // slant.
    const bool straight = (x1 == x2) != (y1 == y2);
    if (straight && painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster
        && !painter.testRenderHint(QPainter::Antialiasing) && pen.style() == Qt::SolidLine
        && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 && pen.widthF() <= 1
        && painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver
        && t.type() <= QTransform::TxTranslate && t.dx() == std::trunc(t.dx()) && t.dy() == std::trunc(t.dy())) {
        // A QRect from two corner points includes both of them, so a line from x 10 to x 20 fills
        // 11 pixels, the ones the square-capped stroke covers.
        painter.fillRect(
            QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))), pen.color());
        return;
    }
    painter.drawLine(x1, y1, x2, y2);
}

int TableRowsPerPage(const TTableItem& table)
{
    // At least 2 rows, one header line and one body row, so a page always holds a data row and
    // TablePageCount never divides by zero.
    return std::clamp(table.Rows, 2, tplclamp::kRowsMax);
}

TableData TableDataOf(const TTableItem& table, const Json* data)
{
    TableData td;
    td.cols = std::clamp(table.Cols, 1, tplclamp::kColsMax);
    if (!data || table.TableDataBinding.isEmpty())
        return td;
    const Json* a = FindPath(*data, table.TableDataBinding.toStdString());
    if (!a || !a->is_array())
        return td;
    td.array = a;
    // Capped at 2^30 so the count fits in an int.
    const int count = static_cast<int>(std::min<size_t>(a->size(), 1u << 30));
    if (count > 0 && (*a)[0].is_array()) {
        td.hasHeader = true;
        td.total = count;
        td.dataRows = count - 1;
        const int headerLen = static_cast<int>(std::min<size_t>((*a)[0].size(), tplclamp::kColsMax));
        // A header longer than Cols widens the table: Cols 3 with a five-entry header draws 5
        // columns, up to kColsMax.
        td.cols = std::clamp(std::max(table.Cols, headerLen), 1, tplclamp::kColsMax);
    } else {
        td.total = td.dataRows = count;
    }
    return td;
}

int TablePageCount(const TTableItem& table, const Json* data)
{
    const TableData td = TableDataOf(table, data);
    if (!td.array || td.dataRows <= 0)
        return 1;
    const int bodyRows = TableRowsPerPage(table) - 1;
    int pages = (td.dataRows + bodyRows - 1) / bodyRows;
    // When the data fills the last page exactly, the summary row has no line left there and goes
    // onto a page of its own: with Rows 11 (10 body rows), 20 data rows make 2 pages, plus one for
    // the summary gives 3.
    if (table.NeedsSummaryRow() && td.dataRows % bodyRows == 0)
        ++pages;
    return std::max(1, pages);
}

std::vector<int> TableColumnWidths(const TTableItem& table, int cols, int boxWidth, double scaleX)
{
    std::vector<int> widths(static_cast<size_t>(std::max(cols, 0)), 0);
    int fixedMM = 0, fixedCount = 0, visible = 0;
    for (int j = 0; j < cols; ++j) {
        if (HasSettings(table, j) && !table.Columns[j].Visible) {
            // Hidden columns are marked -1 and take no width; callers skip every width of 0 or
            // less.
            widths[j] = -1;
            continue;
        }
        ++visible;
        if (HasSettings(table, j) && table.Columns[j].WidthMM > 0) {
            fixedMM += table.Columns[j].WidthMM;
            ++fixedCount;
        }
    }
    const int autoCount = visible - fixedCount;
    const int rest = std::max(0, boxWidth - MMToPixels(fixedMM, scaleX));
    // Columns without a width share what the fixed ones leave, each the same whole number of
    // pixels; a box narrower than the fixed columns leaves them 0.
    const int autoWidth = autoCount > 0 ? rest / autoCount : 0;
    int sum = 0, lastPositive = -1, doneMM = 0;
    for (int j = 0; j < cols; ++j) {
        if (widths[j] < 0)
            continue;
        const bool fixed = HasSettings(table, j) && table.Columns[j].WidthMM > 0;
        if (fixed && autoCount == 0) {
            // Borders at whole millimetres from the left edge, rounded once: columns that add up to the
            // table's width end exactly at its right edge, where rounding each width could miss it by pixels.
            widths[j] = MMToPixels(doneMM + table.Columns[j].WidthMM, scaleX) - MMToPixels(doneMM, scaleX);
            doneMM += table.Columns[j].WidthMM;
        } else {
            widths[j] = fixed ? MMToPixels(table.Columns[j].WidthMM, scaleX) : autoWidth;
        }
        if (widths[j] > 0) {
            sum += widths[j];
            lastPositive = j;
        }
    }
    // Pixels lost to the integer division go to the last visible column: a box of 100 px over 3
    // automatic columns gives 33, 33 and 34. Fixed columns alone are never stretched to the box.
    if (autoCount > 0 && sum < boxWidth && lastPositive >= 0)
        widths[lastPositive] += boxWidth - sum;
    return widths;
}

std::vector<double> TableColumnSums(const TTableItem& table, const TableData& td)
{
    // At least as long as Columns, so indexing by any column with settings, such as the RMB
    // column, stays inside it.
    std::vector<double> sums(std::max<size_t>(static_cast<size_t>(td.cols), table.Columns.size()), 0.0);
    if (!td.array)
        return sums;
    const Json& arr = *td.array;
    for (int i = td.hasHeader ? 1 : 0; i < td.total; ++i) {
        const Json& row = arr[static_cast<size_t>(i)];
        // Only columns with settings are summed, and the loop ends at the first column that has
        // none.
        for (int j = 0; j < td.cols && HasSettings(table, j); ++j) {
            const TTableColumn& c = table.Columns[j];
            if (!c.NeedSummary && !c.NeedRMB)
                continue;
            const Json* v = nullptr;
            // Header tables read each row by position; other tables read only object rows through
            // FieldName, so their array rows add nothing.
            if (td.hasHeader) {
                if (row.is_array() && static_cast<size_t>(j) < row.size())
                    v = &row[static_cast<size_t>(j)];
            } else if (row.is_object() && !c.FieldName.isEmpty()) {
                v = FindPath(row, c.FieldName.toStdString());
            }
            if (!v)
                continue;
            // Numbers add as they are; texts through TextToNumber, so "12.5" adds 12.5 and "abc"
            // adds 0.
            sums[j] += v->is_number() ? v->get<double>() : TextToNumber(BindingValueText(*v));
        }
    }
    return sums;
}

void DrawTable(QPainter& painter, const TTableItem& table, const Json* data, const QRect& box, double scaleX,
    double scaleY, int pageIndex, int pageCount)
{
    painter.setFont(TemplateFont(
        table.FontName.isEmpty() ? QStringLiteral("Arial") : table.FontName, table.FontSize, table.FontStyle, scaleY));
    const QColor textColor = TemplateColor(table.FontColor);
    const QPen gridPen(Qt::black, 1);

    const TableData td = TableDataOf(table, data);
    const int rowsPerPage = TableRowsPerPage(table);
    const int bodyRows = rowsPerPage - 1;
    // Array index of this page's first data row, past the header when there is one: with Rows 11
    // and a header, page index 1 starts at 1 × 10 + 1 = 11. Kept in long long so a large page
    // index cannot overflow.
    const long long start = static_cast<long long>(pageIndex) * bodyRows + (td.hasHeader ? 1 : 0);
    int rowsOnPage = 0;
    if (td.array) {
        // The last row on the page, held back to the last element of the array.
        const long long last = std::min<long long>(start + bodyRows - 1, td.total - 1);
        rowsOnPage = static_cast<int>(std::max<long long>(0, last - start + 1));
    }
    int rmbColumn = -1;
    // When several columns ask for the capital-money total, the last one is used.
    for (size_t j = 0; j < table.Columns.size(); ++j)
        if (table.Columns[j].NeedRMB)
            rmbColumn = static_cast<int>(j);
    const bool summaryRow = table.NeedsSummaryRow();
    const bool summaryHere = summaryRow && pageIndex == pageCount - 1;
    // Without data, or with FillEmptyRows, the page shows its full grid; else only the header, its
    // rows and the summary row on the last page.
    int drawRows = (!td.array || table.FillEmptyRows) ? rowsPerPage : rowsOnPage + 1 + (summaryHere ? 1 : 0);
    drawRows = std::max(1, drawRows);
    // Integer division: the pixels it leaves at the bottom of the box stay empty.
    const int rowH = box.height() / rowsPerPage;
    const int cols = td.cols;
    const int left = box.left(), top = box.top(), W = box.width();
    const std::vector<int> widths = TableColumnWidths(table, cols, W, scaleX);
    // Only the last page shows the sums: adding up every line on each page made a bill quadratic in its length.
    const std::vector<double> sums = summaryHere ? TableColumnSums(table, td) : std::vector<double>();

    // Grid.
    painter.setPen(gridPen);
    // One horizontal line above each drawn row and one below the last.
    for (int r = 0; r <= drawRows; ++r)
        DrawGridLine(painter, left, top + r * rowH, left + W, top + r * rowH);
    {
        int x = left;
        // A vertical line at the left edge and after each visible column.
        DrawGridLine(painter, x, top, x, top + drawRows * rowH);
        for (int w : widths) {
            if (w <= 0)
                continue;
            x += w;
            DrawGridLine(painter, x, top, x, top + drawRows * rowH);
        }
    }

    // Header and data cells. The summary row never shows a data row, even when another table set the count.
    painter.setPen(textColor);
    const int vflags = Qt::AlignVCenter | (table.WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // On the summary page the last drawn row is kept for the sums.
    const int lastDataRow = std::min(rowsOnPage, drawRows - 1 - (summaryHere ? 1 : 0));
    for (int r = 0; r <= lastDataRow; ++r) {
        const int rowTop = top + r * rowH;
        const Json* row = nullptr;
        if (r > 0) {
            const long long i = r - 1 + start;
            if (!td.array || i >= td.total)
                continue;
            row = &(*td.array)[static_cast<size_t>(i)];
        }
        int x = left;
        for (int j = 0; j < cols; ++j) {
            const int w = widths[j];
            if (w <= 0)
                continue;
            QString text;
            // A header cell shows the column's Title, else the entry of the header array, else
            // "Col n" counting from 1.
            if (r == 0) {
                if (HasSettings(table, j))
                    text = table.Columns[j].Title;
                if (text.isEmpty() && td.hasHeader)
                    text = CellText(table, (*td.array)[0], j);
                if (text.isEmpty())
                    text = QStringLiteral("Col %1").arg(j + 1);
            } else {
                text = CellText(table, *row, j);
            }
            const int align = HasSettings(table, j) ? table.Columns[j].Alignment : table.Alignment;
            // Text sits 2 px inside each edge of its cell; wrapping needs a cell wider than 4 px
            // so the inner width stays positive.
            DrawCellText(painter, QRect(x + 2, rowTop + 2, w - 4, rowH - 4), vflags | HAlign(align),
                table.WordWrap && w > 4, text);
            x += w;
        }
    }

    if (!summaryHere)
        return;
    const int rowTop = top + (drawRows - 1) * rowH;
    const bool hasRmb = rmbColumn >= 0;
    int x = left;
    for (int j = 0; j < cols;) {
        const int w = widths[j];
        if (w <= 0) {
            ++j;
            continue;
        }
        // With a capital-money column, the first visible cell spans from column 0 up to the first
        // later column that is summed: with columns 0 to 4 and a sum on column 3, it spans columns
        // 0 to 2.
        if (hasRmb && j == 0) {
            int end = 1;
            while (end < cols && !(HasSettings(table, end) && table.Columns[end].NeedSummary))
                ++end;
            int span = 0;
            for (int k = 0; k < end; ++k)
                span += std::max(0, widths[k]);
            // The span reads as one cell: cover the grid lines inside it.
            painter.setPen(QPen(Qt::white, 1));
            int bx = x;
            for (int k = 0; k < end; ++k) {
                if (widths[k] <= 0)
                    continue;
                bx += widths[k];
                // Only borders strictly inside the span are covered, from one pixel below the
                // row's top line to one pixel above its bottom line, so the row's horizontal lines
                // stay.
                if (bx < x + span)
                    DrawGridLine(painter, bx, rowTop + 1, bx, rowTop + rowH - 1);
            }
            painter.setPen(textColor);
            const double total = static_cast<size_t>(rmbColumn) < sums.size() ? sums[rmbColumn] : 0.0;
            const QString text = QStringLiteral("合计(大写): ") + QString::fromStdString(MoneyToChineseUpperD(total));
            DrawCellText(painter, QRect(x + 2, rowTop + 2, span - 4, rowH - 4), vflags | Qt::AlignLeft,
                table.WordWrap && span > 4, text);
            x += span;
            j = end;
            continue;
        }
        // Other columns show their sum only when asked for; the rest of the row stays blank.
        if (HasSettings(table, j) && table.Columns[j].NeedSummary) {
            const QString text = QString::fromStdString(PlainNumberText(sums[j]));
            DrawCellText(painter, QRect(x + 2, rowTop + 2, w - 4, rowH - 4),
                vflags | HAlign(table.Columns[j].Alignment), table.WordWrap && w > 4, text);
        }
        x += w;
        ++j;
    }
}

} // namespace qv
