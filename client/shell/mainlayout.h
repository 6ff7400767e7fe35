#pragma once
// Geometry and text rules of the main window that need no window: tested on their own.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

namespace qv::mainwin {

inline constexpr int kMinWidth = 1024;
inline constexpr int kMinHeight = 680;
inline constexpr int kDesignedWidth = 1366;
inline constexpr int kDesignedHeight = 786;
inline constexpr int kMinLeft = 100;
inline constexpr int kMaxLeft = 600;
inline constexpr int kSplitterDefault = 250;
inline constexpr int kMaxOpenGroups = 2;

// The label of the current user: nickname, user name, or both as "nick（user）"; "当前用户" when neither.
QString UserCaptionText(const QString& nickname, const QString& username);

// `base` trimmed and without trailing "/", then "/", then `fileName` trimmed.
QString ApiFileUrlOf(const QString& base, const QString& fileName);

// The stored left-panel width held within 100..600.
int ClampLeftWidth(int stored);

// The window size restored from [myset] winwidth/winheight: the designed size unless both are above 0;
// otherwise at least 1024 x 680, at most the work area.
QSize RestoredWindowSize(int winwidth, int winheight, const QSize& designed, const QSize& workArea);

// The window size while dragging the grip: start size plus the mouse movement, at least 1024 x 680.
QSize GripDragSize(const QSize& startSize, const QPoint& startMouse, const QPoint& mouseNow);

// Centres of the ten dots of the grip, row by row from the top, right to left within a row.
QVector<QPoint> GripDotCentres(const QSize& panel);

} // namespace qv::mainwin
