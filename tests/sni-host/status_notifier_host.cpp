/*
 * Implements a StatusNotifierWatcher that also acts as the host, on a private session-bus
 * connection. The constructor exports the watcher object, subscribes to NameOwnerChanged, to the
 * item's signals and to menu LayoutUpdated, and then asks for the watcher's name. Bus callbacks
 * keep the shared state up to date: on_bus_, item_, signals_ and menu_on_bus_. Every request to
 * the item goes through call_item, which pumps the default main context until the async reply
 * arrives, so callers first wait for on_bus(), then for an item to register, and only then read
 * properties, call methods or use the menu.
 */
#include "status_notifier_host.h"

#include <stdexcept>

namespace sni_test {
namespace {

// The vtable serves the methods and properties declared here; register_host and on_method_call
// emit the two signals. The constructor uses interfaces[0], so this must remain the only interface
// in the node.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// A connection of its own means closing it in the destructor drops the watcher's name. Throws
// runtime_error with the GError text, or "no session bus" if there is no address and no error.
GDBusConnection* new_session_connection() {
    GError* error = nullptr;
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    if (!connection) {
        const std::string message = error ? error->message : "no session bus";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    return connection;
}

// Only string-typed arguments are kept; a signal whose arguments are, say, (i s) yields just the
// one string, and one with none yields an empty vector.
std::vector<std::string> texts_of(GVariant* parameters) {
    std::vector<std::string> texts;
    const gsize n = g_variant_n_children(parameters);
    for (gsize i = 0; i < n; ++i) {
        GVariant* child = g_variant_get_child_value(parameters, i);
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING))
            texts.emplace_back(g_variant_get_string(child, nullptr));
        g_variant_unref(child);
    }
    return texts;
}

}  // namespace

// done is checked before the deadline, so a condition that is already true returns true even with
// a zero timeout. The main-context iteration does not block; the 1 ms sleep only runs when nothing
// was dispatched, which keeps the loop from spinning.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// The object is registered and the signals subscribed before the name is requested, so anything
// that sees the name finds the watcher already in place. If the connection throws, nothing else
// has been set up.
StatusNotifierHost::StatusNotifierHost(Options options)
    : connection_(new_session_connection()),
      host_registered_(options.host_registered),
      accepts_items_(options.accepts_items) {
    // Both are static because the vtable must outlive every registration, and the parsed XML is
    // shared by all instances; neither is ever freed.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(connection_, kWatcherPath, node->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
    // Lets on_owner_changed forget the item once its bus name leaves the bus.
    owner_signals_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
    // Any member, from any sender, at the item path and interface is recorded into signals_.
    item_signals_ =
        g_dbus_connection_signal_subscribe(connection_, nullptr, kItemInterface, nullptr, kItemPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, this, nullptr);
    // Matched on any path and sender; it only sets menu_on_bus_.
    menu_signals_ =
        g_dbus_connection_signal_subscribe(connection_, nullptr, kMenuInterface, "LayoutUpdated", nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_menu_layout, this, nullptr);
    name_id_ = g_bus_own_name_on_connection(connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                            on_name_acquired, nullptr, this, nullptr);
}

// Teardown runs in roughly the reverse order of construction, with the connection closed last.
StatusNotifierHost::~StatusNotifierHost() {
    g_bus_unown_name(name_id_);
    g_dbus_connection_signal_unsubscribe(connection_, menu_signals_);
    g_dbus_connection_signal_unsubscribe(connection_, item_signals_);
    g_dbus_connection_signal_unsubscribe(connection_, owner_signals_);
    g_dbus_connection_unregister_object(connection_, object_id_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void StatusNotifierHost::register_host() {
    host_registered_ = true;
    g_dbus_connection_emit_signal(connection_, nullptr, kWatcherPath, kWatcherInterface,
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
}

// Properties.Get replies (v); the inner value is taken out with a new reference, and the reply is
// freed. With no item, the failure from call_item is returned unchanged.
trellis::Result<GVariant*> StatusNotifierHost::property(const char* name) {
    auto reply = call_item(kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, name));
    if (!reply)
        return reply;
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    g_variant_unref(*reply);
    return value;
}

trellis::Status StatusNotifierHost::call(const char* method, int x, int y) {
    auto reply = call_item(kItemPath, kItemInterface, method, g_variant_new("(ii)", x, y));
    if (!reply)
        return trellis::fail(reply.error());
    g_variant_unref(*reply);
    return {};
}

// Waits up to wait_until's default 15 s for a LayoutUpdated. The Menu property is an object path,
// which g_variant_get_string also accepts.
trellis::Result<std::string> StatusNotifierHost::menu_path() {
    if (!wait_until([this] { return menu_on_bus_; }))
        return trellis::fail("the item's menu did not say that it is on the bus (LayoutUpdated)");
    auto path = property("Menu");
    if (!path)
        return trellis::fail(path.error());
    std::string text = g_variant_get_string(*path, nullptr);
    g_variant_unref(*path);
    return text;
}

// GetLayout(0, -1, names) replies (u(ia{sv}av)): child 1 is the root layout, and its child 2 is
// the av of entries. Only that top level is read, even though the depth of -1 asks for the whole
// tree.
trellis::Result<std::vector<MenuEntry>> StatusNotifierHost::menu() {
    const auto path = menu_path();
    if (!path)
        return trellis::fail(path.error());
    const char* wanted[] = {"label", "enabled", nullptr};
    auto reply =
        call_item(path->c_str(), kMenuInterface, "GetLayout", g_variant_new("(ii^as)", 0, -1, wanted));
    if (!reply)
        return trellis::fail(reply.error());
    GVariant* layout = g_variant_get_child_value(*reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<MenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        g_variant_unref(boxed);
        MenuEntry entry;
        GVariant* properties = nullptr;
        // nullptr for the av skips each entry's own children.
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        const char* label = nullptr;
        // A missing label leaves the entry's empty string.
        if (g_variant_lookup(properties, "label", "&s", &label))
            entry.label = label;
        gboolean enabled = TRUE;  // the protocol's default
        if (g_variant_lookup(properties, "enabled", "b", &enabled))
            entry.enabled = enabled;
        entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(*reply);
    return entries;
}

// Event arguments are id, event name, data (int32 0 here) and timestamp 0.
trellis::Status StatusNotifierHost::click(int id) {
    const auto path = menu_path();
    if (!path)
        return trellis::fail(path.error());
    auto reply = call_item(path->c_str(), kMenuInterface, "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (!reply)
        return trellis::fail(reply.error());
    g_variant_unref(*reply);
    return {};
}

// Parameters are expected to be floating. When no item is registered they are sunk and freed here,
// because nothing else consumes them.
trellis::Result<GVariant*> StatusNotifierHost::call_item(const char* path, const char* interface,
                                                         const char* method, GVariant* parameters) {
    if (!item_) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return trellis::fail("no item is registered");
    }
    // outcome lives on this stack frame, which is safe only because the loop below does not return
    // before the callback has set done.
    struct Outcome {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } outcome;
    g_dbus_connection_call(
        connection_, item_->c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error)
                out->error = error->message;
            g_clear_error(&error);
            out->done = true;
        },
        &outcome);
    // The call's own time-out ends the wait.
    while (!outcome.done)
        g_main_context_iteration(nullptr, TRUE);
    // A null reply means the call failed; the GError message becomes the failure text.
    if (!outcome.reply)
        return trellis::fail(outcome.error);
    return outcome.reply;
}

// Any name other than the first two is answered as RegisteredStatusNotifierItems: an empty array,
// or a one-element array holding the current item.
GVariant* StatusNotifierHost::watcher_property(std::string_view name) const {
    if (name == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(host_registered_);
    if (name == "ProtocolVersion")
        return g_variant_new_int32(0);
    const char* items[] = {item_ ? item_->c_str() : nullptr, nullptr};
    return g_variant_new_strv(items, item_ ? 1 : 0);
}

// Both watcher methods take (s), so service is read the same way for either. For hosts it is
// ignored.
void StatusNotifierHost::on_method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
    auto* host = static_cast<StatusNotifierHost*>(self);
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) == "RegisterStatusNotifierHost") {
        host->register_host();
    } else if (!host->accepts_items_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "items are refused");
        return;
    } else {
        // The service argument, not the sender, becomes the item. A second registration replaces
        // the first, and signals_ restarts so it only holds the new item's signals. menu_on_bus_
        // is left as it is.
        host->item_ = service;
        host->signals_.clear();
        g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherInterface,
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierHost::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError**, gpointer self) {
    return static_cast<StatusNotifierHost*>(self)->watcher_property(name);
}

// No name-lost handler is given, so on_bus_ never goes back to false.
void StatusNotifierHost::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<StatusNotifierHost*>(self)->on_bus_ = true;
}

// NameOwnerChanged carries (name, old owner, new owner); an empty new owner means the name left
// the bus.
void StatusNotifierHost::on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar*, GVariant* parameters, gpointer self) {
    auto* host = static_cast<StatusNotifierHost*>(self);
    const char* name = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &new_owner);
    // With no item registered, the comparison is false. menu_on_bus_ is reset so the next item's
    // menu has to announce itself again.
    if (host->item_ == name && *new_owner == '\0') {
        host->item_.reset();
        host->menu_on_bus_ = false;
    }
}

void StatusNotifierHost::on_menu_layout(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant*, gpointer self) {
    static_cast<StatusNotifierHost*>(self)->menu_on_bus_ = true;
}

// Each signal is appended as its member name plus its string arguments, oldest first.
void StatusNotifierHost::on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* signal, GVariant* parameters, gpointer self) {
    static_cast<StatusNotifierHost*>(self)->signals_.push_back({signal, texts_of(parameters)});
}

}  // namespace sni_test
