/*
 * Implements the program's owner-drawn push button. faceState and FaceColorFor pick the face
 * colour from the button state. Any state colour that is not set is derived from Color by
 * AdjustColor, and the border is derived from the face the same way. RenderFace rasterises the
 * rounded face and border into a cached image with 4 x 4 supersampling. paintEvent reuses that
 * image until the colour, border width, radius or size changes. Flat mode skips the face and draws
 * the style's tool-button panel, and only while the button is hovered or down.
 */
#include "controls/myspbutton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

#include <algorithm>

#include "app/palette.h"

TMyspButton::TMyspButton(QWidget* parent)
    : QAbstractButton(parent)
{
    init();
}

TMyspButton::TMyspButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    init();
    setText(text);
}

void TMyspButton::init()
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The base colour starts as the palette's button colour until a setter or
    // MakeNormal/MakePrimary replaces it.
    m_colors.color = palette().color(QPalette::Button);
}

TMyspButton* TMyspButton::MakeNormal(const QString& text, QWidget* parent)
{
    auto* b = new TMyspButton(text, parent);
    b->setColor(qv::pal::ButtonNormal);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

TMyspButton* TMyspButton::MakePrimary(const QString& text, QWidget* parent)
{
    auto* b = new TMyspButton(text, parent);
    b->setColor(qv::pal::ButtonPrimary);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void TMyspButton::changed()
{
    update();
}

void TMyspButton::setColor(const QColor& c)
{
    // Each setter returns early on an unchanged value and otherwise only repaints; paintEvent
    // notices that the cached face is out of date by itself.
    if (c == m_colors.color)
        return;
    m_colors.color = c;
    changed();
}

void TMyspButton::setColorHot(const QColor& c)
{
    if (c == m_colors.hot)
        return;
    m_colors.hot = c;
    changed();
}

void TMyspButton::setColorDown(const QColor& c)
{
    if (c == m_colors.down)
        return;
    m_colors.down = c;
    changed();
}

void TMyspButton::setColorDisabled(const QColor& c)
{
    if (c == m_colors.disabled)
        return;
    m_colors.disabled = c;
    changed();
}

void TMyspButton::setBorderColor(const QColor& c)
{
    if (c == m_colors.border)
        return;
    m_colors.border = c;
    changed();
}

void TMyspButton::setBorderWidth(int w)
{
    if (w == m_borderWidth)
        return;
    m_borderWidth = w;
    changed();
}

void TMyspButton::setRoundRadius(int r)
{
    if (r == m_roundRadius)
        return;
    m_roundRadius = r;
    changed();
}

void TMyspButton::setFlat(bool flat)
{
    if (flat == m_flat)
        return;
    m_flat = flat;
    changed();
}

void TMyspButton::setFontColor(const QColor& c)
{
    if (c == m_fontColor)
        return;
    m_fontColor = c;
    changed();
}

TMyspButton::FaceState TMyspButton::faceState() const
{
    if (!isEnabled())
        return FaceState::Disabled;
    // A checked checkable button looks pressed; disabled takes precedence over everything, and
    // pressed over hover.
    if (isDown() || (isCheckable() && isChecked()))
        return FaceState::Down;
    if (m_hover)
        return FaceState::Hot;
    return FaceState::Up;
}

QColor TMyspButton::faceColor() const
{
    return FaceColorFor(faceState(), m_colors);
}

QColor TMyspButton::frameColor() const
{
    return FrameColorFor(faceColor(), m_colors.border);
}

QColor TMyspButton::AdjustColor(const QColor& c, int percent)
{
    const int p = std::clamp(percent, -100, 100);
    // Integer division truncates toward zero, as the colours of every form were chosen with.
    auto ch = [p](int v) { return p >= 0 ? v + ((255 - v) * p) / 100 : v + (v * p) / 100; };
    return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

QColor TMyspButton::FaceColorFor(FaceState state, const Colors& colors)
{
    switch (state) {
    case FaceState::Disabled:
        // A state colour that is set wins; otherwise disabled is 45% lighter, down 16% darker and
        // hot 10% lighter than Color.
        return colors.disabled.isValid() ? colors.disabled : AdjustColor(colors.color, 45);
    case FaceState::Down:
        return colors.down.isValid() ? colors.down : AdjustColor(colors.color, -16);
    case FaceState::Hot:
        return colors.hot.isValid() ? colors.hot : AdjustColor(colors.color, 10);
    default:
        return colors.color;
    }
}

QColor TMyspButton::FrameColorFor(const QColor& face, const QColor& border)
{
    // Without a border colour the frame is the face darkened by 38%, so it follows the state.
    return border.isValid() ? border : AdjustColor(face, -38);
}

int TMyspButton::ClampRadius(int radius, int width, int height)
{
    // The radius cannot exceed half the width or half the height, and a negative radius becomes 0;
    // e.g. radius 6 on a 40 x 10 button gives 5.
    return std::max(0, std::min({ radius, width / 2, height / 2 }));
}

bool TMyspButton::PtInRoundRect(
    double px, double py, double left, double top, double right, double bottom, double radius)
{
    // The point is clamped into the rectangle shrunk by the radius, and it is inside when its
    // distance to the clamped point is at most the radius. Points along the straight sides have
    // distance 0, so only the corner regions are tested against a circle.
    double cx = px;
    if (cx < left + radius)
        cx = left + radius;
    else if (cx > right - radius)
        cx = right - radius;
    double cy = py;
    if (cy < top + radius)
        cy = top + radius;
    else if (cy > bottom - radius)
        cy = bottom - radius;
    return radius * radius >= (px - cx) * (px - cx) + (py - cy) * (py - cy);
}

void TMyspButton::RenderFace(QImage& img, int w, int h, const QColor& face, const QColor& border, int bw, int r)
{
    if (w < 1 || h < 1)
        return;
    // The buffer is reallocated only when its size or format differs; otherwise it is overwritten
    // in place, since every pixel is written below.
    if (img.width() != w || img.height() != h || img.format() != QImage::Format_ARGB32_Premultiplied)
        img = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // The inner radius is the outer one minus the border width, so the border keeps its width
    // around the corners.
    const int ri = std::max(r - bw, 0);
    const int fr = face.red(), fg = face.green(), fb = face.blue();
    const int br = border.red(), bg = border.green(), bb = border.blue();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int nf = 0, nb = 0;
            // Sixteen samples at quarter-pixel centres: each counts as face if it falls inside the
            // inner rounded rect, else as border if inside the outer one, else as transparent.
            for (int j = 0; j < 4; ++j) {
                const double sy = y + (j + 0.5) * 0.25;
                for (int i = 0; i < 4; ++i) {
                    const double sx = x + (i + 0.5) * 0.25;
                    if (PtInRoundRect(sx, sy, bw, bw, w - bw, h - bw, ri))
                        ++nf;
                    else if (PtInRoundRect(sx, sy, 0, 0, w, h, r))
                        ++nb;
                }
            }
            const int n = nf + nb;
            if (n == 0) {
                line[x] = 0;
                continue;
            }
            // Alpha is the covered share of 16 samples, e.g. 8 samples give 127. Each channel
            // mixes face and border by sample count and is then multiplied by alpha, because the
            // image is premultiplied.
            const int a = (n * 255) / 16;
            auto mix = [&](int f, int b) { return ((f * nf + b * nb) / n) * a / 255; };
            line[x] = qRgba(mix(fr, br), mix(fg, bg), mix(fb, bb), a);
        }
    }
}

QSize TMyspButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width is the text plus border and 2 pixels of padding on each side plus 24, with the
    // icon width and a 4-pixel gap added; the size is at least 75 x 30.
    int w = fm.horizontalAdvance(text()) + 2 * (m_borderWidth + 2) + 24;
    if (!icon().isNull())
        w += iconSize().width() + 4;
    return QSize(std::max(w, 75), std::max(fm.height() + 16, 30));
}

void TMyspButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect content = rect();
    if (m_flat) {
        QStyleOptionToolButton opt;
        opt.initFrom(this);
        opt.features = QStyleOptionToolButton::None;
        opt.state |= QStyle::State_AutoRaise;
        if (isDown() || (isCheckable() && isChecked()))
            opt.state |= QStyle::State_Sunken;
        else if (m_hover && isEnabled())
            opt.state |= QStyle::State_Raised;
        if (opt.state & (QStyle::State_Sunken | QStyle::State_Raised))
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);
    } else {
        const QColor face = faceColor();
        const QColor border = FrameColorFor(face, m_colors.border);
        const int bw = m_borderWidth;
        const int r = ClampRadius(m_roundRadius, width(), height());
        // Only one face is cached, so each change of state, colour, border, radius or size
        // re-renders it once, and later paints in that state draw from the cache.
        if (face != m_faceKeyFace || border != m_faceKeyBorder || bw != m_faceKeyBw || r != m_faceKeyR
            || m_face.size() != size()) {
            RenderFace(m_face, width(), height(), face, border, bw, r);
            m_faceKeyFace = face;
            m_faceKeyBorder = border;
            m_faceKeyBw = bw;
            m_faceKeyR = r;
        }
        p.drawImage(0, 0, m_face);
        // Content sits 2 pixels inside the border on each side; in flat mode it is the whole rect.
        content = rect().adjusted(bw + 2, bw + 2, -(bw + 2), -(bw + 2));
    }

    QColor textColor = m_fontColor.isValid() ? m_fontColor : palette().color(QPalette::ButtonText);
    // A disabled button always uses the palette's disabled text colour, even when a font colour is
    // set.
    if (!isEnabled())
        textColor = palette().color(QPalette::Disabled, QPalette::ButtonText);
    p.setFont(font());
    p.setPen(textColor);
    // Glyph and caption centred together, the glyph on the left; the caption is cut only when it cannot fit.
    const QFontMetrics fm(font());
    const bool hasIcon = !icon().isNull();
    const int iconW = hasIcon ? iconSize().width() : 0;
    const int gap = hasIcon && !text().isEmpty() ? 4 : 0;
    const int room = std::max(0, content.width() - iconW - gap);
    const QString caption = fm.horizontalAdvance(text()) > room ? fm.elidedText(text(), Qt::ElideRight, room) : text();
    const int textW = std::min(fm.horizontalAdvance(caption), room);
    // Icon and text are centred as one block; e.g. content width 100, icon 16, gap 4 and text 40
    // give x = left + 20.
    const int x = content.left() + (content.width() - (iconW + gap + textW)) / 2;
    if (hasIcon) {
        const QRect ir(x, content.top() + (content.height() - iconSize().height()) / 2, iconW, iconSize().height());
        icon().paint(&p, ir, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (!caption.isEmpty()) {
        // Without a glyph the caption is centred in the whole content rect, so rounding of the measured width
        // never cuts it.
        const int tx = x + iconW + gap;
        if (hasIcon)
            p.drawText(QRect(tx, content.top(), content.right() + 1 - tx, content.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        else
            p.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
}

void TMyspButton::enterEvent(QEnterEvent* ev)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(ev);
}

void TMyspButton::leaveEvent(QEvent* ev)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(ev);
}

void TMyspButton::changeEvent(QEvent* ev)
{
    // Enabling or disabling changes the face state, so the button repaints.
    if (ev->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(ev);
}
