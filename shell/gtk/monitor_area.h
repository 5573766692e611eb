#pragma once
// Where on the screen a tray icon's monitor lies, for placing a window near the icon.
#include <optional>

#include "trellis/tray.h"

namespace trellis::gtk {

// The monitor that shows a point and the part of it that panels leave free (its work area), in GDK's logical
// units; none without a display.
struct MonitorAreas {
    std::optional<TrayIconEvent::Area> monitor;
    std::optional<TrayIconEvent::Area> work_area;
};

MonitorAreas monitor_areas_at(LogicalPosition at);

}  // namespace trellis::gtk
