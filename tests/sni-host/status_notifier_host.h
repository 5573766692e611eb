#pragma once
// A StatusNotifierWatcher that is also the host, for tests: it owns the watcher's name on a bus connection of
// its own, accepts items, and reads and drives them as a desktop panel would. Blocking calls run the calling
// thread's default main context until the answer is in, so an item in the same process keeps working.
// As a panel's menu client does, it reads an item's menu only once the menu has said that it is on the bus
// (its first LayoutUpdated): an item may register before its menu is exported.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trellis/result.h"

namespace sni_test {

struct ItemSignal {
    std::string name;
    std::vector<std::string> texts;  // the signal's text arguments
    bool operator==(const ItemSignal&) const = default;
};

struct MenuEntry {
    int id = 0;
    std::string label;
    bool enabled = true;
};

// Runs the main context until `done` or the timeout; returns whether `done` came true.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(15));

class StatusNotifierHost {
  public:
    struct Options {
        bool host_registered = true;  // the watcher says from the start that a host is there
        bool accepts_items = true;    // false: every item's registration is refused
    };
    explicit StatusNotifierHost(Options options);
    StatusNotifierHost() : StatusNotifierHost(Options{}) {}
    // Closes the connection: the watcher's name leaves the bus.
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    // Whether the watcher's name is ours yet.
    bool on_bus() const { return on_bus_; }
    // Says that a host has come: the watcher's StatusNotifierHostRegistered.
    void register_host();
    // The bus name of the item registered last, until it leaves the bus.
    const std::optional<std::string>& item() const { return item_; }
    // The item's signals since it registered, oldest first.
    const std::vector<ItemSignal>& item_signals() const { return signals_; }

    // An item property, unboxed; the caller owns it.
    trellis::Result<GVariant*> property(const char* name);
    // Activate, SecondaryActivate or ContextMenu at a point of the screen.
    trellis::Status call(const char* method, int x, int y);
    // The top level of the item's DBusMenu.
    trellis::Result<std::vector<MenuEntry>> menu();
    // Sends the menu's "clicked" event for an entry.
    trellis::Status click(int id);

  private:
    // The object path of the item's menu, once the menu is on the bus.
    trellis::Result<std::string> menu_path();
    trellis::Result<GVariant*> call_item(const char* path, const char* interface, const char* method,
                                         GVariant* parameters);
    GVariant* watcher_property(std::string_view name) const;

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
    static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);
    static void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* signal, GVariant* parameters, gpointer self);
    static void on_menu_layout(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant*, gpointer self);

    GDBusConnection* connection_ = nullptr;
    guint object_id_ = 0;
    guint name_id_ = 0;
    guint owner_signals_ = 0;
    guint item_signals_ = 0;
    guint menu_signals_ = 0;
    bool on_bus_ = false;
    bool menu_on_bus_ = false;  // since the last item left
    bool host_registered_;
    bool accepts_items_;
    std::optional<std::string> item_;
    std::vector<ItemSignal> signals_;
};

}  // namespace sni_test
