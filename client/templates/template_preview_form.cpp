/*
 * The print preview dialog puts a button bar over a scroll area holding the TPreviewSheet that
 * draws the pages. Printing and page settings go through the shared printing code and
 * TFormPageSettings on the same template, and accepted settings make the sheet lay itself out
 * again. Saving and copying ask the sheet for one whole picture. Every failure is shown in a
 * message and also returned, so callers and tests can check it.
 */
#include "templates/template_preview_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/dialogkeys.h"
#include "app/msgbox.h"
#include "app/screenfit.h"
#include "templates/template_page_settings.h"
#include "templates/template_preview_sheet.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

const char* const kSaveFilter = "Bitmap (*.bmp);;PNG (*.png);;JPEG (*.jpg)";

} // namespace

namespace qv {

// The extension decides the format when it is known: "scan.JPEG" stays as it is with JPEG, while
// "bill" with filter 2 becomes "bill.jpg".
QString SaveImagePath(const QString& path, int filterIndex, QByteArray* format)
{
    static const char* const kExt[] = { "bmp", "png", "jpg" };
    static const char* const kFormat[] = { "BMP", "PNG", "JPEG" };
    const QString suffix = QFileInfo(path).suffix().toLower();
    int kind = -1;
    if (suffix == QLatin1String("bmp"))
        kind = 0;
    else if (suffix == QLatin1String("png"))
        kind = 1;
    else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        kind = 2;
    QString out = path;
    if (kind < 0) {
        // An out-of-range index, such as -1 from a filter text that was not found, falls back to
        // PNG.
        kind = filterIndex >= 0 && filterIndex <= 2 ? filterIndex : 1;
        out += QLatin1Char('.') + QLatin1String(kExt[kind]);
    }
    if (format)
        *format = kFormat[kind];
    return out;
}

} // namespace qv

TFormPreview::TFormPreview(QWidget* parent, TTemplate& tpl)
    : QDialog(parent)
    , FTemplate(tpl)
    , FPageCount(qv::CalcPageCount(tpl))
{
    setObjectName("FormPreview");
    setWindowTitle(U("打印预览"));
    qv::CentreOnMainForm(this);
    setModal(true);
    setSizeGripEnabled(true);
    QFont f(U("微软雅黑"));
    f.setPixelSize(20);
    setFont(f);
    resize(1200, 750);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* top = new QWidget(this);
    top->setObjectName("PanelTop");
    top->setFixedHeight(50);
    auto* h = new QHBoxLayout(top);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(10);
    // With autoDefault off, a button does not become the dialog's default when it gets focus.
    auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(U(text), top);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        h->addWidget(b, 0, Qt::AlignVCenter);
    };
    button(BtnPrint, "BtnPrint", "打印");
    button(BtnPageSetup, "BtnPageSetup", "页面设置");
    button(BtnSaveImg, "BtnSaveImg", "保存图片");
    button(BtnCopyImg, "BtnCopyImg", "复制图片");
    h->addStretch(1);
    v->addWidget(top);

    FScroll = new QScrollArea(this);
    FScroll->setObjectName("ScrollBox1");
    FScroll->setBackgroundRole(QPalette::Dark);
    ImagePreview = new TPreviewSheet(FTemplate, FPageCount);
    FScroll->setWidget(ImagePreview);
    v->addWidget(FScroll, 1);

    // Each click runs inside RunGuarded, so an exception from a handler ends as a message box
    // instead of leaving the event loop.
    connect(BtnPrint, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnPrintClick(); }); });
    connect(
        BtnPageSetup, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnPageSetupClick(); }); });
    connect(BtnSaveImg, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnSaveImgClick(); }); });
    connect(BtnCopyImg, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnCopyImgClick(); }); });
}

void TFormPreview::RenderPreviewPages()
{
    ImagePreview->Relayout();
}

QString TFormPreview::PrintTo(QPrinter& printer)
{
    const QString err = qv::PrintTemplate(FTemplate, printer);
    if (!err.isEmpty())
        qv::ShowInfo(this, err);
    return err;
}

void TFormPreview::BtnPrintClick()
{
    if (FBusy)
        return;
    FBusy = true;
    // The guard clears FBusy on every way out, including an exception, so a second click while the
    // dialog is open is ignored but a failed attempt does not leave the buttons dead.
    struct Release
    {
        bool& b;
        ~Release() { b = false; }
    } release { FBusy };
    qv::PrintWithDialog(FTemplate, this);
}

void TFormPreview::BtnPageSetupClick()
{
    if (FBusy)
        return;
    FBusy = true;
    struct Release
    {
        bool& b;
        ~Release() { b = false; }
    } release { FBusy };
    TFormPageSettings dlg(this, FTemplate);
    // The sheet is measured again only after OK, when the settings were written into the template.
    if (dlg.exec() == QDialog::Accepted)
        RenderPreviewPages();
}

QString TFormPreview::ChooseSaveFile()
{
    QString selected;
    const QString path = QFileDialog::getSaveFileName(this, U("保存图片"), QString(), U(kSaveFilter), &selected);
    if (path.isEmpty())
        return path;
    // The chosen filter's position in the filter list becomes SaveImagePath's index; an unmatched
    // text gives -1 and so PNG.
    const int index = U(kSaveFilter).split(QStringLiteral(";;")).indexOf(selected);
    return qv::SaveImagePath(path, index);
}

QString TFormPreview::SaveSheetImage(const QString& path)
{
    QByteArray format;
    // An index of -1 leaves a name with a known extension alone and gives any other name ".png",
    // so the format found here matches the file that is written.
    const QString file = qv::SaveImagePath(path, -1, &format);
    QString err;
    const QImage sheet = ImagePreview->SheetImage(&err);
    if (err.isEmpty()) {
        QImageWriter w(file, format);
        if (format == "JPEG")
            w.setQuality(90);
        // A write failure adds the writer's own reason after the message text.
        if (!w.write(sheet))
            err = U("保存图片失败：") + w.errorString();
    }
    if (!err.isEmpty())
        qv::ShowInfo(this, err);
    return err;
}

void TFormPreview::BtnSaveImgClick()
{
    const QString path = ChooseSaveFile();
    if (!path.isEmpty())
        SaveSheetImage(path);
}

QString TFormPreview::CopySheetImage()
{
    QString err;
    const QImage sheet = ImagePreview->SheetImage(&err);
    if (err.isEmpty())
        QApplication::clipboard()->setImage(sheet);
    else
        qv::ShowInfo(this, err);
    return err;
}

void TFormPreview::BtnCopyImgClick()
{
    CopySheetImage();
}

void TFormPreview::keyPressEvent(QKeyEvent* ev)
{
    // Esc closes the preview, which holds nothing to lose; Enter presses no button.
    if (ev->key() == Qt::Key_Escape && ev->modifiers() == Qt::NoModifier) {
        ev->accept();
        reject();
        return;
    }
    // Other keys go to SwallowDialogCloseKey first, and only keys it does not consume reach
    // QDialog's default handling.
    if (!qv::SwallowDialogCloseKey(ev))
        QDialog::keyPressEvent(ev);
}
