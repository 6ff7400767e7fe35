/*
 * A dialog that edits one barcode item in place. The constructor builds the content box, the kind
 * list and the text check box, then fills them from the item. BtnOkClick writes the three values
 * back to that same item and accepts the dialog. Nothing is written before OK, so cancelling
 * leaves the item exactly as it was.
 */
#include "templates/template_barcode_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "templates/template_item_editors.h"
#include "templates/template_printing.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TFormBarcodeEdit::TFormBarcodeEdit(QWidget* owner, TBarcodeItem* item, const qv::Json* data)
    : QDialog(owner)
    , FItem(item)
{
    qv::editors::SetupEditorDialog(this, "FormBarcodeEdit", U("二维码/条码属性设置"), 345, 212);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 14);
    v->setSpacing(10);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdContent = new QComboBox(this);
    EdContent->setObjectName("EdContent");
    EdContent->setEditable(true);
    // With NoInsert, typed content stays only as the edit text and is never added to the list as
    // an entry.
    EdContent->setInsertPolicy(QComboBox::NoInsert);
    // "{main.id}" is always the first entry, followed by one "{main.name}" entry per header member
    // found in data.
    EdContent->addItem(QStringLiteral("{main.id}"));
    for (const QString& name : qv::editors::MainMemberNames(data))
        EdContent->addItem(QStringLiteral("{main.") + name + QLatin1Char('}'));
    form->addRow(U("内容:"), EdContent);
    CmbType = new QComboBox(this);
    CmbType->setObjectName("CmbType");
    CmbType->addItem(U("二维码"), int(bcQR));
    CmbType->addItem(U("条码"), int(bcCode128));
    form->addRow(U("类型:"), CmbType);
    v->addLayout(form);
    ChkShowText = new QCheckBox(U("显示文本"), this);
    ChkShowText->setObjectName("ChkShowText");
    v->addWidget(ChkShowText);
    v->addStretch(1);
    v->addLayout(qv::editors::MakeOkCancel(this, BtnOk, BtnCancel));

    if (FItem) {
        // The index is cleared first so that the edit text shows the item's stored content rather
        // than the first list entry.
        EdContent->setCurrentIndex(-1);
        EdContent->setEditText(FItem->Content);
        int at = CmbType->findData(FItem->BarcodeType);
        if (at < 0) {
            // Kinds the list does not offer (Code 39 of older templates) stay as they are unless changed.
            CmbType->addItem(
                FItem->BarcodeType == bcCode39 ? QStringLiteral("Code 39") : U("类型 %1").arg(FItem->BarcodeType),
                FItem->BarcodeType);
            // The entry just appended is the last one, so it becomes the selection and the stored
            // kind is written back unchanged on OK.
            at = CmbType->count() - 1;
        }
        CmbType->setCurrentIndex(at);
        ChkShowText->setChecked(FItem->ShowText);
    }
    connect(BtnOk, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnOkClick(); }); });
}

void TFormBarcodeEdit::BtnOkClick()
{
    if (FItem) {
        FItem->Content = EdContent->currentText();
        // With no entry selected, currentData() would be an invalid QVariant that converts to 0,
        // so the stored kind is kept instead.
        if (CmbType->currentIndex() >= 0)
            FItem->BarcodeType = CmbType->currentData().toInt();
        FItem->ShowText = ChkShowText->isChecked();
    }
    accept();
}
