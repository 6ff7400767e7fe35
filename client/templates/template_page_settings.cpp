/*
 * A page-setup dialog over eight whole-number fields, indexed by the pf constants in the order
 * width, height, four margins and two offsets. CheckPageSettings is the validation, apart from any
 * widget. BtnOkClick collects the eight texts and checks them against the template's current
 * values, then writes all eight back only when no field failed. Choosing a printer makes it the
 * current printer and fills width and height from its paper's pixels and dpi. Esc and Enter are
 * swallowed so that only the buttons close the dialog.
 */
#include "templates/template_page_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/dialogkeys.h"
#include "app/msgbox.h"
#include "app/screenfit.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A whole number as typed (any size, so that a huge one is refused rather than taken for letters).
bool ReadInt(const QString& text, qlonglong& out)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (ok)
        out = v;
    return ok;
}

} // namespace

namespace qv {

PageSettingsCheck CheckPageSettings(const QStringList& texts, const std::array<int, kPageFieldCount>& current)
{
    PageSettingsCheck c;
    // Returns a copy carrying the failing field and message; values from that field on are not
    // filled in.
    auto fail = [&c](int field, const char* msg) {
        c.field = field;
        c.message = U(msg);
        return c;
    };
    // Fields are checked in index order, so the first bad one is the one reported.
    for (int i = 0; i < kPageFieldCount; ++i) {
        qlonglong v = 0;
        if (!ReadInt(i < texts.size() ? texts[i] : QString(), v)) {
            // Not a number: the paper keeps its size, a margin or an offset becomes 0.
            c.values[i] = i == pfWidth || i == pfHeight ? current[i] : 0;
            continue;
        }
        // Ranges are checked on the 64-bit value before narrowing, so 5000000000 is refused rather
        // than wrapped into an int.
        if (i == pfWidth && (v < kPaperMinMM || v > kPaperMaxMM))
            return fail(i, "宽度须为 10 到 2000 之间的整数（毫米）");
        if (i == pfHeight && (v < kPaperMinMM || v > kPaperMaxMM))
            return fail(i, "高度须为 10 到 2000 之间的整数（毫米）");
        // This relies on the pf order: every index from pfMarginLeft on is a margin or an offset,
        // and every one from pfOffsetX on is an offset.
        if (i >= pfMarginLeft && (v < tplclamp::kShiftMin || v > tplclamp::kShiftMax))
            return fail(i,
                i >= pfOffsetX ? "打印偏移须为 -1000 到 1000 之间的整数（毫米）"
                               : "页边距须为 -1000 到 1000 之间的整数（毫米）");
        // The range checks above keep the value within int.
        c.values[i] = static_cast<int>(v);
    }
    return c;
}

} // namespace qv

TFormPageSettings::TFormPageSettings(QWidget* parent, TTemplate& tpl)
    : QDialog(parent)
    , FTemplate(tpl)
{
    setObjectName("FormPageSettings");
    setWindowTitle(U("页面设置"));
    qv::CentreOnMainForm(this);
    setModal(true);
    QFont f(U("微软雅黑"));
    f.setPixelSize(20);
    setFont(f);
    setFixedSize(500, 586);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(12);

    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(new QLabel(U("选择打印机:"), this));
    CmbPrinters = new QComboBox(this);
    CmbPrinters->setObjectName("CmbPrinters");
    CmbPrinters->setEditable(false);
    printerRow->addWidget(CmbPrinters, 1);
    v->addLayout(printerRow);

    // Both tables follow the pf index order, as does `values` below.
    static const char* const kCaptions[qv::kPageFieldCount]
        = { "宽度:", "高度:", "左:", "上:", "右:", "下:", "X 偏移:", "Y 偏移:" };
    static const char* const kNames[qv::kPageFieldCount] = { "EdWidth", "EdHeight", "EdMarginLeft", "EdMarginTop",
        "EdMarginRight", "EdMarginBottom", "EdOffsetX", "EdOffsetY" };
    const int values[qv::kPageFieldCount] = { tpl.PageWidthMM, tpl.PageHeightMM, tpl.PageMarginLeftMM,
        tpl.PageMarginTopMM, tpl.PageMarginRightMM, tpl.PageMarginBottomMM, tpl.PrintOffsetXMM, tpl.PrintOffsetYMM };
    // Builds edits for indexes from..to inclusive. The three calls cover 0–1, 2–5 and 6–7, so
    // every entry of Edits is set.
    auto group = [&](const char* title, int from, int to) {
        auto* g = new QGroupBox(U(title), this);
        auto* form = new QFormLayout(g);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (int i = from; i <= to; ++i) {
            Edits[i] = new QLineEdit(QString::number(values[i]), g);
            Edits[i]->setObjectName(kNames[i]);
            form->addRow(U(kCaptions[i]), Edits[i]);
        }
        v->addWidget(g);
    };
    group("纸张大小 (mm)", qv::pfWidth, qv::pfHeight);
    group("页边距 (mm)", qv::pfMarginLeft, qv::pfMarginBottom);
    group("整体打印偏移 (mm)", qv::pfOffsetX, qv::pfOffsetY);
    v->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(U("确定"), this);
    BtnOk->setObjectName("BtnOk");
    BtnCancel = new QPushButton(U("取消"), this);
    BtnCancel->setObjectName("BtnCancel");
    for (QPushButton* b : { BtnOk, BtnCancel }) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumSize(100, 36);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);

    const QString current = TPrinterPlatform::CurrentPrinter();
    CmbPrinters->addItems(TPrinterPlatform::Instance().PrinterNames());
    // A current printer missing from the list gives index -1, so nothing is selected.
    CmbPrinters->setCurrentIndex(CmbPrinters->findText(current));
    // Only a choice of the user fills the size; showing the current printer changes nothing.
    connect(CmbPrinters, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { qv::RunGuarded(this, [&] { CmbPrintersChange(index); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormPageSettings::CmbPrintersChange(int index)
{
    // Guards against an index outside the list, so itemText is only read for a real entry.
    if (index < 0 || index >= CmbPrinters->count())
        return;
    const QString name = CmbPrinters->itemText(index);
    // The choice becomes the current printer even when its paper size cannot be read.
    TPrinterPlatform::SetCurrentPrinter(name);
    QSize px;
    int dpiX = 0, dpiY = 0;
    if (!TPrinterPlatform::Instance().PaperPixels(name, px, dpiX, dpiY))
        return;
    // Pixels divided by dpi give inches, and multiplying by kMMPerInch gives whole millimetres. A
    // dpi of 0 leaves that field as it was, and the margins are never touched.
    if (dpiX > 0)
        Edits[qv::pfWidth]->setText(QString::number(std::lround(px.width() * qv::kMMPerInch / dpiX)));
    if (dpiY > 0)
        Edits[qv::pfHeight]->setText(QString::number(std::lround(px.height() * qv::kMMPerInch / dpiY)));
}

void TFormPageSettings::BtnOkClick()
{
    QStringList texts;
    // Edits is in pf order, so texts[i] is field i.
    for (QLineEdit* e : Edits)
        texts << e->text();
    const qv::PageSettingsCheck c = qv::CheckPageSettings(texts,
        { FTemplate.PageWidthMM, FTemplate.PageHeightMM, FTemplate.PageMarginLeftMM, FTemplate.PageMarginTopMM,
            FTemplate.PageMarginRightMM, FTemplate.PageMarginBottomMM, FTemplate.PrintOffsetXMM,
            FTemplate.PrintOffsetYMM });
    // An empty message means every field passed.
    if (!c.message.isEmpty()) {
        qv::ShowInfo(this, c.message);
        // The template is left untouched; the bad field gets focus with its text selected for
        // retyping.
        Edits[c.field]->setFocus();
        Edits[c.field]->selectAll();
        return;
    }
    // All eight fields are written together, only after the whole check passed.
    FTemplate.PageWidthMM = c.values[qv::pfWidth];
    FTemplate.PageHeightMM = c.values[qv::pfHeight];
    FTemplate.PageMarginLeftMM = c.values[qv::pfMarginLeft];
    FTemplate.PageMarginTopMM = c.values[qv::pfMarginTop];
    FTemplate.PageMarginRightMM = c.values[qv::pfMarginRight];
    FTemplate.PageMarginBottomMM = c.values[qv::pfMarginBottom];
    FTemplate.PrintOffsetXMM = c.values[qv::pfOffsetX];
    FTemplate.PrintOffsetYMM = c.values[qv::pfOffsetY];
    accept();
}

void TFormPageSettings::keyPressEvent(QKeyEvent* ev)
{
    // Neither Esc nor Enter closes the dialog: only its buttons do.
    if (!qv::SwallowDialogCloseKey(ev))
        QDialog::keyPressEvent(ev);
}
