#include "monitor_area.h"

#include <gtk/gtk.h>

namespace trellis::gtk {
namespace {

TrayIconEvent::Area area_of(GdkMonitor* monitor, void (*get)(GdkMonitor*, GdkRectangle*)) {
    GdkRectangle area{};
    get(monitor, &area);
    return {static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
            static_cast<double>(area.height)};
}

}  // namespace

MonitorAreas monitor_areas_at(LogicalPosition at) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor =
        display ? gdk_display_get_monitor_at_point(display, static_cast<int>(at.x), static_cast<int>(at.y))
                : nullptr;
    if (!monitor)
        return {};
    // GDK takes the work area from the window manager; it is the whole monitor when none publishes one.
    return {area_of(monitor, gdk_monitor_get_geometry), area_of(monitor, gdk_monitor_get_workarea)};
}

}  // namespace trellis::gtk
