#pragma once
// The text item's editor: the text and its binding to the print data's header, font, colour, alignment,
// wrapping and borders. The item changes only when the editor is confirmed.
#include <QDialog>

#include "core/json.h"
#include "templates/template_item_editors.h"
#include "templates/template_types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TFormTextEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TFormTextEdit(QWidget* parent = nullptr);

    // Fills the controls from `item` (kept, not owned) and offers the "main" members of `data` as bindings.
    void LoadItem(TTextItem* item, const qv::Json* data);
    // Writes the controls into the item and closes with OK.
    void BtnOkClick();

    QLineEdit* EdText = nullptr;
    QComboBox* CmbBinding = nullptr;
    QComboBox* CmbFontName = nullptr;
    QLineEdit* EdFontSize = nullptr;
    QCheckBox* ChkBold = nullptr;
    QCheckBox* ChkItalic = nullptr;
    TColorButton* ColorButton1 = nullptr;
    QComboBox* CmbAlign = nullptr;
    QCheckBox* ChkWrap = nullptr;
    QCheckBox* ChkBorderLeft = nullptr;
    QCheckBox* ChkBorderTop = nullptr;
    QCheckBox* ChkBorderRight = nullptr;
    QCheckBox* ChkBorderBottom = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    TTextItem* FItem = nullptr;
    qv::editors::TextBinding FSplit; // the text as it was loaded
};
