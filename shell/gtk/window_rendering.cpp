#include "window_rendering.h"

#include <webkit2/webkit2.h>

namespace trellis::gtk {
namespace {

// Without GL compositing, WebKitGTK painted each partial repaint of a transparent page over the previous
// frame instead of replacing it (WebKit bug 319864, "ShareableBitmap::paint ignores CompositeOperator::Copy",
// fixed by 317608@main): a hidden element stayed visible and translucent colours grew more opaque with every
// update. The fix was cherry-picked into the 2.52 branch on 27 July 2026 (WebKit pull request 70265), after
// 2.52.5 had been released, so 2.52.6 (19 August 2026) is the first release that carries it; the 2.54 branch
// was made after it landed.
constexpr WebKitVersion kFirstReleaseWithTransparentRepaintFix{2, 52, 6};

bool repaints_transparent_pages_right(WebKitVersion v) {
    // A development snapshot (odd minor) counts as the first release of the stable series before it: the
    // 2.53 snapshots made before the 2.54 branch lack the fix in spite of their numbers.
    if (v.minor % 2 == 1)
        v = {v.major, v.minor - 1, 0};
    return v >= kFirstReleaseWithTransparentRepaintFix;
}

}  // namespace

// GL compositing costs the web process some 60 MiB, time at the start and more than twice the CPU of each
// repaint (bench/startup, bench/idle), so only a see-through window on a WebKitGTK without the fix pays for
// it. Without a compositing manager the screen shows no transparency anyway (transparent pixels are black):
// there the window is opaque and shows the page's own colour where it would have been see-through.
WindowRendering choose_window_rendering(bool transparent, bool screen_composited, WebKitVersion webkit) {
    if (!transparent)
        return {WindowBackground::Webview, false};
    if (!screen_composited)
        return {WindowBackground::PageColor, false};
    return {WindowBackground::SeeThrough, !repaints_transparent_pages_right(webkit)};
}

WebKitVersion running_webkit_version() {
    return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

}  // namespace trellis::gtk
