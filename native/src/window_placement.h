#pragma once
// Where the window opens under the tray icon.
#include "trellis/tray.h"
#include "trellis/window.h"

namespace kavrino {

// The icon's rectangle in physical pixels.
struct IconBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Physical coordinates are taken as they are; logical ones are multiplied by the window's scale factor.
IconBounds icon_bounds_in_pixels(const trellis::TrayIconEvent& event, double scale);

// Horizontally centred on the icon, never left of the screen's left edge, and 6 pixels below the icon.
// Rounded to whole pixels, halves away from zero, and kept within the range of a position.
trellis::PhysicalPosition position_under_icon(const IconBounds& icon, trellis::PhysicalSize window);

}  // namespace kavrino
