#pragma once
// How a window's page reaches the screen: whether the window is see-through, and whether WebKit composites
// the page with GL. Chosen once, when the window is created, from its transparent setting and from what the
// screen and the running WebKitGTK can do.
#include <compare>

namespace trellis::gtk {

struct WebKitVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    auto operator<=>(const WebKitVersion&) const = default;
};

enum class WindowBackground {
    // An RGBA window cleared to transparent under a webview without a background of its own.
    SeeThrough,
    // Opaque, filled with the page's own background of the current theme (WindowSettings::page_background).
    PageColor,
    // Opaque, WebKit's own background.
    Webview,
};

struct WindowRendering {
    WindowBackground background = WindowBackground::Webview;
    bool gl_compositing = false;
    bool operator==(const WindowRendering&) const = default;
};

WindowRendering choose_window_rendering(bool transparent, bool screen_composited, WebKitVersion webkit);

// The WebKitGTK this process runs with, which may be newer than the one it was built against.
WebKitVersion running_webkit_version();

}  // namespace trellis::gtk
