/*
 * Computes the custom title bar's layout and colours from plain numbers. ComputeFrameMetrics turns
 * a window size, title height and maximised flag into a FrameMetrics, and every layout function
 * after it reads only that struct. Buttons are placed leftwards from contentRight and the icon at
 * contentLeft. TextRect takes the room between them, so it and HitTestButton both rely on
 * ButtonRect's order. Colour helpers derive button fills and the border line from the band colour,
 * ButtonGlyph builds the glyph shapes, and the last functions serve window masks and edge-drag
 * resizing.
 */
#include "controls/titlemetrics.h"

#include "app/palette.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace qv::title {

FrameMetrics ComputeFrameMetrics(int width, int height, int titleHeight, bool maximised)
{
    FrameMetrics m;
    m.width = width;
    m.height = height;
    m.maximised = maximised;
    // A title height of 0 or less falls back to the system caption height, so 0 gives 23.
    m.captionHeight = titleHeight < 1 ? kSystemCaptionHeight : titleHeight;
    if (maximised) {
        // The window fills the work area: no frame, a band of exactly the title height.
        m.contentRight = width;
        m.contentBottom = height;
        m.captionArea = m.captionHeight;
    } else {
        // contentLeft and contentTop keep their default 0 in both branches, so the band and
        // buttons start at the frame's corner and the top border is counted inside captionArea
        // instead.
        m.borderLeft = m.borderTop = m.borderRight = m.borderBottom = kFrameWidth;
        m.contentRight = width - kFrameWidth;
        m.contentBottom = height - kFrameWidth;
        // With titleHeight 30 on a normal window, captionArea is 32 and captionBottom is 32.
        m.captionArea = m.captionHeight + kFrameWidth; // the band includes the top frame
    }
    return m;
}

QRect ClientRect(const FrameMetrics& m)
{
    // The client starts at captionBottom, which already includes the top border. For 400x300 with
    // titleHeight 30 this gives (2, 32, 396, 266). The max(0, …) keeps tiny windows from getting
    // negative sizes.
    const int top = m.captionBottom();
    const int w = std::max(0, m.width - m.borderLeft - m.borderRight);
    const int h = std::max(0, m.height - top - m.borderBottom);
    return QRect(m.borderLeft, top, w, h);
}

QSize FrameSizeForClient(int w, int h, int titleHeight, bool maximised)
{
    // Width and height do not affect the borders or captionBottom, so zeros suffice. This is the
    // inverse of ClientRect: a 396x266 client gives 400x300.
    const FrameMetrics m = ComputeFrameMetrics(0, 0, titleHeight, maximised);
    return QSize(w + m.borderLeft + m.borderRight, h + m.captionBottom() + m.borderBottom);
}

int ButtonSide(const FrameMetrics& m)
{
    // Buttons are squares as tall as the band, capped at 56 px, so a captionArea of 32 gives 32x32
    // buttons.
    return std::min(m.captionArea, 56);
}

bool HasButton(TitleButtons buttons, TitleButton kind)
{
    switch (kind) {
    case MinButton:
        return buttons.testFlag(HasMin);
    case MaxButton:
        return buttons.testFlag(HasMax);
    case CloseButton:
        return buttons.testFlag(HasClose);
    default:
        return false;
    }
}

QRect ButtonRect(const FrameMetrics& m, TitleButtons buttons, TitleButton kind)
{
    const int side = ButtonSide(m);
    if (side <= 0 || !HasButton(buttons, kind))
        return QRect();
    // Centres the square vertically in the band; when side equals captionArea, top is contentTop.
    const int top = m.contentTop + (m.captionArea - side) / 2;
    int x = m.contentRight;
    // Only buttons that are present move x left by one side. With width 400 (contentRight 398),
    // side 32 and all three buttons, close sits at 366, maximise at 334 and minimise at 302.
    for (TitleButton k : { CloseButton, MaxButton, MinButton }) {
        if (!HasButton(buttons, k))
            continue;
        x -= side;
        if (k == kind)
            return QRect(x, top, side, side);
    }
    return QRect();
}

TitleButton HitTestButton(const FrameMetrics& m, TitleButtons buttons, const QPoint& p)
{
    for (TitleButton k : { CloseButton, MaxButton, MinButton }) {
        const QRect r = ButtonRect(m, buttons, k);
        // Absent buttons yield empty rects and are skipped, so they never match.
        if (!r.isEmpty() && r.contains(p))
            return k;
    }
    return NoButton;
}

int CaptionIconSize(const FrameMetrics& m, int smallIconSize)
{
    // The size is captionArea minus 20, at least smallIconSize and at most 48. captionArea 32 with
    // 16 gives max(12, 16) = 16; captionArea 60 gives 40.
    return std::min(std::max(m.captionArea - 20, smallIconSize), 48);
}

QRect IconRect(const FrameMetrics& m, TitleButtons buttons, bool haveIcon, int smallIconSize)
{
    const int size = CaptionIconSize(m, smallIconSize);
    // The icon is drawn only when the close button is present.
    if (!buttons.testFlag(HasClose) || !haveIcon || size <= 0)
        return QRect();
    return QRect(m.contentLeft + 6, m.contentTop + (m.captionArea - size) / 2, size, size);
}

QRect TextRect(const FrameMetrics& m, TitleButtons buttons, bool haveIcon, int smallIconSize)
{
    const QRect icon = IconRect(m, buttons, haveIcon, smallIconSize);
    // A 16 px icon at contentLeft + 6 gives left = 6 + 16 + 8 = 30.
    const int left = icon.isEmpty() ? m.contentLeft + 8 : icon.left() + icon.width() + 8;
    int right = m.contentRight;
    // Takes the smallest left edge among the existing buttons; with no buttons, right stays at
    // contentRight.
    for (TitleButton k : { CloseButton, MaxButton, MinButton }) {
        const QRect r = ButtonRect(m, buttons, k);
        if (!r.isEmpty() && r.left() < right)
            right = r.left();
    }
    right -= 6;
    // Keeps the width at least 1 when the buttons crowd out the text.
    if (right <= left)
        right = left + 1;
    return QRect(left, m.contentTop, right - left, m.captionArea);
}

QString ElideCaption(const QString& text, const QFontMetrics& fm, int width)
{
    // Qt cuts the text at the right with an ellipsis so that it fits in width pixels.
    return fm.elidedText(text, Qt::ElideRight, width);
}

QColor ScaleColor(const QColor& c, double factor)
{
    // std::nearbyint in the default rounding mode rounds halves to even.
    auto ch = [factor](int v) { return std::clamp(static_cast<int>(std::nearbyint(v * factor)), 0, 255); };
    // Channels are clamped to 0–255 and the result is opaque whatever c's alpha; with factor 0.72,
    // a channel of 200 becomes 144.
    return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

QColor BorderLineColor(const QColor& band, const QColor& custom)
{
    return custom.isValid() ? custom : ScaleColor(band, 0.72);
}

QColor ButtonFill(TitleButton kind, bool hot, bool pressed, const QColor& band, const QColor& customHover,
    const QColor& customPressed)
{
    // The pressed colour shows only while the pointer is still over the button, so a press dragged
    // off falls through to the invalid idle fill.
    if (hot && pressed) {
        if (customPressed.isValid())
            return customPressed;
        return kind == CloseButton ? qv::pal::TitleClosePressed : ScaleColor(band, 0.8);
    }
    if (hot) {
        if (customHover.isValid())
            return customHover;
        return kind == CloseButton ? qv::pal::TitleCloseHover : ScaleColor(band, 0.9);
    }
    return QColor();
}

Glyph ButtonGlyph(TitleButton kind, const QRect& rect, bool maximised)
{
    Glyph g;
    const int side = rect.width();
    if (side <= 0)
        return g;
    // The glyph box is a third of the side, at least 6 px. For side 32: gs 10, h 5, centre at left
    // + 16, top + 16, pen 1.
    const int gs = std::max(side / 3, 6);
    const int h = gs / 2;
    const int cx = rect.left() + side / 2;
    const int cy = rect.top() + side / 2;
    g.penWidth = side >= 96 ? 3 : side >= 48 ? 2 : 1;
    // A frame from (l, t) to (r, b) exclusive, as a QRect with inclusive right/bottom.
    auto frame = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    // A line that stops one pixel short of its end point.
    auto line = [](int x0, int y0, int x1, int y1) {
        // dx and dy are the signs of the line's direction, used to pull the end back by one pixel.
        const int dx = (x1 > x0) - (x1 < x0);
        const int dy = (y1 > y0) - (y1 < y0);
        return QLine(x0, y0, x1 - dx, y1 - dy);
    };
    switch (kind) {
    case MinButton:
        // For side 32, this draws from cx − 5 to cx + 4 along the box's bottom row cy + 5.
        g.lines << line(cx - h, cy + h, cx + h, cy + h);
        break;
    case MaxButton:
        if (!maximised) {
            // The frame spans cx − 5 to cx + 4 inclusive, a 10 px square for gs 10.
            g.frames << frame(cx - h, cy - h, cx + h, cy + h);
        } else {
            // Two squares are offset by t (3 for gs 10): the back one up and right, the front one
            // down and left. eraseRect is the front square's outline inset by the pen width, so
            // the back square's lines inside the front square are covered.
            const int t = gs / 3;
            const int w = g.penWidth;
            g.frames << frame(cx - h + t, cy - h, cx + h, cy + h - t);
            g.eraseRect = QRect(QPoint(cx - h + w, cy - h + t + w), QPoint(cx + h - t - w, cy + h - w));
            g.frames << frame(cx - h, cy - h + t, cx + h - t, cy + h);
        }
        break;
    case CloseButton:
        // The two diagonals of the glyph box, each stopping one pixel short.
        g.lines << line(cx - h, cy - h, cx + h, cy + h) << line(cx + h, cy - h, cx - h, cy + h);
        break;
    default:
        break;
    }
    return g;
}

QRegion RoundedRegion(const QRect& r, int radius)
{
    // A zero radius or an empty rect gives the plain rectangular region.
    if (radius <= 0 || r.isEmpty())
        return QRegion(r);
    QPainterPath path;
    path.addRoundedRect(QRectF(r), radius, radius);
    // Converting the fill polygon to integer points gives the hard, pixel-aligned edge.
    return QRegion(path.toFillPolygon().toPolygon());
}

Qt::Edges FrameEdgesAt(const FrameMetrics& m, const QPoint& p, int grip)
{
    Qt::Edges e;
    if (m.maximised)
        return e;
    // Left is tested before right, and top before bottom, so a window narrower than two grips
    // reports only the left edge. A corner combines both: point (1, 1) with grip 4 gives Left|Top.
    if (p.x() < grip)
        e |= Qt::LeftEdge;
    else if (p.x() >= m.width - grip)
        e |= Qt::RightEdge;
    if (p.y() < grip)
        e |= Qt::TopEdge;
    else if (p.y() >= m.height - grip)
        e |= Qt::BottomEdge;
    return e;
}

QRect ResizedGeometry(
    const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minSize, const QSize& maxSize)
{
    // r and b are exclusive, one past the last pixel.
    int l = start.left(), t = start.top(), r = start.left() + start.width(), b = start.top() + start.height();
    // The upper bound is raised to lo when hi is smaller, since std::clamp needs lo ≤ hi; the
    // minimum size then wins.
    auto fit = [](int len, int lo, int hi) { return std::clamp(len, lo, std::max(lo, hi)); };
    if (edges & Qt::LeftEdge)
        l = r - fit(r - (l + delta.x()), minSize.width(), maxSize.width());
    if (edges & Qt::RightEdge)
        r = l + fit(r + delta.x() - l, minSize.width(), maxSize.width());
    if (edges & Qt::TopEdge)
        t = b - fit(b - (t + delta.y()), minSize.height(), maxSize.height());
    if (edges & Qt::BottomEdge)
        b = t + fit(b + delta.y() - t, minSize.height(), maxSize.height());
    return QRect(l, t, r - l, b - t);
}

} // namespace qv::title
