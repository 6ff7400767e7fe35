/*
 * Edits an image item's path text and stretch flag in a modal dialog. The constructor builds a
 * path field with a browse button, a stretch box and the shared OK/Cancel row, and fills them from
 * the item when there is one. Browsing only puts the chosen file into the field. OK is what writes
 * back: text naming an existing file is embedded as JPEG text, and any other text is stored as
 * typed. ChooseFile is virtual, so the open dialog can be replaced by an override.
 */
#include "templates/template_image_editor_form.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "templates/template_item_editors.h"
#include "templates/template_printing.h"

namespace {

// Every caption in this file is a UTF-8 literal.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TFormImageEdit::TFormImageEdit(QWidget* owner, TImageItem* item, const qv::Json*)
    : QDialog(owner)
    , FItem(item)
{
    // The shared setup also swallows Esc and Enter, so only the buttons close the dialog.
    qv::editors::SetupEditorDialog(this, "FormImageEdit", U("图片属性设置"), 500, 188);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 14);
    v->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(U("文件路径:"), this));
    EdFilePath = new QLineEdit(this);
    EdFilePath->setObjectName("EdFilePath");
    row->addWidget(EdFilePath, 1);
    BtnBrowse = new QPushButton(QStringLiteral("..."), this);
    BtnBrowse->setObjectName("BtnBrowse");
    BtnBrowse->setAutoDefault(false);
    BtnBrowse->setFixedWidth(44);
    BtnBrowse->setCursor(Qt::PointingHandCursor);
    row->addWidget(BtnBrowse);
    v->addLayout(row);
    ChkStretch = new QCheckBox(U("拉伸以适应"), this);
    ChkStretch->setObjectName("ChkStretch");
    v->addWidget(ChkStretch);
    v->addStretch(1);
    v->addLayout(qv::editors::MakeOkCancel(this, BtnOk, BtnCancel));

    // With a null item the fields stay empty and OK only accepts.
    if (FItem) {
        EdFilePath->setText(FItem->FilePath);
        // Puts the cursor back at the start, so a long path or embedded text shows its beginning.
        EdFilePath->setCursorPosition(0);
        ChkStretch->setChecked(FItem->Stretch);
    }
    connect(BtnBrowse, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnBrowseClick(); }); });
    // Cancel is already connected to reject by MakeOkCancel; only OK needs a handler here.
    connect(BtnOk, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnOkClick(); }); });
}

QString TFormImageEdit::ChooseFile()
{
    return QFileDialog::getOpenFileName(
        this, U("选择图片"), QString(), U("Image Files (*.png *.jpg *.jpeg *.bmp);;All Files (*)"));
}

void TFormImageEdit::BtnBrowseClick()
{
    const QString file = ChooseFile();
    // A cancelled file dialog leaves the field as it was.
    if (!file.isEmpty())
        EdFilePath->setText(file);
}

void TFormImageEdit::BtnOkClick()
{
    if (!FItem) {
        accept();
        return;
    }
    const QString path = EdFilePath->text();
    // Only text naming an existing file is read; empty text, a binding or embedded text kept from
    // before is stored unchanged below.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QString embedded;
        switch (qv::editors::EmbedPictureFile(path, embedded)) {
        case qv::editors::EmbedResult::TooLarge:
            qv::ShowInfo(this, U("图片大小不能超过 1MB。"));
            // Returning here also leaves Stretch as it was.
            accept(); // the item stays as it was
            return;
        case qv::editors::EmbedResult::Embedded:
            FItem->FilePath = embedded;
            break;
        case qv::editors::EmbedResult::Failed:
            // A file that cannot be opened, decoded or encoded keeps its path instead.
            FItem->FilePath = path;
            break;
        }
    } else {
        FItem->FilePath = path;
    }
    FItem->Stretch = ChkStretch->isChecked();
    accept();
}
