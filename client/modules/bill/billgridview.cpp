/*
 * A QTableWidget for bill rows whose cell editors are plain QLineEdits made by TBillCellDelegate.
 * The delegate reports each editor to the view, which tracks the one open editor and its index.
 * Key, input-method and double-click events are offered first to the owner's hooks.
 * openCurrentEditor, commitOpenEditor, finishOpenEditor and dropOpenEditor let the owner open,
 * commit, close or discard that editor. closeEditor emits cellEditingDone unless the close was
 * silent. Columns are movable, so columnIdAt and positionOf convert between visual positions and
 * logical columns.
 */
#include "modules/bill/billgridview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

bool qv::bill::IsControlTab(const QKeyEvent* ev, bool* next)
{
    const int k = ev->key();
    // Only Tab or Backtab with Ctrl count; next is true only for Tab without Shift, so
    // Ctrl+Backtab means previous.
    if ((k != Qt::Key_Tab && k != Qt::Key_Backtab) || !(ev->modifiers() & Qt::ControlModifier))
        return false;
    *next = k == Qt::Key_Tab && !(ev->modifiers() & Qt::ShiftModifier);
    return true;
}

TBillCellDelegate::TBillCellDelegate(TBillGridView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QWidget* TBillCellDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* ed = new QLineEdit(parent);
    ed->setFrame(false);
    ed->setFont(option.font);
    ed->setObjectName("grid_editor");
    const int row = index.row();
    const int col = index.column();
    TBillGridView* view = m_view;
    // Row and column are captured at creation, so each edit is reported for the editor's own cell.
    connect(ed, &QLineEdit::textEdited, view,
        [view, row, col](const QString& text) { emit view->cellTextEdited(row, col, text); });
    // The view records the editor before Qt takes it over.
    m_view->editorCreated(ed, index);
    return ed;
}

void TBillCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The view forgets the editor before the base class disposes of it, so m_editor is cleared
    // first.
    m_view->editorDestroyed(editor);
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool TBillCellDelegate::eventFilter(QObject* obj, QEvent* ev)
{
    // A hook returning true consumes the event; otherwise the base filter handles it. A
    // double-click is always consumed when its hook is set.
    if (ev->type() == QEvent::KeyPress && m_view->keyHook) {
        if (m_view->keyHook(static_cast<QKeyEvent*>(ev)))
            return true;
    } else if (ev->type() == QEvent::InputMethod && m_view->inputHook) {
        if (m_view->inputHook(static_cast<QInputMethodEvent*>(ev)))
            return true;
    } else if (ev->type() == QEvent::MouseButtonDblClick && m_view->doubleClickHook) {
        m_view->doubleClickHook();
        return true;
    }
    return QStyledItemDelegate::eventFilter(obj, ev);
}

TBillGridView::TBillGridView(QWidget* parent)
    : QTableWidget(parent)
{
    setItemDelegate(new TBillCellDelegate(this));
    // No SelectedClicked: Qt opens that editor only after the double-click interval and drops every key typed
    // meanwhile, so a code typed right after clicking back into the current cell lost its first characters.
    // A click on the current cell opens its editor at once instead (mouseReleaseEvent).
    setEditTriggers(
        QAbstractItemView::CurrentChanged | QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setVisible(false);
}

bool TBillGridView::openCurrentEditor()
{
    const QModelIndex idx = currentIndex();
    // Fails when there is no current cell or it is read-only.
    if (!idx.isValid() || !(model()->flags(idx) & Qt::ItemIsEditable))
        return false;
    // Reuses an editor already on the current cell; an editor on another cell is discarded without
    // committing.
    if (!m_editor || m_editorIndex != idx) {
        dropOpenEditor();
        edit(idx);
    }
    // Focusing and selecting all makes typing replace the cell's text.
    if (m_editor) {
        m_editor->setFocus();
        m_editor->selectAll();
    }
    return m_editor != nullptr;
}

void TBillGridView::commitOpenEditor()
{
    if (m_editor)
        commitData(m_editor);
}

void TBillGridView::finishOpenEditor()
{
    if (!m_editor)
        return;
    // Focus is noted before closing so it can return to the grid once the editor is gone.
    const bool had = hasFocus() || m_editor->hasFocus();
    commitData(m_editor);
    closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    if (had)
        setFocus();
}

void TBillGridView::dropOpenEditor()
{
    if (!m_editor)
        return;
    const bool had = hasFocus() || m_editor->hasFocus();
    // The flag makes closeEditor skip cellEditingDone for this close.
    m_silentClose = true;
    closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    m_silentClose = false;
    if (had)
        setFocus();
}

int TBillGridView::columnIdAt(int position) const
{
    if (position < 0 || position >= columnCount())
        return -1;
    // Converts a visual position into the logical column, since sections can be moved.
    return horizontalHeader()->logicalIndex(position);
}

int TBillGridView::positionOf(int id) const
{
    if (id < 0 || id >= columnCount())
        return -1;
    return horizontalHeader()->visualIndex(id);
}

void TBillGridView::keyPressEvent(QKeyEvent* ev)
{
    if (keyHook && keyHook(ev))
        return;
    QTableWidget::keyPressEvent(ev);
}

void TBillGridView::mouseDoubleClickEvent(QMouseEvent* ev)
{
    if (doubleClickHook && indexAt(ev->position().toPoint()).isValid()) {
        doubleClickHook();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(ev);
}

void TBillGridView::mouseReleaseEvent(QMouseEvent* ev)
{
    QTableWidget::mouseReleaseEvent(ev);
    // Runs after the base handler so that currentIndex reflects the click, and only when no editor
    // is open.
    if (ev->button() == Qt::LeftButton && !m_editor && indexAt(ev->position().toPoint()) == currentIndex())
        openCurrentEditor();
}

void TBillGridView::detachOwner()
{
    // Clears the hooks so events stop reaching the owner, then discards any editor without
    // committing or signalling.
    keyHook = nullptr;
    inputHook = nullptr;
    doubleClickHook = nullptr;
    dropOpenEditor();
}

void TBillGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The index and flag are copied first because the base close leads to editorDestroyed, which
    // resets m_editorIndex.
    const QPersistentModelIndex idx = m_editorIndex;
    const bool silent = m_silentClose;
    QTableWidget::closeEditor(editor, hint);
    if (!silent && idx.isValid())
        emit cellEditingDone(idx.row(), idx.column());
}

void TBillGridView::editorCreated(QLineEdit* editor, const QModelIndex& index)
{
    // Only one editor is tracked; a new one replaces the previous record.
    m_editor = editor;
    m_editorIndex = index;
}

void TBillGridView::editorDestroyed(QWidget* editor)
{
    // Ignores editors other than the tracked one, so a stale destroy does not clear a newer
    // editor.
    if (m_editor == editor) {
        m_editor = nullptr;
        m_editorIndex = QPersistentModelIndex();
    }
}
