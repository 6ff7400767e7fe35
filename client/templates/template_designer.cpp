// The designer's form and commands: the template and its data coming in and going out, inserting,
// deleting and stacking items, the item editors, zoom, background, page setup, preview, print and save.
#include "templates/template_designer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "app/dialogkeys.h"
#include "app/msgbox.h"
#include "app/palette.h"
#include "templates/template_barcode_editor_form.h"
#include "templates/template_designer_geom.h"
#include "templates/template_image_editor_form.h"
#include "templates/template_interface.h"
#include "templates/template_page_settings.h"
#include "templates/template_preview_form.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"
#include "templates/template_table_editor_form.h"
#include "templates/template_text_editor_form.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Runs a modal command once at a time.
class BusyScope
{
public:
    // The flag is taken only when it was clear. A nested command, such as a second click while a
    // modal dialog is open, sees Taken() false and returns. Only the scope that set the flag
    // clears it again.
    explicit BusyScope(bool& busy)
        : m_busy(busy)
        , m_taken(!busy)
    {
        if (m_taken)
            m_busy = true;
    }
    ~BusyScope()
    {
        if (m_taken)
            m_busy = false;
    }
    bool Taken() const { return m_taken; }

private:
    bool& m_busy;
    bool m_taken;
};

} // namespace

TFormTemplateDesigner::TFormTemplateDesigner(QWidget* parent)
    : QDialog(parent)
    , FTemplate(std::make_unique<TTemplate>())
{
    FTemplate->Name = U("示例模板");
    // The text is taken from the default template, so closing an untouched designer asks nothing.
    FLoadedText = GetTemplateJSON();
    setObjectName("FormTemplateDesigner");
    setWindowTitle(U("模板设计器"));
    setModal(true);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    QFont f(U("微软雅黑"));
    f.setPixelSize(20);
    setFont(f);
    resize(1224, 768);
    // 96 dpi is the fallback when the widget reports no logical DPI.
    FScreenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96.0;

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName("PanelTop");
    top->setFixedHeight(50);
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(8, 0, 8, 0);
    th->setSpacing(8);
    auto button = [this](QPushButton*& b, QWidget* panel, const char* name, const char* caption, bool bold) {
        b = new QPushButton(U(caption), panel);
        b->setObjectName(name);
        // No button is a default, so Enter presses none of them; keyPressEvent swallows the close
        // keys as well.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        if (bold) {
            QFont bf = b->font();
            bf.setBold(true);
            b->setFont(bf);
        }
    };
    button(BtnSave, top, "BtnSave", "保存模板", true);
    button(BtnPageSetup, top, "BtnPageSetup", "页面设置", false);
    button(BtnZoomIn, top, "BtnZoomIn", "放大", false);
    button(BtnZoomOut, top, "BtnZoomOut", "缩小", false);
    button(BtnBringToFront, top, "BtnBringToFront", "移到上层", false);
    button(BtnSendToBack, top, "BtnSendToBack", "移到下层", false);
    button(BtnPrint, top, "BtnPrint", "打印", true);
    button(BtnPreview, top, "BtnPreview", "预览", false);
    for (QPushButton* b :
        { BtnSave, BtnPageSetup, BtnZoomIn, BtnZoomOut, BtnBringToFront, BtnSendToBack, BtnPrint, BtnPreview })
        th->addWidget(b, 0, Qt::AlignVCenter);
    th->addStretch(1);
    v->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* left = new QFrame(this);
    left->setObjectName("PanelLeft");
    left->setFixedWidth(120);
    left->setFrameShape(QFrame::Panel);
    left->setFrameShadow(QFrame::Sunken);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(6, 8, 6, 8);
    lv->setSpacing(8);
    button(BtnAddText, left, "BtnAddText", "插入文字", false);
    button(BtnAddTable, left, "BtnAddTable", "插入表格", false);
    button(BtnAddImage, left, "BtnAddImage", "插入图片", false);
    button(BtnAddBarcode, left, "BtnAddBarcode", "插入条码", false);
    button(BtnDelete, left, "BtnDelete", "删除选中", false);
    button(BtnSetBackground, left, "BtnSetBackground", "设置背景", false);
    button(BtnClearBackground, left, "BtnClearBackground", "删除背景", false);
    for (QPushButton* b :
        { BtnAddText, BtnAddTable, BtnAddImage, BtnAddBarcode, BtnDelete, BtnSetBackground, BtnClearBackground })
        lv->addWidget(b, 0, Qt::AlignHCenter);
    lv->addStretch(1);
    body->addWidget(left);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    // The paint box keeps the page size that Repaint gives it, and the area scrolls over it
    // instead of shrinking it.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    QPalette pal = ScrollBox1->palette();
    pal.setColor(QPalette::Window, qv::pal::DesignerBack);
    ScrollBox1->setPalette(pal);
    ScrollBox1->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    ScrollBox1->viewport()->setPalette(pal);
    PaintBox1 = new TDesignPaintBox(this);
    ScrollBox1->setWidget(PaintBox1);
    body->addWidget(ScrollBox1, 1);
    v->addLayout(body, 1);

    // Every button's slot runs through qv::RunGuarded, which is given the dialog and the call.
    auto on = [this](QPushButton* b, void (TFormTemplateDesigner::*slot)()) {
        connect(
            b, &QPushButton::clicked, this, [this, slot] { qv::RunGuarded(this, [this, slot] { (this->*slot)(); }); });
    };
    on(BtnSave, &TFormTemplateDesigner::BtnSaveClick);
    on(BtnPageSetup, &TFormTemplateDesigner::BtnPageSetupClick);
    on(BtnZoomIn, &TFormTemplateDesigner::BtnZoomInClick);
    on(BtnZoomOut, &TFormTemplateDesigner::BtnZoomOutClick);
    on(BtnBringToFront, &TFormTemplateDesigner::BtnBringToFrontClick);
    on(BtnSendToBack, &TFormTemplateDesigner::BtnSendToBackClick);
    on(BtnPrint, &TFormTemplateDesigner::BtnPrintClick);
    on(BtnPreview, &TFormTemplateDesigner::BtnPreviewClick);
    on(BtnAddText, &TFormTemplateDesigner::BtnAddTextClick);
    on(BtnAddTable, &TFormTemplateDesigner::BtnAddTableClick);
    on(BtnAddImage, &TFormTemplateDesigner::BtnAddImageClick);
    on(BtnAddBarcode, &TFormTemplateDesigner::BtnAddBarcodeClick);
    on(BtnDelete, &TFormTemplateDesigner::BtnDeleteClick);
    on(BtnSetBackground, &TFormTemplateDesigner::BtnSetBackgroundClick);
    on(BtnClearBackground, &TFormTemplateDesigner::BtnClearBackgroundClick);

    // The dialog is centred on the parent's screen, or else on the primary one, and is not moved
    // when neither exists.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    Repaint();
}

TFormTemplateDesigner::~TFormTemplateDesigner() = default;

void TFormTemplateDesigner::SetScreenDpi(double dpi)
{
    // A non-positive DPI is ignored and the old scale stays.
    if (dpi > 0) {
        FScreenDpi = dpi;
        Repaint();
    }
}

void TFormTemplateDesigner::SetSelected(int index)
{
    // Any index outside Items, or any index while no template is loaded, means no selection (-1).
    FSelected = FTemplate && index >= 0 && index < static_cast<int>(FTemplate->Items.size()) ? index : -1;
    Repaint();
}

void TFormTemplateDesigner::LoadTemplateJSON(const QString& text)
{
    // Blank text keeps the current template. Text that is not a JSON object still replaces the
    // template with an empty one.
    if (text.trimmed().isEmpty())
        return;
    auto tpl = std::make_unique<TTemplate>();
    qv::Json j;
    if (qv::ParseJson(text.toStdString(), j) && j.is_object())
        tpl->FromJSON(j); // a template that cannot be read whole keeps what was read
    FTemplate = std::move(tpl);
    // The text is re-read from the rebuilt template, so reject() compares two serialisations of
    // the same template rather than the raw input.
    FLoadedText = GetTemplateJSON();
    // Old indices no longer refer to the new items, so the selection is cleared and drags are
    // ended.
    FSelected = -1;
    EndDrags();
    Repaint();
}

QString TFormTemplateDesigner::GetTemplateJSON() const
{
    if (!FTemplate)
        return QStringLiteral("{}");
    return QString::fromStdString(FTemplate->ToText());
}

void TFormTemplateDesigner::SetDesignData(const qv::Json* data)
{
    if (!FTemplate)
        return;
    // The data is copied into the template; null clears it.
    if (data)
        FTemplate->Data = *data;
    else
        FTemplate->Data.reset();
    Repaint();
}

void TFormTemplateDesigner::Repaint()
{
    if (!PaintBox1 || !FTemplate)
        return;
    const double scale = PixelsPerMM();
    // The paint box is sized to the page at the current millimetre scale, so zoom, DPI and
    // page-setup changes all alter the scroll extent.
    const QSize page(qv::MMToPixels(FTemplate->PageWidthMM, scale), qv::MMToPixels(FTemplate->PageHeightMM, scale));
    if (PaintBox1->size() != page)
        PaintBox1->setFixedSize(page);
    PaintBox1->update();
}

int TFormTemplateDesigner::ExecEditor(QDialog& editor)
{
    return editor.exec();
}

bool TFormTemplateDesigner::EditItem(TTemplateItem& item)
{
    // The busy flag is held while the editor runs, so a second edit or command cannot start under
    // it.
    BusyScope busy(FBusy);
    if (!busy.Taken())
        return false;
    const qv::Json* data = FTemplate->DataPtr();
    // The editors write to the item itself on OK. The result is true only for an accepted dialog,
    // and false for a cancel, a busy designer or an unlisted type.
    switch (item.ItemType()) {
    case itText: {
        TFormTextEdit dlg(this);
        dlg.LoadItem(&static_cast<TTextItem&>(item), data);
        return ExecEditor(dlg) == QDialog::Accepted;
    }
    case itTable: {
        TFormTableEdit dlg(this);
        dlg.LoadItem(&static_cast<TTableItem&>(item), data);
        return ExecEditor(dlg) == QDialog::Accepted;
    }
    case itImage: {
        TFormImageEdit dlg(this, &static_cast<TImageItem&>(item), data);
        return ExecEditor(dlg) == QDialog::Accepted;
    }
    case itBarcode: {
        TFormBarcodeEdit dlg(this, &static_cast<TBarcodeItem&>(item), data);
        return ExecEditor(dlg) == QDialog::Accepted;
    }
    }
    return false;
}

void TFormTemplateDesigner::InsertItem(std::unique_ptr<TTemplateItem> item)
{
    // The item is added only after its editor is accepted. Until then the template never sees it,
    // and a cancelled item is destroyed with the unique_ptr.
    if (!FTemplate || !EditItem(*item))
        return; // a cancelled editor leaves the template as it was
    // The new item goes to the end of Items, which is the top of the stacking order that the
    // front/back commands step through.
    FTemplate->Items.push_back(std::move(item));
    Repaint();
}

void TFormTemplateDesigner::BtnAddTextClick()
{
    auto t = std::make_unique<TTextItem>();
    t->XMM = 20;
    t->YMM = 20;
    t->WMM = 100;
    t->HMM = 20;
    t->FontName = QStringLiteral("Arial");
    t->FontSize = 12;
    t->FontColor = 0;
    t->Text = U("文本");
    InsertItem(std::move(t));
}

void TFormTemplateDesigner::BtnAddTableClick()
{
    auto t = std::make_unique<TTableItem>();
    t->XMM = 20;
    t->YMM = 50;
    t->WMM = 160;
    t->HMM = 80;
    t->Rows = 3;
    t->Cols = 4;
    t->TableDataBinding = QStringLiteral("sub");
    // Columns are derived from the template's data when it has any.
    qv::design::MakeNewTableColumns(*t, FTemplate ? FTemplate->DataPtr() : nullptr);
    InsertItem(std::move(t));
}

void TFormTemplateDesigner::BtnAddImageClick()
{
    auto t = std::make_unique<TImageItem>();
    t->XMM = 20;
    t->YMM = 140;
    t->WMM = 80;
    t->HMM = 60;
    t->Stretch = true;
    InsertItem(std::move(t));
}

void TFormTemplateDesigner::BtnAddBarcodeClick()
{
    auto t = std::make_unique<TBarcodeItem>();
    t->XMM = 20;
    t->YMM = 140;
    t->WMM = 40;
    t->HMM = 40;
    t->BarcodeType = bcQR;
    t->Content = QStringLiteral("123456");
    t->ShowText = true;
    InsertItem(std::move(t));
}

void TFormTemplateDesigner::BtnDeleteClick()
{
    if (!SelectedItem())
        return;
    // Erasing shifts every later index, so the selection and any drag are dropped.
    FTemplate->Items.erase(FTemplate->Items.begin() + FSelected);
    FSelected = -1;
    EndDrags();
    Repaint();
}

void TFormTemplateDesigner::BtnBringToFrontClick()
{
    if (!SelectedItem() || FSelected + 1 >= static_cast<int>(FTemplate->Items.size()))
        return;
    // The item moves one step up by swapping with the next one, and the selection follows it. The
    // last item, already on top, stays put.
    std::swap(FTemplate->Items[FSelected], FTemplate->Items[FSelected + 1]);
    ++FSelected;
    Repaint();
}

void TFormTemplateDesigner::BtnSendToBackClick()
{
    if (!SelectedItem() || FSelected == 0)
        return;
    // The item moves one step down, and index 0 is already at the bottom.
    std::swap(FTemplate->Items[FSelected], FTemplate->Items[FSelected - 1]);
    --FSelected;
    Repaint();
}

void TFormTemplateDesigner::BtnZoomInClick()
{
    // A step that would pass kZoomMax is refused whole rather than clamped, so FZoom always stays
    // a power of kZoomStep times its start value.
    if (FZoom * qv::design::kZoomStep > qv::design::kZoomMax)
        return;
    FZoom *= qv::design::kZoomStep;
    Repaint();
}

void TFormTemplateDesigner::BtnZoomOutClick()
{
    if (FZoom / qv::design::kZoomStep < qv::design::kZoomMin)
        return;
    FZoom /= qv::design::kZoomStep;
    Repaint();
}

QString TFormTemplateDesigner::ChooseBackgroundFile()
{
    const QString file
        = QFileDialog::getOpenFileName(this, U("设置背景"), QString(), U("图片 (*.png *.jpg *.jpeg *.bmp)"));
    // Cancelling gives an empty path; otherwise the absolute path is stored, so a relative one
    // does not depend on the working directory.
    return file.isEmpty() ? file : QFileInfo(file).absoluteFilePath();
}

void TFormTemplateDesigner::BtnSetBackgroundClick()
{
    BusyScope busy(FBusy);
    if (!busy.Taken() || !FTemplate)
        return;
    const QString file = ChooseBackgroundFile();
    if (file.isEmpty())
        return;
    FTemplate->BackgroundFilePath = file;
    Repaint();
}

void TFormTemplateDesigner::BtnClearBackgroundClick()
{
    if (!FTemplate)
        return;
    FTemplate->BackgroundFilePath.clear();
    Repaint();
}

void TFormTemplateDesigner::BtnPageSetupClick()
{
    BusyScope busy(FBusy);
    if (!busy.Taken() || !FTemplate)
        return;
    TFormPageSettings dlg(this, *FTemplate);
    // Any repaint comes only after OK; the settings dialog works on the template itself.
    if (dlg.exec() == QDialog::Accepted)
        Repaint();
}

void TFormTemplateDesigner::BtnPreviewClick()
{
    BusyScope busy(FBusy);
    if (!busy.Taken() || !FTemplate)
        return;
    TFormPreview preview(this, *FTemplate);
    preview.exec();
    Repaint(); // page setup in the preview changes this template
}

void TFormTemplateDesigner::BtnPrintClick()
{
    BusyScope busy(FBusy);
    if (!busy.Taken() || !FTemplate)
        return;
    qv::PrintWithDialog(*FTemplate, this);
}

void TFormTemplateDesigner::BtnSaveClick()
{
    // Save only accepts the dialog; RunTemplateDesigner then reads the JSON from it.
    accept();
}

void TFormTemplateDesigner::reject()
{
    // The close button and any other reject path end up here. The question is asked only when the
    // current serialisation differs from FLoadedText: Yes saves by accepting, and No discards the
    // changes.
    if (GetTemplateJSON() != FLoadedText && qv::AskYesNo(this, U("模板已修改，是否保存？"))) {
        BtnSaveClick();
        return;
    }
    QDialog::reject();
}

void TFormTemplateDesigner::keyPressEvent(QKeyEvent* ev)
{
    // Neither Esc nor Enter closes the designer or presses a button: only "保存模板" saves.
    if (!qv::SwallowDialogCloseKey(ev))
        QDialog::keyPressEvent(ev);
}

namespace qv {

bool RunTemplateDesigner(TTemplate& tpl, QString& result, QWidget* parent)
{
    TFormTemplateDesigner designer(parent);
    // The designer works on a serialised copy, so tpl itself is never changed.
    designer.LoadTemplateJSON(QString::fromStdString(tpl.ToText()));
    // The data is set after loading because LoadTemplateJSON replaces the whole template object
    // and would drop any data set earlier.
    designer.SetDesignData(tpl.DataPtr());
    if (designer.exec() != QDialog::Accepted)
        return false;
    // result is written only on accept; after a cancel it keeps its previous value.
    result = designer.GetTemplateJSON();
    return true;
}

void InstallTemplateDesigner()
{
    // Registers RunTemplateDesigner as the manager's designer through SetDesigner.
    TTemplateManager::SetDesigner(&RunTemplateDesigner);
}

} // namespace qv
