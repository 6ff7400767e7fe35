/*
 * Shows a picture fetched from an address in a fixed-size dialog. The picture area holds two
 * labels over the same rectangle: img_qr for the picture and lab_ph for the loading or failure
 * text. StartLoad resets the state, starts the request aimed at img_qr and starts timer_load. Each
 * tick checks whether img_qr now has a pixmap and switches to ShowQrLoaded, or to ShowQrFailed
 * once LoadTicks reaches kMaxTicks. Mouse releases on the panel and both labels go through
 * eventFilter into pnl_imgClick, and the address tip is visible while loading and after a failure.
 */
#include "shell/u_qr.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "app/palette.h"
#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "net/ximage.h"
#include "shell/accountform.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Children are placed by absolute geometry inside this client size. For example, the 240-wide
// picture panel at x=60 leaves 60 px on each side of 360.
constexpr int kClientW = 360;
constexpr int kClientH = 448;

// The font size is `px` and the text colour is set through the palette. Callers set the text and
// may replace the font, as lab_title does to get bold.
QLabel* CentredLabel(QWidget* parent, const char* name, const QRect& geo, int px, const QColor& color)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(geo);
    l->setFont(qv::acct::FormFont(px));
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace

Tf_qr::Tf_qr(QWidget* owner)
    : QDialog(owner)
{
    setObjectName("f_qr");
    setWindowTitle(U("二维码"));
    qv::CentreOnMainForm(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(qv::acct::FormFont(19));

    TitleSetup setup;
    setup.height = 44;
    m_title = SetupStandardTitle(this, setup);
    m_title->setFixedClientSize(kClientW, kClientH);
    QWidget* body = m_title->clientArea();
    body->setObjectName("pnl_body");
    body->setAutoFillBackground(true);
    QPalette bp = body->palette();
    bp.setColor(QPalette::Window, Qt::white);
    body->setPalette(bp);

    // Spans x 16 to 344, a 16 px margin on each side of the 360 px client.
    lab_title = CentredLabel(body, "lab_title", QRect(16, 18, 328, 27), 20, qv::pal::QrHint);
    lab_title->setFont(qv::acct::FormFont(20, true));
    lab_title->setText(U("微信扫一扫"));

    pnl_img = new QWidget(body);
    pnl_img->setObjectName("pnl_img");
    pnl_img->setGeometry(60, 56, 240, 240);
    pnl_img->setStyleSheet(
        QStringLiteral("#pnl_img { background: #FFFFFF; border: 1px solid %1; }").arg(qv::pal::QrFrame.name()));
    pnl_img->setAttribute(Qt::WA_StyledBackground);
    // The filter is installed on the panel as well as its two labels, so the 1 px frame is
    // clickable too.
    pnl_img->installEventFilter(this);

    img_qr = new QLabel(pnl_img);
    img_qr->setObjectName("img_qr");
    // Inset by one pixel on every side so the panel's 1 px stylesheet border stays visible: 1 +
    // 238 + 1 = 240.
    img_qr->setGeometry(1, 1, 238, 238);
    img_qr->setAlignment(Qt::AlignCenter);
    img_qr->setCursor(Qt::PointingHandCursor);
    // Hidden until ShowQrLoaded; lab_ph covers the same rectangle in the meantime.
    img_qr->hide();
    img_qr->installEventFilter(this);

    lab_ph = CentredLabel(pnl_img, "lab_ph", QRect(1, 1, 238, 238), 19, qv::pal::NoteGrey);
    lab_ph->setText(U("加载中…"));
    lab_ph->setCursor(Qt::PointingHandCursor);
    lab_ph->installEventFilter(this);

    // Two lines between the picture and the button: an address is long and has no blanks to wrap at.
    lab_tip = CentredLabel(body, "lab_tip", QRect(16, 299, 328, 42), 15, qv::pal::NoteGrey);
    lab_tip->setWordWrap(true);

    btn_close = TMyspButton::MakeNormal(U("关 闭"), body);
    btn_close->setObjectName("btn_close");
    btn_close->setFont(qv::acct::FormFont(20));
    btn_close->setGeometry(52, 344, 256, 44);
    connect(btn_close, &TMyspButton::clicked, this, &Tf_qr::btn_closeClick);

    // Only StartLoad starts the timer, so the tick count begins anew with each attempt.
    timer_load = new QTimer(this);
    timer_load->setObjectName("timer_load");
    timer_load->setInterval(1000);
    connect(timer_load, &QTimer::timeout, this, &Tf_qr::timer_loadTimer);
}

void Tf_qr::ShowQrDialog(QWidget* owner, const QString& caption, const QString& hint, const QString& url)
{
    // exec blocks until the dialog closes; the stack object is destroyed when this function
    // returns.
    Tf_qr dlg(owner);
    dlg.setWindowTitle(caption);
    dlg.lab_title->setText(hint);
    // Trimmed so an address of only blanks counts as empty and goes straight to the failure view.
    dlg.ImageUrl = url.trimmed();
    dlg.StartLoad();
    dlg.exec();
}

bool Tf_qr::HasPicture() const
{
    // This is the only sign of success the timer looks for.
    return !img_qr->pixmap().isNull();
}

void Tf_qr::ShowTip()
{
    // Uses the label's own font and its 328 px width, so the elision matches what the label can
    // hold.
    lab_tip->setText(TipText(ImageUrl, lab_tip->font(), lab_tip->width()));
    // The shown text may be elided, so the tooltip carries the whole address.
    lab_tip->setToolTip(ImageUrl);
    lab_tip->show();
}

QString Tf_qr::TipText(const QString& url, const QFont& font, int width)
{
    const QString prefix = U("图片地址：");
    const QFontMetrics fm(font);
    // What two lines hold, less a margin for where the lines break; the middle of a longer address gives way.
    const int room = 2 * width - fm.horizontalAdvance(prefix) - 3 * fm.averageCharWidth();
    // ElideMiddle keeps the start and end of the address and puts an ellipsis in the middle so the
    // result fits within room.
    const QString shown = fm.horizontalAdvance(url) <= room ? url : fm.elidedText(url, Qt::ElideMiddle, room);
    // A break is allowed after every character (a zero-width space): the address wraps where the line ends.
    QString text = prefix;
    for (const QChar c : shown) {
        text += c;
        text += QChar(0x200B);
    }
    return text;
}

void Tf_qr::StartLoad()
{
    // With no address there is no request and no timer. A click on the failure text calls this
    // again and fails again at once.
    if (ImageUrl.isEmpty()) {
        ShowQrFailed();
        return;
    }
    // Reset so a retry gets the full kMaxTicks seconds.
    LoadTicks = 0;
    img_qr->hide();
    lab_ph->setText(U("加载中…"));
    lab_ph->show();
    ShowTip();
    // The timer is the only path to ShowQrLoaded. The picture therefore appears no earlier than
    // the first tick, one second after the start.
    timer_load->start();
    LoadImageAsync(ImageUrl, img_qr);
}

void Tf_qr::timer_loadTimer()
{
    // At 1000 ms per tick and kMaxTicks of 8, failure is shown about eight seconds after the
    // start.
    ++LoadTicks;
    // The picture is checked before the limit, so a picture present on the last tick still counts
    // as loaded.
    if (HasPicture())
        ShowQrLoaded();
    else if (LoadTicks >= kMaxTicks)
        ShowQrFailed();
}

void Tf_qr::ShowQrLoaded()
{
    // Stopped first so no later tick can switch the view back.
    timer_load->stop();
    img_qr->show();
    lab_ph->hide();
    lab_tip->hide();
}

void Tf_qr::ShowQrFailed()
{
    timer_load->stop();
    img_qr->hide();
    lab_ph->setText(U("二维码暂未上传\r\n\r\n点击此处重试"));
    lab_ph->show();
    ShowTip();
}

void Tf_qr::pnl_imgClick()
{
    // Decided by img_qr's visibility. A shown picture closes the dialog; anything else, including
    // a load still running, starts a new attempt.
    if (img_qr->isVisible())
        reject();
    else
        StartLoad();
}

void Tf_qr::btn_closeClick()
{
    reject();
}

void Tf_qr::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    // Enter presses nothing here.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    // All other keys get QDialog's usual handling.
    QDialog::keyPressEvent(e);
}

bool Tf_qr::eventFilter(QObject* obj, QEvent* ev)
{
    // A release counts as a click only when it lands inside the widget that received it. Releasing
    // after dragging off the area does nothing.
    if (ev->type() == QEvent::MouseButtonRelease && (obj == pnl_img || obj == img_qr || obj == lab_ph)) {
        auto* me = static_cast<QMouseEvent*>(ev);
        auto* w = static_cast<QWidget*>(obj);
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
            pnl_imgClick();
            // Consumed so the child gets no further handling of this release.
            return true;
        }
    }
    return QDialog::eventFilter(obj, ev);
}
