#pragma once
// Geometry and colours of the custom title bar, kept free of any window so they can be tested alone.
// Coordinates are "frame coordinates": (0, 0) is the top-left corner of the visible window frame.
#include <QColor>
#include <QFlags>
#include <QLine>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QVector>

class QFontMetrics;

namespace qv::title {

// Caption buttons; 0 means none. The numbers are the hot/pressed codes the title bar keeps.
enum TitleButton { NoButton = 0, MinButton = 1, MaxButton = 2, CloseButton = 3 };

enum TitleButtonFlag { HasMin = 0x1, HasMax = 0x2, HasClose = 0x4 };
Q_DECLARE_FLAGS(TitleButtons, TitleButtonFlag)

// Caption height used when the title height is 0 or less (the usual system caption).
inline constexpr int kSystemCaptionHeight = 23;
// Width of the frame on the left, right and bottom of a normal window, and above the caption.
inline constexpr int kFrameWidth = 2;

struct FrameMetrics
{
    int width = 0;
    int height = 0;
    bool maximised = false;
    int borderLeft = 0, borderTop = 0, borderRight = 0, borderBottom = 0;
    int captionHeight = 0;
    int captionArea = 0; // height of the band counted from contentTop
    int contentLeft = 0, contentTop = 0, contentRight = 0, contentBottom = 0;

    int captionBottom() const { return contentTop + captionArea; }
};

FrameMetrics ComputeFrameMetrics(int width, int height, int titleHeight, bool maximised);

// Where the form's own controls go: inside the frame, below the band.
QRect ClientRect(const FrameMetrics& m);
// Frame size needed for a client area of w x h.
QSize FrameSizeForClient(int w, int h, int titleHeight, bool maximised);

int ButtonSide(const FrameMetrics& m);
bool HasButton(TitleButtons buttons, TitleButton kind);
// The button's square, or an empty rect when it does not exist. Laid out right to left: close, maximise,
// minimise; a missing button takes no room.
QRect ButtonRect(const FrameMetrics& m, TitleButtons buttons, TitleButton kind);
TitleButton HitTestButton(const FrameMetrics& m, TitleButtons buttons, const QPoint& p);

int CaptionIconSize(const FrameMetrics& m, int smallIconSize = 16);
// Empty when no icon is drawn (no close button, no icon).
QRect IconRect(const FrameMetrics& m, TitleButtons buttons, bool haveIcon, int smallIconSize = 16);
// Room for the caption text: after the icon, up to 6 px before the leftmost button.
QRect TextRect(const FrameMetrics& m, TitleButtons buttons, bool haveIcon, int smallIconSize = 16);
QString ElideCaption(const QString& text, const QFontMetrics& fm, int width);

// Multiplies each channel by factor, rounding halves to even.
QColor ScaleColor(const QColor& c, double factor);
// Line under the caption: the given colour, or the band colour scaled by 0.72.
QColor BorderLineColor(const QColor& band, const QColor& custom);
// Fill of a caption button; invalid when the band shows through (neither hot nor pressed).
QColor ButtonFill(TitleButton kind, bool hot, bool pressed, const QColor& band, const QColor& customHover,
    const QColor& customPressed);

// Lines and frames of a button glyph, in the coordinates of the button's rect. Lines end one pixel short of
// their end points, so they match pixel for pixel whatever the pen.
struct Glyph
{
    int penWidth = 1;
    QVector<QLine> lines;
    QVector<QRect> frames; // 1-pen-wide outlines (QRect right/bottom inclusive)
    QRect eraseRect; // filled with the button fill before the front square (restore glyph)
};
Glyph ButtonGlyph(TitleButton kind, const QRect& rect, bool maximised);

// A rounded rectangle as a (hard-edged) region, for window masks.
QRegion RoundedRegion(const QRect& r, int radius);

// Which frame edges a point is near, for resizing; no edges while maximised.
Qt::Edges FrameEdgesAt(const FrameMetrics& m, const QPoint& p, int grip);
// New window geometry after dragging the given edges by delta, kept within min/max sizes.
QRect ResizedGeometry(
    const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minSize, const QSize& maxSize);

} // namespace qv::title

Q_DECLARE_OPERATORS_FOR_FLAGS(qv::title::TitleButtons)
