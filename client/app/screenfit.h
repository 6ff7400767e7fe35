#pragma once
// Forms larger than the screen they open on. The program's forms are designed for 1366 x 768 and more; on a
// smaller work area (a laptop's panel taken off, a screen without a window manager) a form is fitted into
// the available area and centred there, so every control stays reachable. Its layout decides where the
// difference goes (the grid or page area), and it never gets smaller than its minimum size. A form that
// fits is left exactly as it is.
#include <QRect>
#include <QSize>

class QObject;
class QWidget;

namespace qv {

// The size of a form of `size` (plus `frame`, the window manager's border) on a work area `available`:
// bounded by it, never below `minimum`.
QSize FittedSize(const QSize& size, const QSize& frame, const QRect& available, const QSize& minimum);

// Fits `form` to the available area of its screen and centres it there; false when it already fits.
bool FitToScreen(QWidget* form);

// Every window the program shows from now on is fitted as it is shown (an application-wide event filter).
void InstallScreenFit(QObject* app);

} // namespace qv
