#pragma once
// What an XEmbed tray icon shows, read back from its GtkStatusIcon for the tray tests.
#include <gtk/gtk.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_following_tray.h"
#include "status_icon_tray.h"
#include "webview_harness.h"

namespace tray_state {

struct IconState {
    std::string title;
    std::optional<std::string> tooltip;
    GdkPixbuf* pixbuf = nullptr;  // the icon's own, valid while the icon shows it
};

// The icon's getters rather than its properties: GTK's "tooltip-text" property of a GtkStatusIcon leaks the
// text it returns.
inline IconState state_of(const trellis::gtk::StatusIconTray& tray) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = tray.status_icon();
    const gchar* title = gtk_status_icon_get_title(icon);
    gchar* tooltip = gtk_status_icon_get_tooltip_text(icon);
    GdkPixbuf* pixbuf = gtk_status_icon_get_pixbuf(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    IconState state;
    state.title = title ? title : "";
    if (tooltip)
        state.tooltip = tooltip;
    g_free(tooltip);
    state.pixbuf = pixbuf;
    return state;
}

inline std::vector<GtkWidget*> menu_items(const trellis::gtk::StatusIconTray& tray) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray.menu_widget()));
    std::vector<GtkWidget*> items;
    for (GList* l = children; l; l = l->next)
        items.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return items;
}

// The session of the tests has no StatusNotifierWatcher: every tray icon becomes an XEmbed icon.
inline trellis::gtk::StatusIconTray& xembed_icon(trellis::TrayIcon* tray) {
    auto& following = dynamic_cast<trellis::gtk::HostFollowingTray&>(*tray);
    if (!harness::pump_until([&] { return following.current() != nullptr; }))
        throw std::runtime_error("the tray had no icon after 20 s");
    return dynamic_cast<trellis::gtk::StatusIconTray&>(*following.current());
}

}  // namespace tray_state
