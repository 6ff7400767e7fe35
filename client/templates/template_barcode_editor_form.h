#pragma once
// The barcode item's editor: the content (with bindings to the print data's header), the kind and whether
// the text shows under a linear code.
#include <QDialog>

#include "core/json.h"
#include "templates/template_types.h"

class QCheckBox;
class QComboBox;
class QPushButton;

class TFormBarcodeEdit : public QDialog
{
    Q_OBJECT
public:
    // Created and filled for `item` (kept, not owned); `data`'s "main" members are offered as content.
    TFormBarcodeEdit(QWidget* owner, TBarcodeItem* item, const qv::Json* data);

    void BtnOkClick();

    QComboBox* EdContent = nullptr;
    QComboBox* CmbType = nullptr;
    QCheckBox* ChkShowText = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    TBarcodeItem* FItem;
};
