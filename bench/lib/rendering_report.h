#pragma once
// How a program's page reached the screen, as the benchmarks print it beside their figures: whether its
// window is see-through (a visual with an alpha channel) and WebKit's hardware-acceleration policy.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace bench {

inline std::string rendering_of(WebKitWebView* view) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const bool see_through = gdk_visual_get_depth(gtk_widget_get_visual(window)) == 32;
    const char* policy = "on demand";
    switch (webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view))) {
        case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
            policy = "always";
            break;
        case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
            policy = "never";
            break;
        default:
            break;
    }
    return std::string(see_through ? "see-through" : "opaque") + " window, hardware acceleration " + policy;
}

}  // namespace bench
