/*
 * Replaces a form's native title bar and frame with a drawn one. The constructor makes the form
 * frameless, puts a chrome widget behind a client widget, installs an event filter on the form and
 * lays both out. Geometry comes from FrameMetrics over the frame rectangle, which is the form rect
 * minus a shadow margin when a translucent drop shadow is painted. chromePress, chromeMove,
 * chromeRelease, chromeDoubleClick and chromeLeave take mouse input in form coordinates.
 * paintChrome draws the shadow, band, frame and buttons. Button commands run queued after the
 * mouse event that triggered them.
 */
#include "controls/myxtitle.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "app/palette.h"
#include "controls/myxtitlechrome.h"
#include "controls/windoweffects.h"

using namespace qv::title;

namespace {

// Width in pixels of the drop shadow around the frame while shadowPainted() holds.
constexpr int kShadowMargin = 12;
// Passed to FrameEdgesAt as the width of the band along the frame that counts as a resize edge.
constexpr int kResizeGrip = 4;

// Draws the rectangle outlines of the button glyphs.
void FillFrameRect(QPainter& p, const QRect& r, const QColor& c)
{
    // A 1-pixel outline over exactly the pixels of r.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

} // namespace

TMyxTitle::TMyxTitle(QWidget* form)
    : QObject(form)
    , m_form(form)
{
    Q_ASSERT(form);
    setObjectName("MyxTitle");
    // The default title font is a fixed family at 9 points, used for both the active and the
    // inactive state until changed.
    m_titleFont = QFont(QStringLiteral("微软雅黑"));
    m_titleFont.setPointSize(9);
    m_titleFontActive = m_titleFont;
    m_titleColor = qv::pal::TitleInactive;
    m_titleColorActive = qv::pal::TitleActive;
    // Only the close button gets default hover and pressed colours; the other buttons start with
    // invalid colours.
    m_btnHover[CloseButton] = qv::pal::TitleCloseHover;
    m_btnPressed[CloseButton] = qv::pal::TitleClosePressed;

    // The buttons are read from the flags before they are rewritten below, because the new flags
    // no longer carry CustomizeWindowHint.
    m_buttons = buttonsFromFlags(form->windowFlags());
    const bool wasVisible = form->isVisible();
    // Without CustomizeWindowHint: with it and a button hint, Qt turns the frameless hint off again when the
    // window is created, and a window manager would add its own title bar above this one.
    form->setWindowFlags((form->windowFlags() & ~Qt::CustomizeWindowHint) | Qt::FramelessWindowHint);
    // setWindowFlags hides a visible widget, so it is shown again.
    if (wasVisible)
        form->show();

    m_chrome = new TMyxTitleChrome(this, form);
    m_client = new QWidget(form);
    m_client->setObjectName("title_client");
    // The client lies above the chrome, so the client widget receives the mouse over the content
    // area.
    m_chrome->lower();
    m_client->raise();
    m_active = form->isActiveWindow();
    m_shadowWanted = form->property("qvDropShadow").toBool();
    // The client area can scroll: the screen fit may make the form smaller than it was designed.
    form->setProperty("qvFitScroll", true);
    // This must run before the native window exists; applyTranslucency does nothing afterwards.
    applyTranslucency();
    form->installEventFilter(this);
    relayout();
}

TMyxTitle::~TMyxTitle()
{
    if (m_form)
        m_form->removeEventFilter(this);
}

TMyxTitle::TitleButtons TMyxTitle::buttonsFromFlags(Qt::WindowFlags f)
{
    TitleButtons b;
    const Qt::WindowType type = static_cast<Qt::WindowType>(int(f & Qt::WindowType_Mask));
    if (!f.testFlag(Qt::CustomizeWindowHint)) {
        // Qt fills in the hints only when the window is created; decide by type as it would.
        b = HasClose;
        // E.g. a plain Window gets all three buttons, while a Dialog, Sheet or Tool gets only
        // close.
        if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            b |= HasMin | HasMax;
        return b;
    }
    if (f.testFlag(Qt::WindowMinimizeButtonHint))
        b |= HasMin;
    if (f.testFlag(Qt::WindowMaximizeButtonHint))
        b |= HasMax;
    if (f.testFlag(Qt::WindowCloseButtonHint))
        b |= HasClose;
    return b;
}

// ---- properties ----

void TMyxTitle::setTitleHeight(int h)
{
    if (h == m_titleHeight)
        return;
    m_titleHeight = h;
    relayout();
}

void TMyxTitle::setTitleColor(const QColor& c)
{
    if (c == m_titleColor)
        return;
    m_titleColor = c;
    redraw();
}

void TMyxTitle::setTitleColorActive(const QColor& c)
{
    if (c == m_titleColorActive)
        return;
    m_titleColorActive = c;
    redraw();
}

void TMyxTitle::setTitleBorderColor(const QColor& c)
{
    if (c == m_titleBorderColor)
        return;
    m_titleBorderColor = c;
    redraw();
}

void TMyxTitle::setTitleFont(const QFont& f)
{
    m_titleFont = f;
    // The active font and colour follow the inactive ones until setTitleFontActive or
    // setTitleFontActiveColor is called; after either call, both stay independent.
    if (!m_activeFontCustomised)
        m_titleFontActive = f;
    redraw();
}

void TMyxTitle::setTitleFontColor(const QColor& c)
{
    m_titleFontColor = c;
    if (!m_activeFontCustomised)
        m_titleFontActiveColor = c;
    redraw();
}

void TMyxTitle::setTitleFontActive(const QFont& f)
{
    m_titleFontActive = f;
    m_activeFontCustomised = true;
    redraw();
}

void TMyxTitle::setTitleFontActiveColor(const QColor& c)
{
    m_titleFontActiveColor = c;
    m_activeFontCustomised = true;
    redraw();
}

void TMyxTitle::setTitleText(const QString& text)
{
    if (text == m_titleText)
        return;
    m_titleText = text;
    redraw();
}

void TMyxTitle::setCornerRadius(int r)
{
    r = std::max(r, 0);
    if (r == m_cornerRadius)
        return;
    m_cornerRadius = r;
    relayout();
}

void TMyxTitle::setButtons(TitleButtons b)
{
    if (b == m_buttons)
        return;
    m_buttons = b;
    // A button that no longer exists must not stay hot or pressed.
    m_hot = m_pressed = NoButton;
    redraw();
}

void TMyxTitle::setButtonColors(TitleButton kind, const QColor& glyph, const QColor& hover, const QColor& pressed)
{
    // Only MinButton through CloseButton index the colour arrays; any other value is ignored.
    if (kind < MinButton || kind > CloseButton)
        return;
    m_btnGlyph[kind] = glyph;
    m_btnHover[kind] = hover;
    m_btnPressed[kind] = pressed;
    redraw();
}

void TMyxTitle::setShadow(bool on)
{
    if (on == m_shadowWanted)
        return;
    // The margin is measured before and after, because translucency can only change before the
    // window exists. E.g. turning the shadow on for an unshown form adds 12 on each side: a 400 x
    // 300 form becomes 424 x 324 and moves 12 up and 12 left.
    const int before = shadowMargin();
    m_shadowWanted = on;
    applyTranslucency();
    const int delta = shadowMargin() - before;
    if (delta != 0 && m_form) {
        // Keep the frame where it was and the client area its size.
        const bool fixed = m_form->minimumSize() == m_form->maximumSize();
        const QSize s = m_form->size() + QSize(2 * delta, 2 * delta);
        if (fixed)
            m_form->setFixedSize(s);
        else
            m_form->resize(s);
        m_form->move(m_form->pos() - QPoint(delta, delta));
    }
    relayout();
}

bool TMyxTitle::shadowPainted() const
{
    // The shadow is painted only when wanted, when the form is translucent and when it is neither
    // maximised nor full screen; in those two states the margin is 0 and the frame fills the
    // window.
    return m_form && m_shadowWanted && m_form->testAttribute(Qt::WA_TranslucentBackground)
        && !(m_form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

int TMyxTitle::shadowMargin() const
{
    return shadowPainted() ? kShadowMargin : 0;
}

QColor TMyxTitle::currentTitleColor() const
{
    // Falls back from the active colour to the inactive one, then to the application palette's
    // button colour.
    QColor c = m_active ? m_titleColorActive : m_titleColor;
    if (!c.isValid())
        c = m_titleColor;
    if (!c.isValid())
        c = QApplication::palette().color(QPalette::Button);
    return c;
}

QColor TMyxTitle::currentBorderColor() const
{
    return BorderLineColor(currentTitleColor(), m_titleBorderColor);
}

QString TMyxTitle::captionText() const
{
    // An explicit title text wins; an empty one shows the form's window title.
    if (!m_titleText.isEmpty() || !m_form)
        return m_titleText;
    return m_form->windowTitle();
}

FrameMetrics TMyxTitle::metrics() const
{
    const QRect f = frameRect();
    const bool maximised = m_form && (m_form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    return ComputeFrameMetrics(f.width(), f.height(), m_titleHeight, maximised);
}

QRect TMyxTitle::frameRect() const
{
    if (!m_form)
        return QRect();
    const int mg = shadowMargin();
    return m_form->rect().adjusted(mg, mg, -mg, -mg);
}

QRect TMyxTitle::buttonRectInForm(TitleButton kind) const
{
    // ButtonRect works in frame coordinates, and the result is moved into form coordinates; an
    // empty rect means the button is absent.
    const QRect r = ButtonRect(metrics(), m_buttons, kind);
    return r.isEmpty() ? r : r.translated(frameRect().topLeft());
}

QPoint TMyxTitle::toFrame(const QPoint& formPos) const
{
    return formPos - frameRect().topLeft();
}

void TMyxTitle::setClientSize(int w, int h)
{
    if (!m_form)
        return;
    // Unlike shadowMargin, this ignores the maximised state, so the size is that of the normal
    // window including its shadow.
    const int mg = m_shadowWanted && m_form->testAttribute(Qt::WA_TranslucentBackground) ? kShadowMargin : 0;
    m_form->resize(FrameSizeForClient(w, h, m_titleHeight, false) + QSize(2 * mg, 2 * mg));
    relayout(); // a hidden form gets its resize event only when shown
}

void TMyxTitle::setFixedClientSize(int w, int h)
{
    if (!m_form)
        return;
    const int mg = m_shadowWanted && m_form->testAttribute(Qt::WA_TranslucentBackground) ? kShadowMargin : 0;
    m_form->setFixedSize(FrameSizeForClient(w, h, m_titleHeight, false) + QSize(2 * mg, 2 * mg));
    relayout();
}

// ---- layout ----

void TMyxTitle::applyTranslucency()
{
    // Per-pixel transparency must be chosen before the native window exists.
    if (!m_form || m_form->testAttribute(Qt::WA_WState_Created))
        return;
    // Translucency is switched on only when the shadow is wanted and qv::ShadowMarginAvailable()
    // also holds.
    const bool on = m_shadowWanted && qv::ShadowMarginAvailable();
    m_form->setAttribute(Qt::WA_TranslucentBackground, on);
}

void TMyxTitle::relayout()
{
    if (!m_form)
        return;
    const FrameMetrics m = metrics();
    const QRect frame = frameRect();
    // The chrome covers the whole form, shadow included; the client (or its scroll area) covers
    // only the client rect inside the frame.
    m_chrome->setGeometry(m_form->rect());
    const QRect client = ClientRect(m).translated(frame.topLeft());
    QWidget* shown = m_client;
    if (m_scroll) {
        m_scroll->setGeometry(client);
        shown = m_scroll;
    } else {
        m_client->setGeometry(client);
    }
    // Cut the client area's bottom corners along the inside of the rounded frame.
    const int ri = m.maximised ? 0 : std::max(m_cornerRadius - kFrameWidth, 0);
    // The region is extended upward past the top so that only its bottom corners are rounded, then
    // clipped to the client rect; e.g. ri 5 on a 200 x 100 client starts at y = -11 with height
    // 111.
    if (ri > 0 && !client.isEmpty()) {
        const QRect tall(0, -2 * ri - 1, client.width(), client.height() + 2 * ri + 1);
        shown->setMask(RoundedRegion(tall, ri) & QRegion(0, 0, client.width(), client.height()));
    } else {
        shown->clearMask();
    }
    applyCorners();
    m_chrome->update();
}

void TMyxTitle::scrollClient()
{
    if (!m_form || m_scroll)
        return;
    // The content keeps what it needs: the designed size of a fixed form, else what its layout needs; the
    // scroll bars show the rest.
    const bool fixed = m_form->minimumSize() == m_form->maximumSize();
    // The needed size is taken before the client moves into the resizable scroll area, which would
    // otherwise size it to the viewport.
    const QSize need = fixed ? m_client->size() : m_client->minimumSizeHint().expandedTo(m_client->minimumSize());
    // QScrollArea::setWidget turns autoFillBackground on, so the original value is restored after
    // it.
    const bool filled = m_client->autoFillBackground();
    // From now on relayout puts the bottom-corner mask on the scroll area instead.
    m_client->clearMask();
    m_scroll = new QScrollArea(m_form);
    m_scroll->setObjectName("title_scroll");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_client->setMinimumSize(need.expandedTo(QSize(0, 0)));
    m_scroll->setWidget(m_client);
    m_client->setAutoFillBackground(filled);
    m_scroll->raise();
    m_scroll->show();
    relayout();
}

void TMyxTitle::applyCorners()
{
    if (!m_form)
        return;
    const FrameMetrics m = metrics();
    if (!qv::WindowMasksSupported())
        return;
    if (m_cornerRadius <= 0 || m.maximised || m_form->testAttribute(Qt::WA_TranslucentBackground)) {
        // Translucent windows get anti-aliased corners painted instead of a hard mask.
        if (!m_form->mask().isEmpty())
            m_form->clearMask();
        return;
    }
    // The hard mask spans the frame plus one pixel. It is used only without translucency, when no
    // shadow margin exists, so the frame starts at the form's origin.
    m_form->setMask(RoundedRegion(QRect(0, 0, m.width + 1, m.height + 1), m_cornerRadius));
}

void TMyxTitle::redraw()
{
    if (m_chrome)
        m_chrome->update();
}

bool TMyxTitle::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == m_form) {
        switch (ev->type()) {
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            relayout();
            break;
        case QEvent::Show:
            applyCorners();
            break;
        case QEvent::ActivationChange:
            setActive(m_form->isActiveWindow());
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
            redraw();
            break;
        case QEvent::DynamicPropertyChange:
            // Setting qvDropShadow toggles the shadow at run time; setting qvFitSize moves the
            // client into a scroll area.
            if (static_cast<QDynamicPropertyChangeEvent*>(ev)->propertyName() == "qvDropShadow")
                setShadow(m_form->property("qvDropShadow").toBool());
            else if (static_cast<QDynamicPropertyChangeEvent*>(ev)->propertyName() == "qvFitSize")
                scrollClient(); // before the screen fit makes the form smaller
            break;
        default:
            break;
        }
    }
    // Events are never consumed, so the form still handles them itself.
    return QObject::eventFilter(obj, ev);
}

// ---- state ----

void TMyxTitle::setActive(bool active)
{
    m_active = active;
    // A change of activation drops the hot and pressed state.
    m_hot = NoButton;
    m_pressed = NoButton;
    redraw();
}

void TMyxTitle::setHot(TitleButton kind)
{
    if (kind == m_hot)
        return;
    m_hot = kind;
    redraw();
}

void TMyxTitle::beginPress(TitleButton kind)
{
    m_pressed = kind;
    // While m_tracking is set, mouse moves and the release go to trackPress and trackUp.
    m_tracking = true;
    m_hot = kind;
    redraw();
}

void TMyxTitle::trackPress(const QPoint& formPos)
{
    // While a press is tracked, hot is the button under the cursor, so the pressed look shows only
    // while the cursor is over the pressed button.
    m_hot = HitTestButton(metrics(), m_buttons, toFrame(formPos));
    redraw();
}

void TMyxTitle::trackUp(const QPoint& formPos)
{
    // The button under the cursor at release decides, not the one pressed.
    const TitleButton kind = HitTestButton(metrics(), m_buttons, toFrame(formPos));
    m_tracking = false;
    m_pressed = NoButton;
    m_hot = kind;
    redraw();
    // Releasing over another button runs that button's command; releasing off all buttons runs
    // nothing.
    runCommand(kind);
}

void TMyxTitle::runCommand(TitleButton kind)
{
    if (!m_form || kind == NoButton)
        return;
    // Queued like a posted system command: the form may close or change state outside this mouse event.
    QWidget* form = m_form;
    QMetaObject::invokeMethod(
        form,
        [this, form, kind] {
            switch (kind) {
            case MinButton:
                form->showMinimized();
                break;
            case MaxButton:
                toggleMaximised();
                break;
            case CloseButton:
                form->close();
                break;
            default:
                break;
            }
        },
        Qt::QueuedConnection);
}

void TMyxTitle::toggleMaximised()
{
    if (!m_form)
        return;
    if (m_form->isMaximized())
        m_form->showNormal();
    else
        m_form->showMaximized();
}

bool TMyxTitle::resizable() const
{
    // Neither a fixed-size form nor a maximised one can be resized by its frame.
    return m_form && m_form->minimumSize() != m_form->maximumSize() && !metrics().maximised;
}

// ---- mouse on the band and frame ----

void TMyxTitle::chromePress(const QPoint& pos, const QPoint& global)
{
    if (!m_form)
        return;
    const FrameMetrics m = metrics();
    const QPoint fp = toFrame(pos);
    const TitleButton kind = HitTestButton(m, m_buttons, fp);
    // Buttons take priority over resize edges, and resize edges over a caption drag.
    if (kind != NoButton) {
        beginPress(kind);
        return;
    }
    if (resizable()) {
        const Qt::Edges edges = FrameEdgesAt(m, fp, kResizeGrip);
        if (edges) {
            QWindow* win = m_form->windowHandle();
            // A system resize is tried first; only when the platform refuses it does chromeMove
            // resize by hand from the start geometry.
            if (!win || !win->startSystemResize(edges)) {
                m_drag = Drag::Resizing;
                m_dragEdges = edges;
                m_dragStartGlobal = global;
                m_dragStartGeometry = m_form->geometry();
            }
            return;
        }
    }
    // Only the band from the frame's top down to captionBottom starts a move.
    if (fp.y() >= 0 && fp.y() < m.captionBottom()) {
        // Moving starts only once the mouse travels, so a double click still reaches us.
        m_drag = Drag::Pending;
        m_dragStartGlobal = global;
        m_dragStartFormPos = m_form->pos();
    }
}

void TMyxTitle::chromeMove(const QPoint& pos, const QPoint& global, Qt::MouseButtons buttons)
{
    if (!m_form)
        return;
    if (m_tracking) {
        trackPress(pos);
        return;
    }
    // A drag ends once the left button is no longer held, e.g. when the release went to another
    // widget.
    if (m_drag != Drag::None && !(buttons & Qt::LeftButton))
        m_drag = Drag::None;
    if (m_drag == Drag::Pending) {
        // Moving starts only past the drag distance. A maximised form never moves, and when the
        // system move is refused the form is moved by hand from its start position.
        if ((global - m_dragStartGlobal).manhattanLength() < QApplication::startDragDistance())
            return;
        QWindow* win = m_form->windowHandle();
        if (metrics().maximised)
            m_drag = Drag::None;
        else if (win && win->startSystemMove())
            m_drag = Drag::None;
        else
            m_drag = Drag::Moving;
    }
    if (m_drag == Drag::Moving) {
        m_form->move(m_dragStartFormPos + global - m_dragStartGlobal);
        return;
    }
    if (m_drag == Drag::Resizing) {
        // Each step works from the start geometry and the total mouse offset, so errors do not
        // accumulate.
        m_form->setGeometry(ResizedGeometry(m_dragStartGeometry, m_dragEdges, global - m_dragStartGlobal,
            m_form->minimumSize(), m_form->maximumSize()));
        return;
    }
    const FrameMetrics m = metrics();
    const QPoint fp = toFrame(pos);
    setHot(HitTestButton(m, m_buttons, fp));
    // Resize cursors show only off the buttons and only on a resizable form: diagonal ones at
    // corners, horizontal or vertical ones along edges.
    const Qt::Edges edges = resizable() && m_hot == NoButton ? FrameEdgesAt(m, fp, kResizeGrip) : Qt::Edges();
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        m_chrome->setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        m_chrome->setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        m_chrome->setCursor(Qt::SizeHorCursor);
    else if (edges)
        m_chrome->setCursor(Qt::SizeVerCursor);
    else
        m_chrome->unsetCursor();
}

void TMyxTitle::chromeRelease(const QPoint& pos, const QPoint&)
{
    // A release ends any drag, and a tracked button press is settled at the release position.
    m_drag = Drag::None;
    if (m_tracking)
        trackUp(pos);
}

void TMyxTitle::chromeDoubleClick(const QPoint& pos)
{
    const FrameMetrics m = metrics();
    const QPoint fp = toFrame(pos);
    // Double clicks on a button or below the caption are ignored; on the caption they cancel a
    // pending drag and toggle maximise when the form has a maximise button.
    if (fp.y() < 0 || fp.y() >= m.captionBottom() || HitTestButton(m, m_buttons, fp) != NoButton)
        return;
    m_drag = Drag::None;
    if (m_buttons.testFlag(HasMax))
        toggleMaximised();
}

void TMyxTitle::chromeLeave()
{
    // During a press the hot button is kept, so the pressed look returns when the cursor comes
    // back.
    if (!m_tracking)
        setHot(NoButton);
}

// ---- painting ----

void TMyxTitle::paintChrome(QPainter& p)
{
    if (!m_form)
        return;
    const FrameMetrics m = metrics();
    const QRect frame = frameRect();
    const bool translucent = m_form->testAttribute(Qt::WA_TranslucentBackground);
    const QColor title = currentTitleColor();
    const int r = m.maximised ? 0 : m_cornerRadius;

    if (shadowPainted()) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        const int mg = shadowMargin();
        // The shadow is mg rounded rings that fade outward with alpha 60 * k * k. With a 12-pixel
        // margin, ring 1 has k = 12/13 and alpha 51, and ring 12 has alpha 0. The rings start 2
        // pixels lower at the top, so the shadow is thinner above.
        for (int i = 1; i <= mg; ++i) {
            const double k = 1.0 - double(i) / (mg + 1);
            p.setPen(QPen(QColor(0, 0, 0, int(60 * k * k)), 1.0));
            const QRectF rf = QRectF(frame).adjusted(-i + 0.5, -i + 2.5, i - 0.5, i - 0.5);
            p.drawRoundedRect(rf, r + i, r + i);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    p.translate(frame.topLeft());
    QPainterPath outer;
    outer.addRoundedRect(QRectF(0, 0, m.width, m.height), r, r);
    if (translucent) {
        // No window background is painted for a translucent form: the body comes from here.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(outer, m_form->palette().color(QPalette::Window));
        // Clipping to the rounded outline keeps the band's square corners from showing outside it.
        p.setClipPath(outer);
    }

    // Band, including the top frame.
    p.fillRect(QRect(0, 0, m.width, m.captionBottom()), title);

    if (!m.maximised) {
        if (r > 0) {
            QPainterPath inner;
            const int ri = std::max(r - kFrameWidth, 0);
            inner.addRoundedRect(
                QRectF(kFrameWidth, kFrameWidth, m.width - 2 * kFrameWidth, m.height - 2 * kFrameWidth), ri, ri);
            // On a rounded form the frame is the ring between the outer and inner rounded rects;
            // without a radius it is three straight strips below the band.
            p.fillPath(outer.subtracted(inner), title);
        } else {
            p.fillRect(QRect(0, m.captionBottom(), kFrameWidth, m.height), title);
            p.fillRect(QRect(m.width - kFrameWidth, m.captionBottom(), kFrameWidth, m.height), title);
            p.fillRect(QRect(0, m.height - kFrameWidth, m.width, kFrameWidth), title);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    // A one-pixel separator along the bottom of the band, starting at the content's left edge.
    p.fillRect(QRect(m.contentLeft, m.captionBottom() - 1, m.width - m.contentLeft, 1), currentBorderColor());

    const QIcon icon = m_form->windowIcon();
    const QRect iconRect = IconRect(m, m_buttons, !icon.isNull());
    if (!iconRect.isEmpty())
        icon.paint(&p, iconRect);

    const QString text = captionText();
    if (!text.isEmpty()) {
        QColor color = m_active ? m_titleFontActiveColor : m_titleFontColor;
        if (!color.isValid())
            color = QApplication::palette().color(QPalette::WindowText);
        const QFont font = m_active ? m_titleFontActive : m_titleFont;
        p.setFont(font);
        p.setPen(color);
        const QRect tr = TextRect(m, m_buttons, !icon.isNull());
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            ElideCaption(text, QFontMetrics(font), tr.width()));
    }

    for (TitleButton k : { CloseButton, MaxButton, MinButton })
        if (HasButton(m_buttons, k))
            paintButton(p, m, k);
}

void TMyxTitle::paintButton(QPainter& p, const FrameMetrics& m, TitleButton kind)
{
    const QRect rect = ButtonRect(m, m_buttons, kind);
    if (rect.isEmpty())
        return;
    const bool hot = m_hot == kind;
    // The pressed look needs the button to be both pressed and under the cursor.
    const bool pressedLook = hot && m_pressed == kind;
    const QColor band = currentTitleColor();
    QColor fill = ButtonFill(kind, hot, pressedLook, band, m_btnHover[kind], m_btnPressed[kind]);
    // An invalid fill leaves the band showing, and fill then takes the band colour so the erase
    // rectangle below matches the background.
    if (fill.isValid())
        p.fillRect(rect, fill);
    else
        fill = band;

    QColor glyph = m_btnGlyph[kind];
    if (!glyph.isValid())
        glyph = m_active ? m_titleFontActiveColor : m_titleFontColor;
    if (!glyph.isValid())
        glyph = QApplication::palette().color(QPalette::WindowText);

    const Glyph g = ButtonGlyph(kind, rect, m.maximised);
    p.setPen(QPen(glyph, g.penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    for (const QLine& l : g.lines)
        p.drawLine(l);
    for (int i = 0; i < g.frames.size(); ++i) {
        // The erase rectangle is filled before the second outline, so that outline is drawn over a
        // cleared area.
        if (i == 1 && !g.eraseRect.isEmpty())
            p.fillRect(g.eraseRect, fill);
        FillFrameRect(p, g.frames[i], glyph);
    }
}

TMyxTitle* SetupStandardTitle(QWidget* form, const TitleSetup& setup)
{
    if (!form)
        return nullptr;
    // The property is set before construction because the constructor reads it while the native
    // window does not exist yet, the only time translucency can be chosen.
    if (setup.shadow)
        form->setProperty("qvDropShadow", true);
    auto* t = new TMyxTitle(form);
    t->setTitleHeight(setup.height);
    t->setTitleColorActive(setup.color);
    t->setTitleColor(setup.color);
    QFont f(QStringLiteral("微软雅黑"));
    const QFont formFont = form->font();
    // The title font takes the form's size in the same unit, pixels or points, and is bold and
    // white.
    if (formFont.pixelSize() > 0)
        f.setPixelSize(formFont.pixelSize());
    else
        f.setPointSizeF(formFont.pointSizeF());
    f.setBold(true);
    t->setTitleFont(f);
    t->setTitleFontColor(Qt::white);
    t->setCornerRadius(setup.radius);
    return t;
}
