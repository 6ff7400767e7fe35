/*
 * Runs the text item's editor dialog. LoadItem splits the item's Text into plain text and a
 * binding with SplitTextBinding, lists "main." plus each name MainMemberNames gives for the data
 * as bindings, and fills the font, colour, alignment, wrap and border controls. BtnOkClick joins
 * the text and the chosen binding back with JoinTextBinding, passing the split kept in FSplit, and
 * writes the other controls into the item. OK writes only after LoadItem was given an item;
 * otherwise it just closes.
 */
#include "templates/template_text_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "templates/template_printing.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Always item 0 of the binding list; choosing it means no binding.
const char* const kNoBinding = "不绑定数据";

} // namespace

TFormTextEdit::TFormTextEdit(QWidget* parent)
    : QDialog(parent)
{
    qv::editors::SetupEditorDialog(this, "FormTextEdit", U("文字属性设置"), 644, 378);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 14, 20, 14);
    v->setSpacing(8);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);

    EdText = new QLineEdit(this);
    EdText->setObjectName("EdText");
    form->addRow(U("文本:"), EdText);

    CmbBinding = new QComboBox(this);
    CmbBinding->setObjectName("CmbBinding");
    CmbBinding->setEditable(false);
    form->addRow(U("绑定:"), CmbBinding);

    auto* fontRow = new QHBoxLayout;
    CmbFontName = new QComboBox(this);
    CmbFontName->setObjectName("CmbFontName");
    // Editable so a font name can be typed; NoInsert keeps typed names out of the list.
    CmbFontName->setEditable(true);
    CmbFontName->setInsertPolicy(QComboBox::NoInsert);
    fontRow->addWidget(CmbFontName, 1);
    EdFontSize = new QLineEdit(this);
    EdFontSize->setObjectName("EdFontSize");
    EdFontSize->setFixedWidth(70);
    fontRow->addWidget(EdFontSize);
    ChkBold = new QCheckBox(U("加粗"), this);
    ChkBold->setObjectName("ChkBold");
    ChkItalic = new QCheckBox(U("斜体"), this);
    ChkItalic->setObjectName("ChkItalic");
    fontRow->addWidget(ChkBold);
    fontRow->addWidget(ChkItalic);
    form->addRow(U("字体:"), fontRow);

    auto* styleRow = new QHBoxLayout;
    ColorButton1 = new TColorButton(this);
    ColorButton1->setObjectName("ColorButton1");
    styleRow->addWidget(ColorButton1);
    styleRow->addSpacing(20);
    styleRow->addWidget(new QLabel(U("对齐:"), this));
    CmbAlign = new QComboBox(this);
    CmbAlign->setObjectName("CmbAlign");
    // Item order matches the Alignment values 0, 1 and 2.
    CmbAlign->addItems({ U("左对齐"), U("右对齐"), U("居中") });
    styleRow->addWidget(CmbAlign);
    styleRow->addSpacing(20);
    ChkWrap = new QCheckBox(U("自动换行"), this);
    ChkWrap->setObjectName("ChkWrap");
    styleRow->addWidget(ChkWrap);
    styleRow->addStretch(1);
    form->addRow(U("颜色:"), styleRow);
    v->addLayout(form);

    auto* borders = new QGroupBox(U("边框设置"), this);
    borders->setObjectName("GrpBorders");
    auto* bh = new QHBoxLayout(borders);
    // Creates one border check box, names it and adds it to the group's row.
    auto box = [&](QCheckBox*& b, const char* name, const char* caption) {
        b = new QCheckBox(U(caption), borders);
        b->setObjectName(name);
        bh->addWidget(b);
    };
    box(ChkBorderLeft, "ChkBorderLeft", "左");
    box(ChkBorderTop, "ChkBorderTop", "上");
    box(ChkBorderRight, "ChkBorderRight", "右");
    box(ChkBorderBottom, "ChkBorderBottom", "下");
    bh->addStretch(1);
    v->addWidget(borders);
    v->addStretch(1);
    v->addLayout(qv::editors::MakeOkCancel(this, BtnOk, BtnCancel));
    connect(BtnOk, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnOkClick(); }); });
}

void TFormTextEdit::LoadItem(TTextItem* item, const qv::Json* data)
{
    FItem = item;
    // Rebuilt on every load, before the null check, so the choices match the current data.
    CmbBinding->clear();
    CmbBinding->addItem(U(kNoBinding));
    for (const QString& name : qv::editors::MainMemberNames(data))
        CmbBinding->addItem(QStringLiteral("main.") + name);
    if (!item)
        return;

    FSplit = qv::editors::SplitTextBinding(item->Text);
    EdText->setText(FSplit.plain);
    if (FSplit.binding.isEmpty()) {
        CmbBinding->setCurrentIndex(0);
    } else {
        int at = CmbBinding->findText(FSplit.binding);
        // A stored binding the data does not offer is appended, so it stays selected and is
        // written back unchanged.
        if (at < 0) {
            CmbBinding->addItem(FSplit.binding);
            at = CmbBinding->count() - 1;
        }
        CmbBinding->setCurrentIndex(at);
    }

    // An item without a font name shows Arial.
    qv::editors::FillFontList(CmbFontName, item->FontName.isEmpty() ? QStringLiteral("Arial") : item->FontName);
    EdFontSize->setText(QString::number(item->FontSize));
    ColorButton1->SetColor(item->FontColor);
    ChkBold->setChecked(item->FontStyle & fsBold);
    ChkItalic->setChecked(item->FontStyle & fsItalic);
    // An alignment outside 0..2 leaves no selection, and BtnOkClick then keeps the stored value.
    CmbAlign->setCurrentIndex(item->Alignment >= 0 && item->Alignment <= 2 ? item->Alignment : -1);
    ChkWrap->setChecked(item->WordWrap);
    ChkBorderLeft->setChecked(item->BorderLeft);
    ChkBorderTop->setChecked(item->BorderTop);
    ChkBorderRight->setChecked(item->BorderRight);
    ChkBorderBottom->setChecked(item->BorderBottom);
}

void TFormTextEdit::BtnOkClick()
{
    if (!FItem) {
        accept();
        return;
    }
    const int bindingAt = CmbBinding->currentIndex();
    // Index 0 or no selection gives an empty binding.
    const QString binding = bindingAt > 0 ? CmbBinding->itemText(bindingAt) : QString();
    // FSplit from LoadItem is passed back along with the new text and binding.
    FItem->Text = qv::editors::JoinTextBinding(EdText->text(), binding, FSplit);
    FItem->FontName = qv::editors::ChosenFont(CmbFontName);
    bool ok = false;
    const int size = EdFontSize->text().trimmed().toInt(&ok);
    // A size that is not a number becomes 12; others are clamped to kFontMin..kFontMax.
    FItem->FontSize = ok ? std::clamp(size, tplclamp::kFontMin, tplclamp::kFontMax) : 12;
    FItem->FontColor = ColorButton1->Color();
    FItem->FontStyle = (ChkBold->isChecked() ? fsBold : 0) | (ChkItalic->isChecked() ? fsItalic : 0);
    if (CmbAlign->currentIndex() >= 0)
        FItem->Alignment = CmbAlign->currentIndex();
    FItem->WordWrap = ChkWrap->isChecked();
    FItem->BorderLeft = ChkBorderLeft->isChecked();
    FItem->BorderTop = ChkBorderTop->isChecked();
    FItem->BorderRight = ChkBorderRight->isChecked();
    FItem->BorderBottom = ChkBorderBottom->isChecked();
    accept();
}
