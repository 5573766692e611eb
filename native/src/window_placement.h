#pragma once
// Where the window opens at the tray icon.
#include <optional>

#include "trellis/tray.h"
#include "trellis/window.h"

namespace kavrino {

// A rectangle in physical pixels, y growing downwards.
using PixelRect = trellis::TrayIconEvent::Area;

// What the window opens at, in physical pixels: the icon (or the point clicked, as a rectangle without size),
// the monitor that shows it, and the part of the screen that panels leave free (the work area), when known.
struct Anchor {
    PixelRect icon;
    std::optional<PixelRect> monitor;
    std::optional<PixelRect> work_area;
};

// Physical coordinates are taken as they are; logical ones are multiplied by the window's scale factor.
Anchor anchor_in_pixels(const trellis::TrayIconEvent& event, double scale);

// Horizontally centred on the icon and 6 pixels below it, or 6 pixels above it when the window does not fit
// below and there is more room above (a panel at the bottom of the screen); then moved, as little as needed,
// into the work area of the icon's monitor (the whole monitor when no work area is known), so that the window
// is fully on screen. A window larger than that area keeps its top left corner inside it. Without a monitor
// only the left edge at 0 holds. Rounded to whole pixels, halves away from zero, and kept within the range of
// a position.
trellis::PhysicalPosition position_at_anchor(const Anchor& anchor, trellis::PhysicalSize window);

}  // namespace kavrino
