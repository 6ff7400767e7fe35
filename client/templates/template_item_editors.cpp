/*
 * Helpers shared by the item editors. They cover dialog setup with a filter that swallows Esc and
 * Enter, the OK/Cancel row, filling and reading a font list, splitting a text into plain part and
 * binding and joining it back, the data's "main" member names, embedding a picture file as base64
 * JPEG, and a colour button that keeps $BBGGRR values. SplitTextBinding and JoinTextBinding work
 * as a pair: the split result, passed back as `original`, lets the join put the binding where it
 * stood.
 */
#include "templates/template_item_editors.h"

#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "app/screenfit.h"
#include "templates/template_picture.h"
#include "templates/template_renderer.h"

namespace qv::editors {

namespace {

// Neither Esc nor Enter closes an item editor: only its buttons do.
class KeyGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    // Only presses delivered to the dialog itself are swallowed: returning true drops the key
    // before the dialog's own handling can accept or reject.
    bool eventFilter(QObject* watched, QEvent* ev) override
    {
        if (ev->type() == QEvent::KeyPress && watched == parent()) {
            const int key = static_cast<QKeyEvent*>(ev)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, ev);
    }
};

} // namespace

void SetupEditorDialog(QDialog* dlg, const char* objectName, const QString& caption, int width, int height)
{
    dlg->setObjectName(objectName);
    dlg->setWindowTitle(caption);
    dlg->setModal(true);
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(20);
    dlg->setFont(f);
    dlg->resize(width, height);
    // The filter is a child of the dialog, so it is deleted along with it.
    dlg->installEventFilter(new KeyGuard(dlg));
    qv::CentreOnMainForm(dlg);
}

QHBoxLayout* MakeOkCancel(QDialog* dlg, QPushButton*& ok, QPushButton*& cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Only Cancel is connected here; the caller connects OK to its own handler.
    ok = new QPushButton(QString::fromUtf8("确定"), dlg);
    ok->setObjectName("BtnOk");
    cancel = new QPushButton(QString::fromUtf8("取消"), dlg);
    cancel->setObjectName("BtnCancel");
    // Neither button is default or auto-default, so Enter presses neither.
    for (QPushButton* b : { ok, cancel }) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumSize(100, 36);
        row->addWidget(b);
    }
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return row;
}

void FillFontList(QComboBox* cmb, const QString& current)
{
    cmb->clear();
    cmb->addItems(QFontDatabase::families());
    int at = cmb->findText(current);
    // An empty `current` that is not listed leaves at = -1, so no entry is selected.
    if (at < 0 && !current.isEmpty()) {
        cmb->insertItem(0, current);
        at = 0;
    }
    cmb->setCurrentIndex(at);
    if (cmb->isEditable() && at < 0)
        cmb->setEditText(current);
}

QString ChosenFont(const QComboBox* cmb)
{
    // In an editable list the typed text counts only when it matches an entry, so a family typed
    // but not listed also gives Arial.
    const int at = cmb->isEditable() ? cmb->findText(cmb->currentText()) : cmb->currentIndex();
    if (at < 0)
        return QStringLiteral("Arial");
    return cmb->itemText(at);
}

TextBinding SplitTextBinding(const QString& text)
{
    TextBinding b;
    // For example "main.total" becomes the binding with empty plain text and inBraces false.
    if (text.startsWith(QLatin1String("main."))) {
        b.binding = text;
        return b;
    }
    const int open = text.indexOf(QLatin1Char('{'));
    // The "}" is searched for only after the "{". "Total {main.sum} due" gives binding "main.sum",
    // before "Total " and plain "Total  due" (two spaces).
    const int close = open >= 0 ? text.indexOf(QLatin1Char('}'), open + 1) : -1;
    // No "{", or a "{" with no later "}", leaves the whole text plain and no binding.
    if (close < 0) {
        b.plain = text;
        return b;
    }
    b.binding = text.mid(open + 1, close - open - 1);
    b.before = text.left(open);
    b.plain = b.before + text.mid(close + 1);
    b.inBraces = true;
    return b;
}

QString JoinTextBinding(const QString& plain, const QString& binding, const TextBinding& original)
{
    if (binding.isEmpty())
        return plain;
    const QString braced = QLatin1Char('{') + binding + QLatin1Char('}');
    // With the split above, an unchanged "Total  due" returns "Total {main.sum} due". If "Total "
    // was edited, the braced binding is appended. A former "main.x" text (not in braces) comes
    // back as "{main.x}" after the plain text.
    if (original.inBraces && plain.startsWith(original.before))
        return original.before + braced + plain.mid(original.before.size());
    return plain + braced;
}

QStringList MainMemberNames(const Json* data)
{
    QStringList names;
    if (!data || !data->is_object())
        return names;
    auto it = data->find("main");
    // A missing or non-object "main" gives an empty list.
    if (it == data->end() || !it->is_object())
        return names;
    for (auto m = it->begin(); m != it->end(); ++m)
        names << QString::fromStdString(m.key());
    return names;
}

EmbedResult EmbedPictureFile(const QString& path, QString& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return EmbedResult::Failed;
    // Read one byte more than allowed rather than trust the size the file had when it was chosen.
    QByteArray bytes = file.read(kMaxPictureBytes + 1);
    // A file of exactly kMaxPictureBytes is read whole and passes; one byte more is TooLarge.
    if (bytes.size() > kMaxPictureBytes)
        return EmbedResult::TooLarge;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Applies the orientation the file stores, so the embedded copy is upright.
    reader.setAutoTransform(true);
    const QImage src = reader.read();
    if (src.isNull())
        return EmbedResult::Failed;
    // RGB32 has no alpha: filling white and painting the source over it puts transparent parts on
    // white.
    QImage flat(src.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return EmbedResult::Failed;
    // The picture keeps the resolution it stores, which fixes its size on paper; one without gets 96 dpi,
    // not the resolution of this computer's screen.
    double dpiX = kDefaultPictureDpi, dpiY = kDefaultPictureDpi;
    StoredPictureDpi(bytes, dpiX, dpiY);
    // Dots per metre are dpi divided by 0.0254 m per inch; 96 dpi gives 3780.
    flat.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
    flat.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, src);
    }
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "JPEG");
    writer.setQuality(75);
    if (!writer.write(flat))
        return EmbedResult::Failed;
    out = QLatin1String(kEmbeddedJpegHead) + QString::fromLatin1(jpeg.toBase64());
    return EmbedResult::Embedded;
}

} // namespace qv::editors

TColorButton::TColorButton(QWidget* parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(60, 30);
    // Starts as 0, black.
    SetColor(0);
    connect(this, &QPushButton::clicked, this, &TColorButton::Pick);
}

void TColorButton::SetColor(int bbggrr)
{
    // Red is the low byte and blue the high one.
    m_color = bbggrr;
    const QColor c = qv::TemplateColor(bbggrr);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }").arg(c.name()));
    setToolTip(c.name());
}

void TColorButton::Pick()
{
    const QColor c = QColorDialog::getColor(qv::TemplateColor(m_color), this);
    if (c.isValid())
        SetColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}
