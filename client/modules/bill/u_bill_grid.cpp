// The bill editor's line grid: showing lines, writing typed cells into them, Enter navigation and the
// add/copy/delete/pick operations.
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include "app/palette.h"
#include "app/u_data.h"
#include "core/billtypes.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"
#include "modules/catalog/u_goodspick.h"

using qv::Json;
using namespace qv::bill;

namespace {
constexpr int kMinDataRows = 50;
}

// Builds the grid once: one header item per column id, edit and selection signals routed to the
// handlers below, and hooks the grid calls before its own key, input-method and double-click
// handling, where a true return consumes the event.
void Tf_bill::SetupGrid()
{
    StringGrid1->setColumnCount(kColumnCount);
    StringGrid1->verticalHeader()->setDefaultSectionSize(34);
    StringGrid1->verticalHeader()->setMinimumSectionSize(34);
    StringGrid1->horizontalHeader()->setFixedHeight(34);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    StringGrid1->setStyleSheet(QString("QTableWidget { gridline-color: %1; background: white; }"
                                       "QHeaderView::section { background-color: %2; border: none;"
                                       " border-right: 1px solid %1; border-bottom: 1px solid %1; }")
                                   .arg(qv::pal::GridLine.name(), qv::pal::GridTitleBack.name()));
    for (int id = 0; id < kColumnCount; ++id)
        StringGrid1->setHorizontalHeaderItem(id, new QTableWidgetItem(DefaultColumnTitle(id)));

    connect(StringGrid1, &TBillGridView::cellTextEdited, this,
        [this](int row, int col, const QString& text) { StringGrid1SetEditText(row, col, text); });
    connect(StringGrid1, &TBillGridView::cellEditingDone, this,
        [this](int row, int col) { StringGrid1EditingDone(row, col); });
    // Selection changes are followed even while FUpdating is set, so the lookup list is hidden on
    // any row change, including moves made by GoToCell.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this] { StringGrid1SelectCell(); });
    StringGrid1->keyHook = [this](QKeyEvent* ev) { return StringGrid1KeyDown(ev); };
    StringGrid1->inputHook = [this](QInputMethodEvent* ev) {
        // Words from an input method wait for a pending Enter lookup like keys do; a composition in progress
        // is not shown in a cell the answer is about to leave.
        if (!FEnterLookup)
            return false;
        // Only committed text is held, as a key entry with code 0 that replays as plain text; a
        // composition still in progress is swallowed and not held.
        if (!ev->commitString().isEmpty())
            FHeldKeys.push_back({ 0, Qt::NoModifier, ev->commitString(), false, false });
        return true;
    };
    StringGrid1->doubleClickHook = [this] { StringGrid1DblClick(); };
}

// The grid's 0-based row becomes the 1-based row used throughout; with no current cell Qt gives
// -1, so this returns 0, which the row checks below treat as no line.
int Tf_bill::CurrentRow() const
{
    return StringGrid1->currentRow() + 1;
}

// Ids are model columns, not on-screen positions; columnIdAt and positionOf translate between them
// when columns have been moved.
int Tf_bill::CurrentColumnId() const
{
    return StringGrid1->currentColumn();
}

int Tf_bill::DataRowCount() const
{
    return StringGrid1->rowCount();
}

QString Tf_bill::CellText(int id, int row) const
{
    const QTableWidgetItem* it = StringGrid1->item(row - 1, id);
    return it ? it->text() : QString();
}

bool Tf_bill::ColumnEditable(int id) const
{
    // Hidden columns count as not editable, so Enter navigation skips them.
    return id >= 0 && id < kColumnCount && !ColumnReadOnly(id) && !StringGrid1->isColumnHidden(id);
}

int Tf_bill::FirstEditableColumn() const
{
    for (int p = 0; p < kColumnCount; ++p) {
        const int id = StringGrid1->columnIdAt(p);
        if (ColumnEditable(id))
            return id;
    }
    // When no column is editable, the code column is still returned so callers always get a valid
    // id.
    return ColCode;
}

int Tf_bill::NextEditableColumn(int id) const
{
    // A negative position means the column is not shown; -1 then tells callers to go to the next
    // row's start.
    const int pos = StringGrid1->positionOf(id);
    if (pos < 0)
        return -1;
    for (int p = pos + 1; p < kColumnCount; ++p) {
        const int next = StringGrid1->columnIdAt(p);
        if (ColumnEditable(next))
            return next;
    }
    return -1;
}

void Tf_bill::SetCellText(int id, int row, const QString& text)
{
    QTableWidgetItem* it = StringGrid1->item(row - 1, id);
    // The previous FUpdating value is restored rather than cleared, so calls made inside
    // RefreshGrid or GoToCell leave their suppression in place.
    const bool was = FUpdating;
    FUpdating = true;
    // Flags and alignment are set only when an item is created; an existing item keeps whatever
    // flags it had.
    if (!it) {
        it = new QTableWidgetItem(text);
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!ColumnReadOnly(id))
            f |= Qt::ItemIsEditable;
        it->setFlags(f);
        if (id == ColSeq)
            it->setTextAlignment(Qt::AlignCenter);
        else if (id == ColQty || id == ColPrice || id == ColAmount)
            it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StringGrid1->setItem(row - 1, id, it);
    } else if (it->text() != text) {
        it->setText(text);
    }
    FUpdating = was;
}

void Tf_bill::SetRowCount(int dataRows)
{
    if (StringGrid1->rowCount() == dataRows)
        return;
    const bool was = FUpdating;
    FUpdating = true;
    // Resizing can emit cell signals, which FUpdating keeps from reaching the edit handlers.
    StringGrid1->setRowCount(dataRows);
    FUpdating = was;
}

void Tf_bill::RenumberRows()
{
    // Every grid row gets a number, including the blank rows past the last line.
    for (int r = 1; r <= DataRowCount(); ++r)
        SetCellText(ColSeq, r, QString::number(r));
}

// Expects 1 <= row <= FLines.size(). Columns from ColCode on are written; the sequence number
// comes from RenumberRows. An empty "name" falls back to "goods_name".
void Tf_bill::ShowLineInRow(int row)
{
    const Json& line = FLines[row - 1];
    for (int id = ColCode; id < kColumnCount; ++id) {
        QString text;
        switch (id) {
        case ColName:
            text = LineText(line, "name");
            if (text.isEmpty())
                text = LineText(line, "goods_name");
            break;
        case ColQty:
            text = qv::FormatQty(LineNumber(line, "qty"));
            break;
        case ColPrice:
            text = qv::FormatPrice(LineNumber(line, "price"));
            break;
        case ColAmount:
            text = qv::FormatMoneyQ(LineNumber(line, "amount"));
            break;
        default:
            text = LineText(line, ColumnLineKey(id));
        }
        SetCellText(id, row, text);
    }
}

void Tf_bill::ClearRow(int row)
{
    for (int id = ColCode; id < kColumnCount; ++id) {
        const QTableWidgetItem* it = StringGrid1->item(row - 1, id);
        // Only cells that hold text are written, so cells never filled stay without an item.
        if (it && !it->text().isEmpty())
            SetCellText(id, row, QString());
    }
}

void Tf_bill::RefreshGrid()
{
    // The open editor is dropped, not committed, because every row is rebuilt from FLines; it is
    // reopened afterwards only if the grid had focus or an editor.
    const bool had = StringGrid1->hasFocus() || StringGrid1->cellEditor();
    StringGrid1->dropOpenEditor();
    const bool was = FUpdating;
    FUpdating = true;
    const int lines = static_cast<int>(FLines.size());
    // One blank row always follows the lines, with at least 50 rows in all: 3 lines give 50 rows,
    // 60 lines give 61.
    SetRowCount(std::max(lines + 1, kMinDataRows));
    StringGrid1->setUpdatesEnabled(false);
    for (int r = 1; r <= lines; ++r)
        ShowLineInRow(r);
    for (int r = lines + 1; r <= DataRowCount(); ++r)
        ClearRow(r);
    RenumberRows();
    StringGrid1->setUpdatesEnabled(true);
    FUpdating = was;
    if (had && isVisible())
        StringGrid1->openCurrentEditor();
}

// Appends empty lines until the row exists: with 2 lines and row 5, three are added. When the
// lines reach the row count, the grid grows to lines + 2 so a blank row stays below. A row below 1
// gets a shared placeholder that is not in FLines.
Json& Tf_bill::EnsureLine(int row)
{
    static Json none;
    if (row < 1)
        return none;
    while (static_cast<int>(FLines.size()) < row)
        FLines.push_back(NewEmptyLine());
    const int lines = static_cast<int>(FLines.size());
    if (lines >= DataRowCount())
        SetRowCount(lines + 2);
    RenumberRows();
    return FLines[row - 1];
}

void Tf_bill::UpdateLineFromCell(int row, int id, const QString& text)
{
    // Rows past the last line have no line to update and are ignored.
    if (row < 1 || row > static_cast<int>(FLines.size()))
        return;
    Json& line = FLines[row - 1];
    // The amount cell is rewritten only when UpdateLineFromText reports that the line changed.
    if (UpdateLineFromText(line, id, text))
        SetCellText(ColAmount, row, qv::FormatMoneyQ(LineNumber(line, "amount")));
}

void Tf_bill::SyncLinesFromGrid()
{
    // The open editor is committed first so its text is in the item read below; then every
    // editable cell of every line is parsed again.
    StringGrid1->commitOpenEditor();
    const int lines = static_cast<int>(FLines.size());
    for (int r = 1; r <= lines; ++r) {
        for (int id = ColCode; id < kColumnCount; ++id) {
            if (ColumnReadOnly(id))
                continue;
            const QTableWidgetItem* it = StringGrid1->item(r - 1, id);
            UpdateLineFromCell(r, id, it ? it->text() : QString());
        }
    }
}

void Tf_bill::FinishEditing()
{
    StringGrid1->finishOpenEditor();
}

void Tf_bill::StringGrid1SetEditText(int qtRow, int id, const QString& text)
{
    const int row = qtRow + 1;
    // qtRow is 0-based. FUpdating keeps programmatic text changes from being treated as typing.
    if (FUpdating || row < 1 || row > DataRowCount())
        return;
    // Code and name are scheduled for lookup even when empty, which lets ScheduleLookup hide the
    // list for an erased cell.
    if (id == ColCode || id == ColName)
        ScheduleLookup(text, row, id);
    // Empty or blank text never creates a line, so clearing a cell on a blank row adds nothing.
    if (ColumnReadOnly(id) || text.trimmed().isEmpty())
        return;
    EnsureLine(row);
    UpdateLineFromCell(row, id, text);
    // Only quantity and price change the amount, so only they refresh the summary while typing.
    if (id == ColQty || id == ColPrice)
        UpdateSummary();
}

void Tf_bill::StringGrid1EditingDone(int qtRow, int /*id*/)
{
    const int row = qtRow + 1;
    if (FUpdating || row < 1 || row > DataRowCount())
        return;
    // A row past the last line holds no data, so any leftover text is cleared.
    if (row > static_cast<int>(FLines.size())) {
        ClearRow(row);
        RenumberRows();
        return;
    }
    // Every editable cell of the row is parsed again, not only the one edited. Then quantity,
    // price and amount are rewritten in their standard formats.
    for (int id = ColCode; id < kColumnCount; ++id) {
        if (ColumnReadOnly(id))
            continue;
        const QTableWidgetItem* it = StringGrid1->item(row - 1, id);
        UpdateLineFromCell(row, id, it ? it->text() : QString());
    }
    const Json& line = FLines[row - 1];
    SetCellText(ColQty, row, qv::FormatQty(LineNumber(line, "qty")));
    SetCellText(ColPrice, row, qv::FormatPrice(LineNumber(line, "price")));
    SetCellText(ColAmount, row, qv::FormatMoneyQ(LineNumber(line, "amount")));
    UpdateSummary();
}

void Tf_bill::StringGrid1SelectCell()
{
    const int row = CurrentRow();
    if (row != FLastRow) {
        FLastRow = row;
        HideLookupPopup();
    }
}

void Tf_bill::GoToCell(int id, int row)
{
    // A hidden column is never made current.
    if (StringGrid1->positionOf(id) < 0)
        return;
    // Rows are clamped to the grid: GoToRowStart(51) on a 50-row grid stays on row 50.
    row = std::clamp(row, 1, DataRowCount());
    // Pending editor text is committed before the cursor moves, so it reaches the cell it was
    // typed in.
    FinishEditing();
    const bool was = FUpdating;
    FUpdating = true;
    StringGrid1->setCurrentCell(row - 1, id);
    if (id == FirstEditableColumn()) {
        // A row starts with its first columns in view, the sequence number included, however far right the
        // last row was walked.
        QScrollBar* h = StringGrid1->horizontalScrollBar();
        h->setValue(h->minimum());
    }
    FUpdating = was;
    StringGrid1->setFocus();
    // Read-only cells get the cursor but no editor.
    if (!ColumnReadOnly(id))
        StringGrid1->openCurrentEditor();
}

void Tf_bill::GoToRowStart(int row)
{
    HideLookupPopup();
    GoToCell(FirstEditableColumn(), row);
}

void Tf_bill::LeaveGrid(bool next)
{
    HideLookupPopup();
    FinishEditing();
    QWidget* w = StringGrid1;
    // The focus chain is walked at most 1000 steps. Widgets inside the grid (its editor), other
    // windows, hidden or disabled widgets, and widgets without tab focus are skipped. Reaching the
    // grid again or null ends the walk with focus unchanged.
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == StringGrid1)
            return;
        const bool inGrid = StringGrid1->isAncestorOf(w);
        if (!inGrid && w->window() == this && w->isVisibleTo(this) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool Tf_bill::StringGrid1KeyDown(QKeyEvent* ev)
{
    const int key = ev->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Alt+S is checked first, with the keypad flag masked off, so it is handled even while an
    // Enter lookup is pending.
    if (key == Qt::Key_S && (ev->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        SaveFromKeyboard(); // held like a key while an Enter lookup is pending
        return true;
    }
    if (FEnterLookup) {
        // Typed ahead of the server: the key waits for the answer, which decides where it lands.
        HoldKey(ev);
        return true;
    }
    bool forward = true;
    if (qv::bill::IsControlTab(ev, &forward)) {
        LeaveGrid(forward);
        return true;
    }
    if (key == Qt::Key_F2) {
        PickGoodsForRow();
        return true;
    }
    if (LookupPopupVisible()) {
        switch (key) {
        case Qt::Key_Up:
            MoveLookupSelection(-1);
            return true;
        case Qt::Key_Down:
            MoveLookupSelection(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ListAnswersCell()) {
                AcceptLookupItem();
                return true;
            }
            // Made for a text typed over since: Enter looks up the text as it is now, as with no list.
            HideLookupPopup();
            break;
        case Qt::Key_Escape:
            HideLookupPopup();
            return true;
        default:
            break;
        }
    }
    if (key == Qt::Key_Escape)
        return true; // never reverts a cell nor closes the editor
    // Keys other than Enter go on to the grid's default handling.
    if (!enter)
        return false;

    const int id = CurrentColumnId();
    const int row = CurrentRow();
    if (id == ColCode || id == ColName) {
        const bool editing
            = StringGrid1->cellEditor() && StringGrid1->editorColumn() == id && StringGrid1->editorRow() == row - 1;
        // The open editor's text is used when it is on this cell, because the item does not hold
        // it until the edit is committed.
        const QString text = (editing ? StringGrid1->cellEditor()->text() : CellText(id, row)).trimmed();
        if (!text.isEmpty()) {
            LookupGoods(text, true, id, row);
            return true;
        }
    }
    // When no lookup applies, Enter moves right to the next editable column, and from the last one
    // to the first editable column of the next row.
    const int next = NextEditableColumn(id);
    if (next >= 0)
        GoToCell(next, row);
    else
        GoToRowStart(row + 1);
    return true;
}

std::unique_ptr<Json> Tf_bill::PickGoods()
{
    Tf_goodspick dlg(this);
    // The dialog is told whether this is a purchase bill; a null result means nothing was picked.
    return dlg.Execute(this, qv::IsPurchaseBill(FBillType.toStdString()), FFields.item);
}

void Tf_bill::StringGrid1DblClick()
{
    PickGoodsForRow();
}

void Tf_bill::PickGoodsForRow()
{
    FinishEditing();
    const int row = CurrentRow();
    std::unique_ptr<Json> goods = PickGoods();
    // ApplyGoodsToRow returns the row the goods went to, or 0 when nothing was applied.
    const int r = goods ? ApplyGoodsToRow(*goods, row) : 0;
    if (r > 0)
        GoToCell(ColQty, r);
    else
        HideLookupPopup();
}

int Tf_bill::ApplyGoodsToRow(const Json& goods, int row)
{
    FinishEditing();
    // ApplyGoods works on FLines alone, so the whole grid is refreshed afterwards to show the
    // result.
    const int r = ApplyGoods(FLines, goods, row, PriceKey());
    if (r == 0)
        return 0;
    RefreshGrid();
    UpdateSummary();
    return r;
}

void Tf_bill::btn_addClick()
{
    FinishEditing();
    std::unique_ptr<Json> goods = PickGoods();
    if (!goods)
        return;
    // Goods from the add button go to the first blank row, just after the last line.
    const int r = ApplyGoodsToRow(*goods, static_cast<int>(FLines.size()) + 1);
    if (r > 0)
        GoToCell(ColQty, r);
}

void Tf_bill::btn_copyrowClick()
{
    FinishEditing();
    const int row = CurrentRow();
    if (row < 1 || row > static_cast<int>(FLines.size()))
        return;
    // The copy is appended after the last line, and the cursor goes to the blank row after it:
    // copying row 2 of 3 lines gives 4 lines, with the cursor on row 5.
    FLines.push_back(Json(FLines[row - 1]));
    RefreshGrid();
    UpdateSummary();
    GoToRowStart(static_cast<int>(FLines.size()) + 1);
}

void Tf_bill::btn_delrowClick()
{
    FinishEditing();
    const int row = CurrentRow();
    if (row < 1 || row > static_cast<int>(FLines.size()))
        return;
    // Lines below move up, so the cursor stays on the same row number, which now shows the next
    // line: deleting row 2 of 3 puts the old row 3 under the cursor.
    FLines.erase(FLines.begin() + (row - 1));
    RefreshGrid();
    UpdateSummary();
    GoToRowStart(row);
}
