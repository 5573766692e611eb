/*
 * Serves the running widget's "Activate" object on the session bus and owns the data directory's
 * bus name. start first connects, then registers the object, and only then asks the bus daemon for
 * the name without queueing, so the name is never held without the object ready to answer. An
 * incoming Activate call shows and focuses the main window, passing on the caller's startup id if
 * it sent one. stop releases the name only when start actually obtained it, and the destructor
 * unregisters the object and drops the connection.
 */
#include "activation_service.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "activation_address.h"
#include "main_window.h"

namespace kavrino {
namespace {

// Only Activate: GDBus itself refuses a method that the interface does not list.
std::string interface_xml() {
    // start passes node->interfaces[0] to the registration, so this interface must stay the first
    // in the node.
    return std::string("<node><interface name='") + ACTIVATION_INTERFACE +
           "'><method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
           "</interface></node>";
}

// The bus daemon answers at once; one that does not must hold up neither the start nor the end.
constexpr int kBusCallLimitMs = 5000;

// RequestName's answer when the name is now this connection's (the bus daemon's own number; GIO names none).
constexpr guint32 kPrimaryOwner = 1;

// When the window no longer exists nothing is shown, but the caller still gets its empty reply.
void show_for_another_start(trellis::AppHandle& app, GVariant* platform_data) {
    auto* window = main_window(app);
    if (!window)
        return;
    const char* startup_id = nullptr;
    // With "&s" the string is borrowed from platform_data. It therefore stays valid only while
    // platform_data does, which covers the show_and_focus call below.
    const bool named = g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id);
    show_and_focus(*window, named ? std::optional<std::string_view>(startup_id) : std::nullopt);
}

// The interface has a single method, so the sender, path, interface and method name are not
// inspected. The reply is sent only after the window has been shown, which is what makes
// request_activation on the other side return true.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer app) {
    // The parameters are the tuple "(a{sv})"; child 0 is the dictionary, released when this scope
    // ends.
    g_autoptr(GVariant) platform_data = g_variant_get_child_value(parameters, 0);
    show_for_another_start(*static_cast<trellis::AppHandle*>(app), platform_data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only a method handler is given: the interface declares no properties to get or set.
const GDBusInterfaceVTable kVtable{on_method_call, nullptr, nullptr, {}};

// Both RequestName and ReleaseName answer with a single uint32, which is why the reply type is
// fixed to "(u)". Returns null with error set if the call fails or no answer comes within 5
// seconds.
GVariant* call_bus_daemon(GDBusConnection* bus, const char* method, GVariant* parameters, GError** error) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                       G_DBUS_CALL_FLAGS_NONE, kBusCallLimitMs, nullptr, error);
}

void say_unreachable(const std::string& why) {
    std::fprintf(stderr, "a second start cannot reach this widget: %s\n", why.c_str());
}

}  // namespace

// Only computes the name; nothing touches the bus until start.
ActivationService::ActivationService(const std::filesystem::path& data_dir)
    : bus_name_(activation_bus_name(data_dir)) {}

// registration_ is 0 when registration never happened. g_clear_object accepts a null bus_, so a
// service whose start failed early is still torn down without harm.
ActivationService::~ActivationService() {
    if (registration_)
        g_dbus_connection_unregister_object(bus_, registration_);
    g_clear_object(&bus_);
}

// &app is kept as the object's user data, so app must outlive this service's registration.
void ActivationService::start(trellis::AppHandle& app) {
    g_autoptr(GError) error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_)
        return say_unreachable(error->message);
    // The XML is fixed, so its parse error is not collected.
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(interface_xml().c_str(), nullptr);
    registration_ = g_dbus_connection_register_object(bus_, ACTIVATION_OBJECT_PATH, node->interfaces[0],
                                                      &kVtable, &app, nullptr, &error);
    if (!registration_)
        return say_unreachable(error->message);
    // DO_NOT_QUEUE makes the daemon answer at once instead of queueing this connection behind a
    // current owner.
    g_autoptr(GVariant) reply = call_bus_daemon(
        bus_, "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), guint32{G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE}), &error);
    if (!reply)
        return say_unreachable(error->message);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    // Any answer other than primary ownership leaves owns_name_ false, so stop will release
    // nothing.
    owns_name_ = answer == kPrimaryOwner;
    if (!owns_name_)
        say_unreachable("another program owns " + bus_name_);
}

void ActivationService::stop() {
    // Exchanging the flag makes a second stop, or a stop after a failed start, return immediately.
    if (!std::exchange(owns_name_, false))
        return;
    // The release is synchronous, bounded by the 5-second limit; both its answer and any failure
    // are ignored.
    if (GVariant* reply =
            call_bus_daemon(bus_, "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr))
        g_variant_unref(reply);
}

}  // namespace kavrino
