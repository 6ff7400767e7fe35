#pragma once
// The read-only list grid of the list pages: a table view over TJsonRowModel with a row indicator, movable
// and resizable columns, an optional footer row of sums, and its column layout kept in "gridset.ini".
//
//   auto* g = new TListGrid(this);
//   g->setColumns({TGridColumn::text("bill_no", "单号", 150), TGridColumn::number("total", "金额", 110,
//   "#,##0.00").sum("#0.00")}); g->setFooterVisible(true); GridLayoutIni(g, "gridsetbill", true); g->setRows(items);
#include <QFrame>
#include <QString>
#include <QVector>

#include "controls/jsonrowmodel.h"

class QScrollBar;
class QTableView;
class TListGridFooter;

class TListGrid : public QFrame
{
    Q_OBJECT
public:
    explicit TListGrid(QWidget* parent = nullptr);
    ~TListGrid() override;

    QTableView* view() const { return m_view; }
    // The horizontal scroll bar shown (below the footer); it drives the view's own, hidden one.
    QScrollBar* horizontalScrollBar() const { return m_hbar; }
    TJsonRowModel* model() const { return m_model; }
    QWidget* footer() const;

    // Replaces the columns (widths, visibility and the design order); the rows are kept.
    void setColumns(const QVector<TGridColumn>& columns);
    int columnCount() const;
    int columnOf(const QString& field) const { return m_model->columnOf(field); }
    void setColumnVisible(int col, bool visible);
    bool isColumnVisible(int col) const;
    void setColumnTitle(int col, const QString& title) { m_model->setColumnTitle(col, title); }
    // The column's width, also while it is hidden.
    int columnWidth(int col) const;
    void setColumnWidth(int col, int width);
    // Column indexes (model order) in the order shown, hidden ones included.
    QVector<int> visualOrder() const;
    // Moves column `col` to shown position `position`.
    void moveColumn(int col, int position);

    void setRows(qv::Json rows);
    void clearRows() { setRows(qv::Json::array()); }
    int rowCount() const { return m_model->rowCount(); }
    // The current row, -1 when the grid is empty or none is current.
    int currentRow() const;
    void setCurrentRow(int row);

    void setCellHook(TJsonRowModel::CellHook hook) { m_model->setCellHook(std::move(hook)); }

    void setFooterVisible(bool visible);
    bool isFooterVisible() const;

    // Default height of the data rows (the user may still resize single rows).
    void setRowHeight(int h);
    int rowHeight() const;

    // While true, moves and resizes come from code and raise no layoutEdited.
    bool isApplyingLayout() const { return m_applying > 0; }
    class ApplyGuard
    {
    public:
        explicit ApplyGuard(TListGrid* g)
            : m_g(g)
        {
            ++m_g->m_applying;
        }
        ~ApplyGuard() { --m_g->m_applying; }
        ApplyGuard(const ApplyGuard&) = delete;
        ApplyGuard& operator=(const ApplyGuard&) = delete;

    private:
        TListGrid* m_g;
    };

signals:
    void columnMoved(int col, int fromPosition, int toPosition);
    void columnResized(int col, int oldWidth, int newWidth);
    // The user moved or resized a column.
    void layoutEdited();
    void rowDoubleClicked(int row);
    void currentRowChanged(int row);

private:
    void onSectionMoved(int logical, int from, int to);
    void onSectionResized(int logical, int oldSize, int newSize);

    QTableView* m_view = nullptr;
    TJsonRowModel* m_model = nullptr;
    TListGridFooter* m_footer = nullptr;
    QScrollBar* m_hbar = nullptr;
    QVector<int> m_widths; // per column, kept while hidden
    int m_applying = 0;
};

// Saves (restore false) or restores (restore true) the grid's column order and widths in `section` of
// "gridset.ini" beside the settings file. Columns are keyed by their field, so a column the program adds
// later keeps its designed place and a column it drops is ignored. A missing file or section changes nothing.
void GridLayoutIni(TListGrid* grid, const QString& section, bool restore);
// The same on an explicit file.
void GridLayoutIniFile(TListGrid* grid, const QString& iniPath, const QString& section, bool restore);
// Text that changes whenever a column moves or changes width.
QString GridLayoutSignature(const TListGrid* grid);
