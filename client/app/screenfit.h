#pragma once
// Forms larger than the screen they open on. The program's forms are designed for 1366 x 768 and more; on a
// smaller work area (a laptop's panel taken off, a window manager's title bar added, a screen without a
// window manager) a form is fitted into the available area and centred there, so every control stays
// reachable. Its layout decides where the difference goes (the grid or page area), and it never gets
// smaller than its minimum size, unless its content can scroll: a form that sets the property
// "qvFitScroll" (the program's own title bar does) may become smaller than its minimum, and is told the size
// it gets through the property "qvFitSize" before it is resized. A form that fits is left exactly as it is.
//
// The window manager's frame is known only once it has framed the window, after the first show: until then
// the frame of the windows framed so far stands in, and the form is fitted again when its real frame arrives.
#include <QRect>
#include <QSize>

class QObject;
class QWidget;

namespace qv {

// The size of a form of `size` (plus `frame`, the window manager's border) on a work area `available`:
// bounded by it, never below `minimum`.
QSize FittedSize(const QSize& size, const QSize& frame, const QRect& available, const QSize& minimum);

// The window manager's border around `form` (its title bar included): the real one once known, else the
// largest one seen on another framed window, and none for a frameless form.
QSize ExpectedFrame(const QWidget* form);

// Moves `form` so that it, with its window manager's frame, is centred on `over` (a rect in screen
// coordinates; by default the available area of its screen) and lies inside that available area wherever
// it fits there: its top left corner, and so its title bar, always does.
void CentreForm(QWidget* form, const QRect& over = QRect());

// Where `form` is on the screen with its window manager's frame. Qt takes the frame from the window manager's
// window around the form, which a window manager may report at a size of 1 x 1 while it frames the form
// (openbox with a window as large as the screen): a frame that does not hold the form is no frame.
QRect OuterGeometry(const QWidget* form);

// The window the ownership chain from `owner` ends in: its window, that one's parent's window, and so on (for
// a dialog opened from a dialog of the main window: the main window). Null for no owner.
QWidget* MainFormOf(const QWidget* owner);

// Opens `form` centred on the main form of `owner` (by default its parent) every time it is shown, inside
// the available area of the screen; on the screen's centre when there is no visible main form. Decided as
// it shows, once its layout has given it its size and before the window system places it.
void CentreOnMainForm(QWidget* form, QWidget* owner = nullptr);

// Fits `form` to the available area of its screen and centres it there; false when it already fits.
bool FitToScreen(QWidget* form);

// Every window the program shows from now on is fitted as it is shown, and again when the window manager
// frames it (an application-wide event filter).
void InstallScreenFit(QObject* app);

} // namespace qv
