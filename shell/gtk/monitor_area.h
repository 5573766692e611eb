#pragma once
// Where on the screen a tray icon's monitor lies, for placing a window near the icon.
#include <optional>

#include "trellis/tray.h"

namespace trellis::gtk {

// The monitor that shows this point, in GDK's logical units; none without a display.
std::optional<TrayIconEvent::Area> monitor_area_at(LogicalPosition at);

}  // namespace trellis::gtk
