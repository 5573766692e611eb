#pragma once
// The tray backend for X11 notification areas (XEmbed): one GtkStatusIcon with an optional popup menu.
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "trellis/tray.h"

namespace trellis::gtk {

class GtkApp;

class StatusIconTray final : public TrayIcon {
  public:
    // Handlers run through the application's guard: an exception escaping them is fatal.
    StatusIconTray(GtkApp& app, TrayIconSettings settings);
    ~StatusIconTray() override;
    StatusIconTray(const StatusIconTray&) = delete;
    StatusIconTray& operator=(const StatusIconTray&) = delete;

    std::string_view id() const override { return id_; }

    GtkStatusIcon* status_icon() const { return icon_; }
    GtkWidget* menu_widget() const { return menu_; }

  protected:
    Status show_title(std::optional<std::string> title) override;
    Status show_tooltip(std::optional<std::string> tooltip) override;

  private:
    static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
    std::pair<LogicalPosition, LogicalSize> icon_rectangle(const GdkEventButton& button) const;

    GtkApp& app_;
    std::string id_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    MenuEventHandler on_menu_event_;
    TrayEventHandler on_tray_event_;
};

}  // namespace trellis::gtk
