#include "monitor_area.h"

#include <gtk/gtk.h>

namespace trellis::gtk {

std::optional<TrayIconEvent::Area> monitor_area_at(LogicalPosition at) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor =
        display ? gdk_display_get_monitor_at_point(display, static_cast<int>(at.x), static_cast<int>(at.y))
                : nullptr;
    if (!monitor)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    return TrayIconEvent::Area{static_cast<double>(area.x), static_cast<double>(area.y),
                               static_cast<double>(area.width), static_cast<double>(area.height)};
}

}  // namespace trellis::gtk
