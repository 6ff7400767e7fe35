/*
 * Decides at run time whether the desktop composites transparent window pixels and whether window
 * masks are worth setting. A process-wide ShadowMode can override the compositing answer as seen
 * through ShadowMarginAvailable. On X11 the answer comes from a live query to the X server through
 * libxcb functions found with dlsym. Other platforms are decided by platform name alone.
 */
#include "controls/windoweffects.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#if __has_include(<xcb/xcb.h>) && __has_include(<QtGui/qguiapplication_platform.h>)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <dlfcn.h>
#include <xcb/xcb.h>
// Defined only when both headers exist; without it, an xcb platform falls through to false.
#define QV_HAVE_XCB_PROBE 1
#endif

namespace qv {

// Shared by SetShadowMode and ShadowMarginAvailable; it stays Auto until set.
static ShadowMode g_shadowMode = ShadowMode::Auto;

#ifdef QV_HAVE_XCB_PROBE
// Asks the X server whether a compositing manager owns _NET_WM_CM_S<screen>. libxcb is already loaded by the
// platform plugin; it is looked up at run time so the program does not link against it.
static bool X11CompositorRuns()
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    // RTLD_NOLOAD returns a handle only if libxcb is already loaded, so nothing new is loaded; the
    // dlclose below balances this handle.
    void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return false;
    using InternFn = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
    using InternReplyFn
        = xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t, xcb_generic_error_t**);
    using OwnerFn = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t*, xcb_atom_t);
    using OwnerReplyFn = xcb_get_selection_owner_reply_t* (*)(xcb_connection_t*, xcb_get_selection_owner_cookie_t,
        xcb_generic_error_t**);
    auto intern = reinterpret_cast<InternFn>(dlsym(lib, "xcb_intern_atom"));
    auto internReply = reinterpret_cast<InternReplyFn>(dlsym(lib, "xcb_intern_atom_reply"));
    auto owner = reinterpret_cast<OwnerFn>(dlsym(lib, "xcb_get_selection_owner"));
    auto ownerReply = reinterpret_cast<OwnerReplyFn>(dlsym(lib, "xcb_get_selection_owner_reply"));
    bool result = false;
    // If any symbol is missing, the result stays false.
    if (intern && internReply && owner && ownerReply) {
        int screen = 0;
        const QByteArray display = qgetenv("DISPLAY");
        // A DISPLAY of ":0.1" gives screen 1. The dot must follow the last colon, so a dot in a
        // host name, as in "a.b:0", is not read as a screen number.
        const int dot = display.lastIndexOf('.');
        if (dot > display.lastIndexOf(':'))
            screen = display.mid(dot + 1).toInt();
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_connection_t* c = x11->connection();
        // only_if_exists is 0, so the atom is created if needed. Both replies are allocated by
        // libxcb and released with std::free; errors are ignored by passing null.
        if (auto* atom = internReply(c, intern(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr)) {
            if (auto* reply = ownerReply(c, owner(c, atom->atom), nullptr)) {
                // XCB_NONE means no client owns the selection, so no compositor runs.
                result = reply->owner != XCB_NONE;
                std::free(reply);
            }
            std::free(atom);
        }
    }
    dlclose(lib);
    return result;
#else
    return false;
#endif
}
#endif

bool CompositorAvailable()
{
    const QString platform = QGuiApplication::platformName();
    // Wayland, Windows and macOS are treated as always compositing.
    if (platform.startsWith("wayland") || platform == "windows" || platform == "cocoa")
        return true;
#ifdef QV_HAVE_XCB_PROBE
    if (platform == "xcb")
        return X11CompositorRuns();
#endif
    return false;
}

bool WindowMasksSupported()
{
    const QString platform = QGuiApplication::platformName();
    // Every other platform, including unknown ones, counts as supporting masks.
    return platform != "offscreen" && platform != "minimal";
}

void SetShadowMode(ShadowMode mode)
{
    g_shadowMode = mode;
}

bool ShadowMarginAvailable()
{
    switch (g_shadowMode) {
    case ShadowMode::On:
        return true;
    case ShadowMode::Off:
        return false;
    default:
        // Auto asks the desktop each time it is called.
        return CompositorAvailable();
    }
}

} // namespace qv
