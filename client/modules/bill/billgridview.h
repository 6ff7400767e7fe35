#pragma once
// The bill editor's line grid widget: a table whose logical column index is the column id and whose visual
// index is the grid position. It keeps at most one cell editor open, reports every keystroke of it, lets
// the editor's owner see keys and double clicks first, and lets code commit or drop the open editor so that
// no editor ever writes stale text over a cell that code has just filled.
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class TBillGridView;

class TBillCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TBillCellDelegate(TBillGridView* view);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    TBillGridView* m_view;
};

namespace qv::bill {
// Ctrl+Tab (next) or Ctrl+Shift+Tab (previous): the keys that move to another control of the form.
bool IsControlTab(const QKeyEvent* ev, bool* next);
} // namespace qv::bill

class TBillGridView : public QTableWidget
{
    Q_OBJECT
public:
    explicit TBillGridView(QWidget* parent = nullptr);

    // Sees every key press of the grid and of its cell editor first; true consumes it.
    std::function<bool(QKeyEvent*)> keyHook;
    // Sees what an input method commits into the cell editor first; true swallows the event.
    std::function<bool(QInputMethodEvent*)> inputHook;
    // A double click on a cell or inside its editor.
    std::function<void()> doubleClickHook;

    QLineEdit* cellEditor() const { return m_editor; }
    int editorRow() const { return m_editorIndex.isValid() ? m_editorIndex.row() : -1; }
    int editorColumn() const { return m_editorIndex.isValid() ? m_editorIndex.column() : -1; }

    // Opens the editor on the current cell (when it is editable), its whole text selected.
    bool openCurrentEditor();
    // Writes the open editor's text into its cell; the editor stays open.
    void commitOpenEditor();
    // Writes the open editor's text into its cell, closes it and reports the edit end, as leaving the cell
    // would.
    void finishOpenEditor();
    // Closes the open editor without writing its text and without reporting an edit end.
    void dropOpenEditor();
    // Drops the hooks and closes the open editor without a word: its owner is going away.
    void detachOwner();

    // Column id at a grid position and back (-1 when none).
    int columnIdAt(int position) const;
    int positionOf(int id) const;

signals:
    // Once per change of the editor's text made by the user (not by code).
    void cellTextEdited(int row, int column, const QString& text);
    // The user left a cell: its editor was committed and closed by the grid itself.
    void cellEditingDone(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    // Typing never jumps to another row by its first letter: a key the editor cannot take is dropped.
    void keyboardSearch(const QString&) override { }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TBillCellDelegate;
    void editorCreated(QLineEdit* editor, const QModelIndex& index);
    void editorDestroyed(QWidget* editor);

    QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_editorIndex;
    bool m_silentClose = false;
};
