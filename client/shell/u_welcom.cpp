/*
 * Builds the start page: a fixed-height banner panel, an arrow divider, and a scroll area whose
 * panel lays out text links in a flow that wraps to the viewport width. Construction posts the
 * link request at once. The reply is parsed into link descriptions, which AddHelpLink turns into
 * labels styled from the hidden lab_font template. Clickable labels are watched by this widget's
 * event filter. It underlines them on hover and opens their address through a replaceable opener
 * on a left-button release.
 */
#include "shell/u_welcom.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/u_data.h"
#include "net/xhttp.h"
#include "shell/flowlayout.h"
#include "shell/shellart.h"
#include "shell/welcomelinks.h"

namespace {

const QColor kPageBack("#BFE7F2");
const QColor kLineColor("#757575");
const QColor kTemplateText("#454545");

// One opener is shared by every page instance and created on first use; SetUrlOpener replaces it.
TF_welcom::UrlOpener& Opener()
{
    static TF_welcom::UrlOpener opener = [](const QUrl& u) { QDesktopServices::openUrl(u); };
    return opener;
}

// The banner is drawn at the panel's own size, so it never looks stretched.
class BannerView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qv::art::PaintWelcomeBanner(p, rect());
    }
};

// A horizontal line with an arrow head at each end.
class ArrowLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int y = height() / 2;
        const int l = 12, r = width() - 13;
        p.setPen(QPen(kLineColor, 1));
        // The half-pixel offset keeps the 1-pixel line on a single pixel row instead of blending
        // it across two.
        p.drawLine(QPointF(l, y + 0.5), QPointF(r, y + 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kLineColor);
        QPainterPath heads;
        // Each head is a triangle 10 pixels tall, with its tip 6 pixels beyond the line end and
        // its base 4 pixels inside it. On a 200-pixel-wide widget the line ends at x 187 and the
        // right tip sits at 193.
        heads.moveTo(l - 6, y + 0.5);
        heads.lineTo(l + 4, y - 4.5);
        heads.lineTo(l + 4, y + 5.5);
        heads.closeSubpath();
        heads.moveTo(r + 6, y + 0.5);
        heads.lineTo(r - 4, y - 4.5);
        heads.lineTo(r - 4, y + 5.5);
        heads.closeSubpath();
        p.drawPath(heads);
    }
};

// Dynamic properties stored on each link label and read back by the event filter and the click
// handler.
constexpr const char* kUrlProperty = "aurl";
constexpr const char* kClickableProperty = "qvClickable";

} // namespace

void TF_welcom::SetUrlOpener(UrlOpener opener)
{
    // A null opener restores the desktop default, so there is always something to call.
    Opener() = opener ? std::move(opener) : [](const QUrl& u) { QDesktopServices::openUrl(u); };
}

TF_welcom::TF_welcom(QWidget* owner)
    : QWidget(owner)
{
    setObjectName("F_welcom");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageBack);
    setPalette(pal);
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(20);
    setFont(f);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(320);
    auto* pl = new QVBoxLayout(Panel1);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* banner = new BannerView(Panel1);
    banner->setObjectName("Image3");
    pl->addWidget(banner);
    lay->addWidget(Panel1);

    ShapeLine = new ArrowLine(this);
    ShapeLine->setObjectName("ShapeLineBGRA1");
    ShapeLine->setFixedHeight(32);
    lay->addWidget(ShapeLine);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar and a resizable content widget, the panel takes the viewport's
    // width, so the flow wraps links instead of widening.
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->verticalScrollBar()->setSingleStep(6);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setPalette(pal);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    ScrollBox1->viewport()->setPalette(pal);
    // Stretch 1 gives the scroll area all the height left after the 320-pixel banner and the
    // 32-pixel line.
    lay->addWidget(ScrollBox1, 1);

    // Created without a parent; setWidget below hands it to the scroll area.
    pnl_html = new QWidget;
    pnl_html->setObjectName("pnl_html");
    pnl_html->setAutoFillBackground(true);
    pnl_html->setPalette(pal);
    m_flow = new FlowLayout(pnl_html);
    m_flow->setContentsMargins(10, 0, 10, 0);
    ScrollBox1->setWidget(pnl_html);

    lab_font = new QLabel(this);
    lab_font->setObjectName("lab_font");
    QFont lf(QString::fromUtf8("Segoe UI"));
    lf.setPixelSize(20);
    lab_font->setFont(lf);
    QPalette lp = lab_font->palette();
    lp.setColor(QPalette::WindowText, kTemplateText);
    lab_font->setPalette(lp);
    // This fixed 32-pixel height also serves as each link's right margin in AddHelpLink.
    lab_font->setFixedSize(48, 32);
    lab_font->hide();

    FormCreate();
}

void TF_welcom::FormCreate()
{
    const Tsysmain* s = sysmain();
    // The channel falls back to "newpc" when there is no session record.
    const QStringList params { "s=site.getloginhtml", "qd=" + (s ? s->ClientChannel : QString("newpc")),
        ApiTimeParam() };
    PostApi(this, params, [this](const QString& reply) { OnLoginHtmlReply(reply); });
}

void TF_welcom::OnLoginHtmlReply(const QString& reply)
{
    // Links are appended in reply order and earlier ones are not removed, so a second reply adds
    // to the flow.
    for (const auto& l : qv::welcome::ParseHelpReply(reply))
        AddHelpLink(l.title, l.fontDelta, l.ownLine, l.bold, l.color, l.url);
}

void TF_welcom::AddHelpLink(
    const QString& title, int fontDelta, bool ownLine, bool bold, const QString& colorText, const QString& url)
{
    // A break before and after places an own-line link on a line by itself.
    if (ownLine)
        m_flow->addLineBreak();

    auto* link = new QLabel;
    link->setObjectName("help_link");
    QFont f = lab_font->font();
    f.setBold(bold);
    f.setPixelSize(qv::welcome::LinkPixelSize(fontDelta));
    link->setFont(f);
    link->setText(title);
    // Plain text keeps a title from being read as rich-text markup.
    link->setTextFormat(Qt::PlainText);
    link->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    link->setProperty(kUrlProperty, url);
    QPalette lp = link->palette();
    lp.setColor(QPalette::WindowText, qv::welcome::LinkColor(colorText));
    link->setPalette(lp);

    // Only an address we would open looks and acts like a link.
    const bool clickable = url != "#" && qv::welcome::IsOpenableUrl(url);
    link->setProperty(kClickableProperty, clickable);
    link->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (clickable) {
        // Mouse tracking delivers moves without a pressed button, which the hover underline needs;
        // only clickable labels get it and the filter.
        link->setMouseTracking(true);
        link->installEventFilter(this);
    }
    link->adjustSize();
    const int right = lab_font->height();
    m_flow->addWidget(link, QMargins(5, 5, right, 10));

    if (ownLine)
        m_flow->addLineBreak();
}

bool TF_welcom::eventFilter(QObject* obj, QEvent* ev)
{
    auto* link = qobject_cast<QLabel*>(obj);
    if (link && link->property(kClickableProperty).toBool()) {
        switch (ev->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
            HelpLinkMove(link);
            break;
        case QEvent::Leave:
            HelpLinkLeave(link);
            break;
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(ev);
            // The link opens only when the left button is released inside the label, so pressing
            // and then dragging off cancels the click.
            if (me->button() == Qt::LeftButton && link->rect().contains(me->position().toPoint()))
                HelpLinkClick(link);
            break;
        }
        default:
            break;
        }
    }
    // Events always continue on to the label; the filter only observes them.
    return QWidget::eventFilter(obj, ev);
}

void TF_welcom::HelpLinkClick(QLabel* link)
{
    const QString url = link->property(kUrlProperty).toString();
    // Checked again at click time, and the address is trimmed before it becomes a QUrl.
    if (url == "#" || !qv::welcome::IsOpenableUrl(url))
        return;
    Opener()(QUrl(url.trimmed()));
}

void TF_welcom::HelpLinkMove(QLabel* link)
{
    QFont f = link->font();
    // setFont is called only on a real change, since MouseMove arrives on every pointer move.
    if (!f.underline()) {
        f.setUnderline(true);
        link->setFont(f);
    }
}

void TF_welcom::HelpLinkLeave(QLabel* link)
{
    QFont f = link->font();
    if (f.underline()) {
        f.setUnderline(false);
        link->setFont(f);
    }
}
