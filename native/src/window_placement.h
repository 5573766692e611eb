#pragma once
// Where the window opens under the tray icon.
#include <optional>

#include "trellis/tray.h"
#include "trellis/window.h"

namespace kavrino {

// The icon's rectangle in physical pixels.
struct IconBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<trellis::TrayIconEvent::Area> monitor;  // the icon's monitor, in pixels, when known
};

// Physical coordinates are taken as they are; logical ones are multiplied by the window's scale factor.
IconBounds icon_bounds_in_pixels(const trellis::TrayIconEvent& event, double scale);

// Horizontally centred on the icon, never left of the screen's left edge, and 6 pixels below the icon; or
// 6 pixels above it when the icon sits in the lower half of its monitor and the window would not fit below
// (a panel at the bottom of the screen). Rounded to whole pixels, halves away from zero, and kept within
// the range of a position.
trellis::PhysicalPosition position_under_icon(const IconBounds& icon, trellis::PhysicalSize window);

}  // namespace kavrino
