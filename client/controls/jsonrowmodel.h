#pragma once
// The read-only model behind every list grid: one JSON object per row, columns defined in code. Cells are
// read and formatted when the view asks, so a large page costs one parse and nothing per cell up front.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

#include "core/json.h"

namespace qv {

// A display picture as list grids use them: "#,##0.00", "#0.00", "#,##0.##", "#,##0". A "," asks for
// thousands separators, each "0" after the point a decimal always shown, each "#" one shown only when not
// zero. Rounding is half away from zero on the decimal text. An empty picture gives the general float text.
QString FormatFloatPicture(const QString& picture, double value);

} // namespace qv

struct TGridColumn
{
    enum Kind { Text, Float };

    QString field; // the row member shown
    QString title;
    int width = 100;
    Kind kind = Text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QString displayFormat; // Float only; see qv::FormatFloatPicture
    bool footerSum = false;
    QString footerFormat; // picture of the sum; empty: displayFormat
    QColor fontColor; // invalid: the view's text colour
    bool bold = false;
    bool visible = true;

    static TGridColumn text(const QString& field, const QString& title, int width);
    static TGridColumn number(const QString& field, const QString& title, int width, const QString& format);
    TGridColumn& aligned(Qt::Alignment a);
    TGridColumn& sum(const QString& format = QString());
    TGridColumn& colored(const QColor& c, bool isBold = false);
};

// What a cell shows; a page's cell hook may change any of it.
struct TCellParams
{
    QString text;
    QColor color; // invalid: the column's colour, else the view's
    bool bold = false;
};

class TJsonRowModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Asked for every painted cell with its row object; may change the text, colour and weight.
    using CellHook = std::function<void(int row, int column, const qv::Json& rowObject, TCellParams& params)>;

    explicit TJsonRowModel(QObject* parent = nullptr);

    void setColumns(const QVector<TGridColumn>& columns); // resets the model
    const QVector<TGridColumn>& columns() const { return m_columns; }
    TGridColumn& column(int i) { return m_columns[i]; }
    int columnOf(const QString& field) const; // -1 when absent
    void setColumnTitle(int col, const QString& title);

    // Takes the rows (a JSON array; anything else counts as empty) and recomputes the sums. A JSON array, even
    // an empty one, makes the model loaded: it shows a list, not merely nothing yet.
    void setRows(qv::Json rows);
    void clearRows() { setRows(qv::Json::array()); }
    // Whether a list was given (the last setRows had an array); false before any.
    bool isLoaded() const { return m_loaded; }
    const qv::Json& rows() const { return m_rows; }
    const qv::Json& rowObject(int row) const; // an empty object outside the rows

    void setCellHook(CellHook hook);

    // The cell as the grid shows it (formatted, after the hook): what an export writes.
    QString displayText(int row, int col) const;
    TCellParams cellParams(int row, int col) const;
    // A Float cell's value; nullopt when the member is missing or null. Text that is no number reads as 0.
    std::optional<double> number(int row, int col) const;
    double footerSum(int col) const;
    // The footer cell: the formatted sum for a summed column, empty otherwise.
    QString footerText(int col) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void footerChanged();

private:
    void recomputeSums();
    const qv::Json* member(int row, int col) const;

    QVector<TGridColumn> m_columns;
    qv::Json m_rows = qv::Json::array();
    bool m_loaded = false;
    QVector<double> m_sums;
    CellHook m_hook;
};
