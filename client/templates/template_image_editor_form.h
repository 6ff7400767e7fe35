#pragma once
// The picture item's editor: a file, a binding or an embedded picture, and whether it stretches to the box.
// A chosen file is embedded in the template as JPEG text, so the template prints on any computer.
#include <QDialog>

#include "core/json.h"
#include "templates/template_types.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFormImageEdit : public QDialog
{
    Q_OBJECT
public:
    // Created and filled for `item` (kept, not owned); `data` is not used by this editor.
    TFormImageEdit(QWidget* owner, TImageItem* item, const qv::Json* data);

    // Embeds the named file (or keeps the text as typed) and closes with OK.
    void BtnOkClick();

    QLineEdit* EdFilePath = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QCheckBox* ChkStretch = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

protected:
    // The file chosen in the open dialog; empty when cancelled.
    virtual QString ChooseFile();

private:
    void BtnBrowseClick();
    TImageItem* FItem;
};
