#include "status_icon_tray.h"

#include <optional>
#include <utility>

#include "gtk_app.h"
#include "image_formats.h"
#include "menu_widget.h"
#include "monitor_area.h"

// GtkStatusIcon is deprecated in GTK 3, yet it is GTK's only way into the XEmbed notification areas that
// Linux panels still host.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace trellis::gtk {
namespace {

std::optional<MouseButton> mouse_button(guint button) {
    switch (button) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::Left;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::Right;
        default:
            return std::nullopt;
    }
}

}  // namespace

StatusIconTray::StatusIconTray(GtkApp& app, TrayIconSettings settings)
    : app_(app),
      id_(std::move(settings.id)),
      icon_(gtk_status_icon_new()),
      on_menu_event_(std::move(settings.on_menu_event)),
      on_tray_event_(std::move(settings.on_tray_event)) {
    if (settings.icon) {
        if (GdkPixbuf* pixbuf = pixbuf_from_image(*settings.icon)) {
            gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
            g_object_unref(pixbuf);
        }
    }
    (void)set_tooltip(std::move(settings.tooltip));
    (void)set_title(std::move(settings.title));
    if (settings.menu) {
        menu_ = create_menu_widget(*settings.menu, [this](const std::string& item) {
            app_.guarded([&] {
                if (on_menu_event_)
                    on_menu_event_(app_, MenuEvent{item});
            });
        });
    }
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
}

StatusIconTray::~StatusIconTray() {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

Status StatusIconTray::show_title(std::optional<std::string> title) {
    // The icon's window title; an empty one is how X says "none".
    gtk_status_icon_set_title(icon_, title ? title->c_str() : "");
    return {};
}

Status StatusIconTray::show_tooltip(std::optional<std::string> tooltip) {
    gtk_status_icon_set_tooltip_text(icon_, tooltip ? tooltip->c_str() : nullptr);
    return {};
}

gboolean StatusIconTray::on_button(GtkStatusIcon*, GdkEventButton* button, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    const auto which = mouse_button(button->button);
    // A double click brings a synthesised double-press besides its two real presses: it is no click of its
    // own.
    const bool press = button->type == GDK_BUTTON_PRESS;
    if (!which || !tray->on_tray_event_ || !(press || button->type == GDK_BUTTON_RELEASE))
        return FALSE;
    const auto [position, size] = tray->icon_rectangle(*button);
    const MonitorAreas areas = monitor_areas_at(position);
    const TrayIconEvent event{.kind = TrayIconEvent::Kind::Click,
                              .id = tray->id_,
                              .button = *which,
                              .button_state = press ? MouseButtonState::Down : MouseButtonState::Up,
                              .position = position,
                              .size = size,
                              .monitor = areas.monitor,
                              .work_area = areas.work_area};
    tray->app_.guarded([&] { tray->on_tray_event_(tray->app_, event); });
    // Not handled: GTK goes on to open the menu on a right press.
    return FALSE;
}

std::pair<LogicalPosition, LogicalSize> StatusIconTray::icon_rectangle(const GdkEventButton& button) const {
    // The geometry is the icon's own only once a notification area has embedded it. GDK reports it in
    // logical units.
    GdkRectangle area{};
    if (gtk_status_icon_is_embedded(icon_) && gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
        return {{static_cast<double>(area.x), static_cast<double>(area.y)},
                {static_cast<double>(area.width), static_cast<double>(area.height)}};
    return {{button.x_root, button.y_root}, {0, 0}};
}

void StatusIconTray::on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    if (tray->menu_)
        gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                       time);
}

}  // namespace trellis::gtk
