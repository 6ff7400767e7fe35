/*
 * Table model that shows a JSON array of row objects through a list of column descriptions. Each
 * column names the member it reads. cellParams turns that member into text, colour and boldness,
 * formatting number columns through a picture such as "#,##0.00", then lets an optional hook
 * override the result. data() answers view roles from those parameters. setRows and setColumns
 * reset the model and recompute footer sums for flagged columns, which footerText formats.
 */
#include "controls/jsonrowmodel.h"

#include <cmath>

#include "core/numfmt.h"

namespace qv {

namespace {

// A parsed number picture. thousands is set by a comma before the dot, minInt counts the '0's
// before the dot, and minDec and maxDec bound the decimals shown.
struct Picture
{
    bool thousands = false;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
};

// "#,##0.00" gives thousands true, minInt 1 and minDec = maxDec = 2. "0.0##" gives minInt 1,
// minDec 1, maxDec 3. Characters other than '0' and '#' after the dot are ignored.
Picture ParsePicture(const QString& picture)
{
    Picture p;
    const int dot = picture.indexOf('.');
    const QString intPart = dot < 0 ? picture : picture.left(dot);
    const QString decPart = dot < 0 ? QString() : picture.mid(dot + 1);
    p.thousands = intPart.contains(',');
    p.minInt = int(intPart.count('0'));
    for (QChar c : decPart) {
        if (c == '0') {
            ++p.minDec;
            ++p.maxDec;
        } else if (c == '#') {
            ++p.maxDec;
        }
    }
    p.minDec = qMin(p.minDec, p.maxDec);
    return p;
}

// Expects bare digits, since the sign is added later. For "1234567" (n=7), commas go before i=1
// and i=4, giving "1,234,567". The i>0 test prevents a leading comma.
QString GroupThousands(const QString& digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

QString FormatFloatPicture(const QString& picture, double value)
{
    // Non-finite values give empty text, and an empty picture falls back to general float text.
    if (!std::isfinite(value))
        return QString();
    if (picture.isEmpty())
        return QString::fromStdString(GeneralFloatText(value));
    const Picture p = ParsePicture(picture);
    // The value is rounded to maxDec before printing, so the trimming below works on rounded
    // digits. With "#,##0.0#" and -1234.5: text is "1234.50", decimals trim to "5", and the result
    // is "-1,234.5".
    const double r = RoundDec(p.maxDec, value);
    // The sign comes from the rounded value, so a negative value that rounds to zero prints
    // without a minus.
    const bool negative = r < 0;
    QString text = QString::number(std::fabs(r), 'f', p.maxDec);
    QString intDigits = text;
    QString decDigits;
    const int dot = text.indexOf('.');
    if (dot >= 0) {
        intDigits = text.left(dot);
        decDigits = text.mid(dot + 1);
    }
    while (decDigits.size() > p.minDec && decDigits.endsWith('0'))
        decDigits.chop(1);
    // With no '0' before the dot, a zero integer part is dropped. "#.##" shows 0.5 as ".5" and 0
    // as empty text.
    if (intDigits == "0" && p.minInt == 0)
        intDigits.clear();
    // Pads to minInt, so "000" shows 7 as "007".
    while (intDigits.size() < p.minInt)
        intDigits.prepend('0');
    QString out = p.thousands ? GroupThousands(intDigits) : intDigits;
    // No dot is written when every decimal was trimmed.
    if (!decDigits.isEmpty())
        out += '.' + decDigits;
    if (negative)
        out.prepend('-');
    return out;
}

} // namespace qv

TGridColumn TGridColumn::text(const QString& field, const QString& title, int width)
{
    TGridColumn c;
    c.field = field;
    c.title = title;
    c.width = width;
    return c;
}

// Starts from text() and makes the column a right-aligned Float. format is the display picture,
// and the footer also uses it when no footer format is set.
TGridColumn TGridColumn::number(const QString& field, const QString& title, int width, const QString& format)
{
    TGridColumn c = text(field, title, width);
    c.kind = Float;
    c.displayFormat = format;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    return c;
}

TGridColumn& TGridColumn::aligned(Qt::Alignment a)
{
    // Vertical centring is always added to the chosen alignment.
    align = a | Qt::AlignVCenter;
    return *this;
}

TGridColumn& TGridColumn::sum(const QString& format)
{
    // An empty format makes footerText use the column's display format.
    footerSum = true;
    footerFormat = format;
    return *this;
}

TGridColumn& TGridColumn::colored(const QColor& c, bool isBold)
{
    fontColor = c;
    bold = isBold;
    return *this;
}

TJsonRowModel::TJsonRowModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TJsonRowModel::setColumns(const QVector<TGridColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    // Sums are recomputed inside the reset because m_sums is indexed by column.
    recomputeSums();
    endResetModel();
    emit footerChanged();
}

int TJsonRowModel::columnOf(const QString& field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field)
            return i;
    return -1;
}

void TJsonRowModel::setColumnTitle(int col, const QString& title)
{
    if (col < 0 || col >= m_columns.size() || m_columns[col].title == title)
        return;
    m_columns[col].title = title;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void TJsonRowModel::setRows(qv::Json rows)
{
    beginResetModel();
    // A non-array input (object, null) leaves an empty table with m_loaded false, which an empty
    // array does not.
    m_loaded = rows.is_array();
    m_rows = m_loaded ? std::move(rows) : qv::Json::array();
    recomputeSums();
    endResetModel();
    emit footerChanged();
}

const qv::Json& TJsonRowModel::rowObject(int row) const
{
    // Out-of-range rows get a shared static empty object, so the returned reference is always
    // valid.
    static const qv::Json empty = qv::Json::object();
    if (row < 0 || row >= int(m_rows.size()))
        return empty;
    return m_rows[size_t(row)];
}

void TJsonRowModel::setCellHook(CellHook hook)
{
    m_hook = std::move(hook);
    // A hook can change any cell, so the whole table is marked changed. Nothing is emitted when
    // rows or columns are empty.
    if (!m_rows.empty() && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Returns null for an out-of-range row or column, a row that is not an object, or a missing
// member.
const qv::Json* TJsonRowModel::member(int row, int col) const
{
    const qv::Json& obj = rowObject(row);
    if (!obj.is_object() || col < 0 || col >= m_columns.size())
        return nullptr;
    auto it = obj.find(m_columns[col].field.toStdString());
    return it == obj.end() ? nullptr : &*it;
}

// An absent or null member gives nullopt, which leaves a blank cell and adds 0 to sums. A
// non-number value is parsed from its trimmed text, so " 12.5" gives 12.5. Unparseable text such
// as "abc" gives 0.0 and shows as formatted zero.
std::optional<double> TJsonRowModel::number(int row, int col) const
{
    const qv::Json* v = member(row, col);
    if (!v || v->is_null())
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    bool ok = false;
    const double d = QString::fromStdString(qv::JsonValueStr(*v)).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

TCellParams TJsonRowModel::cellParams(int row, int col) const
{
    TCellParams p;
    if (col < 0 || col >= m_columns.size())
        return p;
    const TGridColumn& c = m_columns[col];
    p.color = c.fontColor;
    p.bold = c.bold;
    // A Float column with no value keeps empty text. Other columns show the member as a string.
    if (c.kind == TGridColumn::Float) {
        const std::optional<double> v = number(row, col);
        if (v)
            p.text = qv::FormatFloatPicture(c.displayFormat, *v);
    } else if (const qv::Json* v = member(row, col)) {
        p.text = QString::fromStdString(qv::JsonValueStr(*v));
    }
    // The hook runs last with the row object and may override text, colour and boldness.
    if (m_hook)
        m_hook(row, col, rowObject(row), p);
    return p;
}

QString TJsonRowModel::displayText(int row, int col) const
{
    return cellParams(row, col).text;
}

double TJsonRowModel::footerSum(int col) const
{
    return col >= 0 && col < m_sums.size() ? m_sums[col] : 0.0;
}

QString TJsonRowModel::footerText(int col) const
{
    if (col < 0 || col >= m_columns.size() || !m_columns[col].footerSum)
        return QString();
    const TGridColumn& c = m_columns[col];
    // m_sums has one entry per column after every setColumns, so col is in range here.
    return qv::FormatFloatPicture(c.footerFormat.isEmpty() ? c.displayFormat : c.footerFormat, m_sums[col]);
}

void TJsonRowModel::recomputeSums()
{
    // fill resizes to the column count and leaves unsummed columns at zero.
    m_sums.fill(0.0, m_columns.size());
    const int n = int(m_rows.size());
    for (int col = 0; col < m_columns.size(); ++col) {
        if (!m_columns[col].footerSum)
            continue;
        double s = 0;
        // Blank or null cells count as 0.
        for (int r = 0; r < n; ++r)
            s += number(r, col).value_or(0.0);
        // Summing rounded money row by row leaves binary noise; the footer shows the decimal sum.
        m_sums[col] = qv::RoundDec(6, s);
    }
}

int TJsonRowModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: any valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TJsonRowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TJsonRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cellParams(index.row(), index.column()).text;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[index.column()].align);
    case Qt::ForegroundRole: {
        // Without a hook, the column colour is read directly instead of building the whole cell.
        // An invalid colour leaves the view's default.
        const QColor c = m_hook ? cellParams(index.row(), index.column()).color : m_columns[index.column()].fontColor;
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::FontRole: {
        // Boldness follows the same rule: the hook's result when there is one, otherwise the
        // column setting.
        if (!(m_hook ? cellParams(index.row(), index.column()).bold : m_columns[index.column()].bold))
            return QVariant();
        QFont f;
        f.setBold(true);
        return f;
    }
    default:
        return QVariant();
    }
}

QVariant TJsonRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_columns[section].title;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return QVariant();
    }
    // The row indicator carries no number.
    if (role == Qt::DisplayRole)
        return QString();
    return QVariant();
}

Qt::ItemFlags TJsonRowModel::flags(const QModelIndex& index) const
{
    // Items can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
