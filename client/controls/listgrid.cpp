/*
 * Builds the list grid: a QTableView over a TJsonRowModel, with the vertical header replaced by a
 * row-indicator triangle, a footer widget that paints each column's sum, and an outer horizontal
 * scroll bar below the footer that stays in step with the view's hidden one. The grid keeps each
 * column's width in m_widths, so a hidden column gets its width back when shown. ApplyGuard counts
 * code-driven changes, so header moves and resizes made by setColumns or a layout restore raise no
 * layoutEdited. The free functions save and restore column order and widths per field in an ini
 * section, and build a text signature of the current layout.
 */
#include "controls/listgrid.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/appstart.h"
#include "app/inifile.h"
#include "app/palette.h"
#include "app/u_data.h"

namespace {

// The minimum and maximum are set to this same value, so the header never widens as the row count
// grows.
const int kIndicatorWidth = 16;

// The vertical header as the row indicator: no numbers, a small triangle at the current row.
class TRowIndicatorHeader : public QHeaderView
{
public:
    // Clicks on the header do not select rows and the header does not highlight the current row;
    // only the triangle marks it.
    explicit TRowIndicatorHeader(QWidget* parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setMinimumWidth(kIndicatorWidth);
        setMaximumWidth(kIndicatorWidth);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    // Drawn over the finished header: what paintSection draws does not reach the screen here.
    void paintEvent(QPaintEvent* e) override
    {
        QHeaderView::paintEvent(e);
        const auto* v = qobject_cast<const QTableView*>(parentWidget());
        // The row is -1 when there is no table view or no current index; the check below also
        // skips a row past the header's count or a hidden one.
        const int row = v ? v->currentIndex().row() : -1;
        if (row < 0 || row >= count() || isSectionHidden(row))
            return;
        // sectionViewportPosition is already in viewport coordinates, so the triangle follows
        // vertical scrolling. It points right and is 6 px wide and 10 px tall: with the centre at
        // (8, 20) its points are (5,15), (11,20) and (5,25).
        const QRectF cell(0, sectionViewportPosition(row), viewport()->width(), sectionSize(row));
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::WindowText));
        const QPointF c = cell.center();
        p.drawPolygon(
            QPolygonF { QPointF(c.x() - 3, c.y() - 5), QPointF(c.x() + 3, c.y()), QPointF(c.x() - 3, c.y() + 5) });
    }
};

} // namespace

// The footer row: one cell per shown column, kept under the column it sums while columns move, resize
// and scroll.
class TListGridFooter : public QWidget
{
public:
    TListGridFooter(QTableView* view, TJsonRowModel* model, QWidget* parent)
        : QWidget(parent)
        , m_view(view)
        , m_model(model)
    {
        setObjectName("grid_footer");
        setAutoFillBackground(false);
    }

    // The footer is as tall as a default data row; setRowHeight also fixes its height.
    QSize sizeHint() const override { return QSize(100, m_view->verticalHeader()->defaultSectionSize()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), qv::pal::GridFooterBack);
        const QColor line = m_view->palette().color(QPalette::Mid);
        p.setPen(line);
        p.drawLine(0, 0, width(), 0);
        const QHeaderView* h = m_view->horizontalHeader();
        // Footer cells start after the indicator header when it is shown, so they line up with the
        // view's columns. The clip keeps cells scrolled off to the left from drawing over that
        // strip.
        const int left = m_view->verticalHeader()->isVisible() ? m_view->verticalHeader()->width() : 0;
        p.setClipRect(QRect(left, 0, width() - left, height()));
        for (int col = 0; col < m_model->columnCount(); ++col) {
            if (h->isSectionHidden(col))
                continue;
            // sectionViewportPosition already accounts for horizontal scrolling and moved columns.
            // For example, with a 16 px indicator, a column at x 100 and a scroll of 30, the cell
            // starts at 16 + 70 = 86.
            const QRect cell(left + h->sectionViewportPosition(col), 1, h->sectionSize(col), height() - 1);
            // Columns wholly outside the footer are skipped, but their separator lines and text
            // would be clipped anyway.
            if (cell.right() < left || cell.left() > width())
                continue;
            p.setPen(line);
            p.drawLine(cell.right(), 0, cell.right(), height());
            const QString text = m_model->footerText(col);
            if (text.isEmpty())
                continue;
            p.setPen(palette().color(QPalette::WindowText));
            // The text is inset 4 px on the left and 5 px on the right and uses the column's own
            // alignment, so sums sit like the cells above them.
            p.drawText(cell.adjusted(4, 0, -5, 0), int(m_model->columns()[col].align), text);
        }
    }

private:
    QTableView* m_view;
    TJsonRowModel* m_model;
};

TListGrid::TListGrid(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);

    m_model = new TJsonRowModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName("grid_view");
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalHeader(new TRowIndicatorHeader(m_view));
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setShowGrid(true);
    m_view->setWordWrap(false);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setTextElideMode(Qt::ElideRight);
    QHeaderView* hh = m_view->horizontalHeader();
    hh->setSectionsMovable(true);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setStretchLastSection(false);
    hh->setHighlightSections(false);
    hh->setMinimumSectionSize(8);
    QHeaderView* vh = m_view->verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Interactive);
    vh->setMinimumSectionSize(12);
    // The selection stays as visible while the grid has no focus.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    m_view->setPalette(pal);
    lay->addWidget(m_view, 1);

    m_footer = new TListGridFooter(m_view, m_model, this);
    // The footer starts hidden and shows only after setFooterVisible(true).
    m_footer->hide();
    lay->addWidget(m_footer);
    // The footer belongs right under the rows, so the horizontal scroll bar goes below it: the view's own
    // bar stays hidden and this one follows it.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_hbar->setObjectName("grid_hscroll");
    // The platform style draws the thumb lighter than the track here, so users read the track's grey
    // remainder as the thumb: it seemed to sit at the wrong end and move against the view.
    m_hbar->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal{background:%1;height:14px;margin:0;border:none}"
                       "QScrollBar::handle:horizontal{background:%2;min-width:24px;"
                       "border-radius:4px;margin:3px 0}"
                       "QScrollBar::handle:horizontal:hover{background:%3}"
                       "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0}"
                       "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal"
                       "{background:none}")
            .arg(qv::pal::ScrollTrack.name(), qv::pal::ScrollThumb.name(), qv::pal::ScrollThumbHover.name()));
    m_hbar->hide();
    lay->addWidget(m_hbar);
    QScrollBar* inner = m_view->horizontalScrollBar();
    // Whenever the view's range changes, the outer bar copies its range and steps. It hides when
    // max equals min, that is, when nothing can scroll.
    connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int min, int max) {
        m_hbar->setPageStep(inner->pageStep());
        m_hbar->setSingleStep(inner->singleStep());
        m_hbar->setRange(min, max);
        m_hbar->setVisible(max > min);
    });
    // The two bars follow each other both ways. setValue with an unchanged value emits no
    // valueChanged, so the pair does not loop.
    connect(inner, &QScrollBar::valueChanged, m_hbar, &QScrollBar::setValue);
    connect(m_hbar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // This needs m_footer, because setRowHeight also fixes the footer's height. The row gets the
    // font height plus 10 px of padding.
    setRowHeight(fontMetrics().height() + 10);

    connect(hh, &QHeaderView::sectionMoved, this, &TListGrid::onSectionMoved);
    connect(hh, &QHeaderView::sectionResized, this, &TListGrid::onSectionResized);
    connect(hh, &QHeaderView::geometriesChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_model, &TJsonRowModel::footerChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid())
            emit rowDoubleClicked(i.row());
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& cur, const QModelIndex&) {
            // The triangle moves with the current row, so the indicator's viewport is repainted
            // here; a cleared current index reports -1.
            m_view->verticalHeader()->viewport()->update();
            emit currentRowChanged(cur.isValid() ? cur.row() : -1);
        });
}

TListGrid::~TListGrid() = default;

QWidget* TListGrid::footer() const
{
    return m_footer;
}

void TListGrid::setColumns(const QVector<TGridColumn>& columns)
{
    // The guard keeps the moves and resizes below from raising layoutEdited.
    ApplyGuard guard(this);
    QHeaderView* hh = m_view->horizontalHeader();
    // A new set of columns starts from the designed order.
    for (int i = 0; i < hh->count(); ++i)
        if (hh->logicalIndex(i) != i)
            hh->moveSection(hh->visualIndex(i), i);
    // The order is reset while the header still has the old column count; moving each logical
    // index to its own position in ascending order leaves earlier positions untouched.
    m_model->setColumns(columns);
    m_widths.resize(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        m_widths[i] = columns[i].width;
        hh->setSectionHidden(i, false);
        // Each section is shown before it is resized and hidden again afterwards, so the designed
        // width reaches the header and m_widths even for a column that starts hidden.
        hh->resizeSection(i, columns[i].width);
        hh->setSectionHidden(i, !columns[i].visible);
    }
    m_footer->update();
}

int TListGrid::columnCount() const
{
    return m_model->columnCount();
}

void TListGrid::setColumnVisible(int col, bool visible)
{
    if (col < 0 || col >= columnCount())
        return;
    ApplyGuard guard(this);
    // The model's visible flag is updated even when the header already matches.
    m_model->column(col).visible = visible;
    QHeaderView* hh = m_view->horizontalHeader();
    if (hh->isSectionHidden(col) == !visible)
        return;
    hh->setSectionHidden(col, !visible);
    // A hidden section reports width 0, so when it shows again the remembered width is applied.
    if (visible)
        hh->resizeSection(col, m_widths[col]);
    m_footer->update();
}

bool TListGrid::isColumnVisible(int col) const
{
    return col >= 0 && col < columnCount() && !m_view->horizontalHeader()->isSectionHidden(col);
}

int TListGrid::columnWidth(int col) const
{
    // The width comes from m_widths, so a hidden column reports the width it will get back.
    return col >= 0 && col < m_widths.size() ? m_widths[col] : 0;
}

void TListGrid::setColumnWidth(int col, int width)
{
    if (col < 0 || col >= columnCount() || width <= 0)
        return;
    // The width is stored while the column is hidden and applied to the header only when it is
    // shown. Without a caller's ApplyGuard, a visible resize raises layoutEdited.
    m_widths[col] = width;
    QHeaderView* hh = m_view->horizontalHeader();
    if (!hh->isSectionHidden(col))
        hh->resizeSection(col, width);
}

// With three columns and column 2 moved to the front, this returns [2, 0, 1].
QVector<int> TListGrid::visualOrder() const
{
    const QHeaderView* hh = m_view->horizontalHeader();
    QVector<int> order;
    order.reserve(hh->count());
    for (int v = 0; v < hh->count(); ++v)
        order.push_back(hh->logicalIndex(v));
    return order;
}

void TListGrid::moveColumn(int col, int position)
{
    QHeaderView* hh = m_view->horizontalHeader();
    if (col < 0 || col >= hh->count() || position < 0 || position >= hh->count())
        return;
    // No guard is taken, so this raises layoutEdited unless the caller holds one, as a layout
    // restore does.
    hh->moveSection(hh->visualIndex(col), position);
}

void TListGrid::setRows(qv::Json rows)
{
    m_model->setRows(std::move(rows));
    // As with a freshly opened data set, the first row is current.
    if (m_model->rowCount() > 0)
        setCurrentRow(0);
    m_view->verticalHeader()->viewport()->update();
}

int TListGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    // The row check drops a stale index that lies beyond the model's rows.
    return i.isValid() && i.row() < m_model->rowCount() ? i.row() : -1;
}

void TListGrid::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The current index goes on the first shown column in visual order, and on column 0 when all
    // columns are hidden.
    int col = 0;
    const QHeaderView* hh = m_view->horizontalHeader();
    for (int v = 0; v < hh->count(); ++v)
        if (!hh->isSectionHidden(hh->logicalIndex(v))) {
            col = hh->logicalIndex(v);
            break;
        }
    m_view->setCurrentIndex(m_model->index(row, col));
}

void TListGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool TListGrid::isFooterVisible() const
{
    // isHidden reflects the setting itself, so the result holds even while the grid is not on
    // screen.
    return !m_footer->isHidden();
}

void TListGrid::setRowHeight(int h)
{
    m_view->verticalHeader()->setDefaultSectionSize(h);
    m_footer->setFixedHeight(h);
}

int TListGrid::rowHeight() const
{
    return m_view->verticalHeader()->defaultSectionSize();
}

void TListGrid::onSectionMoved(int logical, int from, int to)
{
    // columnMoved and the footer repaint happen for every move; only layoutEdited depends on the
    // guard.
    emit columnMoved(logical, from, to);
    m_footer->update();
    if (!isApplyingLayout())
        emit layoutEdited();
}

void TListGrid::onSectionResized(int logical, int oldSize, int newSize)
{
    // Hiding a section reports width 0; the column keeps its width for when it shows again.
    if (logical < 0 || logical >= m_widths.size() || m_view->horizontalHeader()->isSectionHidden(logical)
        || newSize <= 0)
        return;
    // Only shown, positive widths are recorded, so the value in m_widths survives hiding.
    m_widths[logical] = newSize;
    emit columnResized(logical, oldSize, newSize);
    m_footer->update();
    if (!isApplyingLayout())
        emit layoutEdited();
}

// ---- layout file ----

namespace {

QString GridIniPath()
{
    // The path comes from f_data when it exists, otherwise it is kGridFile beside the executable.
    if (f_data)
        return f_data->gridIniPath();
    return QDir(qv::ExeDir()).filePath(QString::fromUtf8(kGridFile));
}

// A restored width is used only when it is above 0 and at most this value.
const int kMaxColumnWidth = 4000;

} // namespace

void GridLayoutIni(TListGrid* grid, const QString& section, bool restore)
{
    GridLayoutIniFile(grid, GridIniPath(), section, restore);
}

void GridLayoutIniFile(TListGrid* grid, const QString& iniPath, const QString& section, bool restore)
{
    if (!grid || section.isEmpty())
        return;
    const int n = grid->columnCount();
    if (!restore) {
        IniFile ini(iniPath);
        ini.BeginUpdate();
        // Erasing the section first keeps no entries from fields the grid no longer has.
        ini.EraseSection(section);
        const QVector<int> order = grid->visualOrder();
        for (int pos = 0; pos < order.size(); ++pos) {
            const int col = order[pos];
            const QString field = grid->model()->columns()[col].field;
            ini.WriteInteger(section, field + ".Index", pos);
            ini.WriteInteger(section, field + ".Width", grid->columnWidth(col));
        }
        ini.EndUpdate();
        return;
    }

    const IniFile ini(iniPath);
    if (!ini.SectionExists(section))
        return;
    // The guard keeps the moves and width changes of a restore from raising layoutEdited.
    TListGrid::ApplyGuard guard(grid);
    // Saved columns take, in their saved order, the places the saved columns hold now; a column the section
    // does not know stays where it is.
    const QVector<int> current = grid->visualOrder();
    QVector<int> places;
    QVector<QPair<int, int>> saved; // saved index, column
    for (int pos = 0; pos < current.size(); ++pos) {
        const int col = current[pos];
        const QString field = grid->model()->columns()[col].field;
        const int idx = ini.ReadInteger(section, field + ".Index", -1);
        if (idx >= 0) {
            places.push_back(pos);
            saved.push_back({ idx, col });
        }
        const int w = ini.ReadInteger(section, field + ".Width", 0);
        if (w > 0 && w <= kMaxColumnWidth)
            grid->setColumnWidth(col, w);
    }
    // Only the relative order of the saved indexes matters, and the stable sort keeps the current
    // order among equal ones. For example, with current [A,B,C,D], A saved at 2 and C at 0: places
    // are [0,2], and sorted saved is [(0,C),(2,A)], so the target is [C,B,A,D].
    std::stable_sort(saved.begin(), saved.end(),
        [](const QPair<int, int>& a, const QPair<int, int>& b) { return a.first < b.first; });
    QVector<int> target = current;
    for (int i = 0; i < places.size(); ++i)
        target[places[i]] = saved[i].second;
    // Moving target[pos] into pos in ascending order leaves the earlier positions fixed, so the
    // final order equals the target.
    for (int pos = 0; pos < n && pos < target.size(); ++pos)
        grid->moveColumn(target[pos], pos);
}

QString GridLayoutSignature(const TListGrid* grid)
{
    QString sig;
    if (!grid)
        return sig;
    const QVector<int> order = grid->visualOrder();
    for (int pos = 0; pos < order.size(); ++pos)
        sig += grid->model()->columns()[order[pos]].field + '#' + QString::number(grid->columnWidth(order[pos])) + ',';
    return sig;
}
