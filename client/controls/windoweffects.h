#pragma once
// What the desktop can do for a frameless window: whether per-pixel transparency is composited, so that a
// soft shadow and anti-aliased corners can be painted around the window.
namespace qv {

enum class ShadowMode { Auto, On, Off };

// True when transparent window pixels show what lies beneath (a compositor runs). Without one they would show
// as black, so the title bar then cuts its corners with a window mask and paints no shadow.
bool CompositorAvailable();

// False on platforms without window shapes (offscreen tests), where a mask would only produce warnings.
bool WindowMasksSupported();

// Overrides the answer for the shadow margin (tests, screenshots); Auto asks the desktop.
void SetShadowMode(ShadowMode mode);
bool ShadowMarginAvailable();

} // namespace qv
