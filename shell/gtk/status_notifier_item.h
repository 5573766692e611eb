#pragma once
// The tray backend for StatusNotifierItem hosts (KDE Plasma, GNOME's AppIndicator extension, Xfce): an item
// on the session bus that the desktop draws itself, with its menu over DBusMenu.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbus_menu.h"
#include "trellis/result.h"
#include "trellis/tray.h"

namespace trellis::gtk {

class GtkApp;

class StatusNotifierItemTray final : public TrayIcon {
  public:
    using Failed = std::function<void()>;

    // Exports the item and registers it with the desktop's StatusNotifierWatcher. Fails when the item
    // cannot be exported (no session bus, or the process exports an item already). `failed` runs later when
    // the watcher refuses the item or its bus name is lost; it may destroy the item. Handlers run through
    // the application's guard: an exception escaping them is fatal.
    static Result<std::unique_ptr<StatusNotifierItemTray>> create(GtkApp& app, TrayIconSettings settings,
                                                                  Failed failed);
    ~StatusNotifierItemTray() override;
    StatusNotifierItemTray(const StatusNotifierItemTray&) = delete;
    StatusNotifierItemTray& operator=(const StatusNotifierItemTray&) = delete;

    std::string_view id() const override { return settings_.id; }

  protected:
    Status show_title(std::optional<std::string> title) override;
    Status show_tooltip(std::optional<std::string> tooltip) override;

  private:
    StatusNotifierItemTray(GtkApp& app, TrayIconSettings settings, Failed failed);
    Status export_item();
    GVariant* property(std::string_view name) const;
    void emit(const char* signal, GVariant* parameters = nullptr);
    void click(std::int32_t x, std::int32_t y);
    void pop_up_menu(std::int32_t x, std::int32_t y);
    void choose(const std::string& item);
    void give_up();

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
    static void on_name_lost(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);

    GtkApp& app_;
    TrayIconSettings settings_;
    Failed failed_;
    std::vector<std::uint8_t> argb_;
    std::string bus_name_;
    GDBusConnection* connection_ = nullptr;
    GCancellable* cancellable_ = g_cancellable_new();
    guint object_id_ = 0;
    guint name_id_ = 0;
    std::unique_ptr<DbusMenu> dbus_menu_;
    GtkWidget* menu_ = nullptr;  // opened by the item itself for hosts that ask it to
    GdkPoint menu_point_{};      // where the menu opens
};

}  // namespace trellis::gtk
