/*
 * Exports one tray icon as a StatusNotifierItem over D-Bus. create builds the object, which
 * converts the icon to ARGB and builds the GTK menu. export_item then registers the item interface
 * on the session bus, adds an optional DbusMenu and requests a per-process bus name. Once the name
 * is acquired, the item registers with the watcher; losing the name or failing to register calls
 * the failed callback. Hosts read properties through on_get_property and call methods that become
 * tray events or a GTK popup menu, and changes to the title or tooltip are announced by signals.
 */
#include "status_notifier_item.h"

#include <unistd.h>

#include "gtk_app.h"
#include "image_formats.h"
#include "menu_widget.h"
#include "monitor_area.h"
#include "status_notifier_protocol.h"

namespace trellis::gtk {
namespace {

// on_method_call parses every method's arguments as (ii) and on_get_property answers by name, so
// both rely on these declarations; GDBus rejects calls that do not match them.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewToolTip"/>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
    // Parsed once and kept for the whole process; the item interface is the node's only interface,
    // at index 0.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return node->interfaces[0];
}

// Takes ownership of the error and frees it; a null error gives a fixed message.
std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown D-Bus error";
    g_clear_error(&error);
    return message;
}

// An empty a(iiay), used wherever the protocol wants pixmaps and there are none.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Hosts on X11 report the click in the root window's pixels; GDK counts in logical units.
LogicalPosition logical_screen_point(std::int32_t x, std::int32_t y) {
    // A click at (1920, 400) with scale 2 becomes the logical point (960, 200).
    const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
    return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace

// An item whose export fails is destroyed here, and its destructor undoes whichever steps of the
// export succeeded.
Result<std::unique_ptr<StatusNotifierItemTray>> StatusNotifierItemTray::create(GtkApp& app,
                                                                               TrayIconSettings settings,
                                                                               Failed failed) {
    std::unique_ptr<StatusNotifierItemTray> item(
        new StatusNotifierItemTray(app, std::move(settings), std::move(failed)));
    if (auto st = item->export_item(); !st)
        return fail(st.error());
    return item;
}

StatusNotifierItemTray::StatusNotifierItemTray(GtkApp& app, TrayIconSettings settings, Failed failed)
    : app_(app), settings_(std::move(settings)), failed_(std::move(failed)) {
    // The ARGB copy is made once and served on every IconPixmap read; an icon whose pixels do not
    // match its size leaves it empty.
    if (settings_.icon)
        argb_ = argb_from_image(*settings_.icon);
    if (settings_.menu)
        menu_ = create_menu_widget(*settings_.menu, [this](const std::string& item) { choose(item); });
}

StatusNotifierItemTray::~StatusNotifierItemTray() {
    // Cancelling first turns a pending registration reply into a cancellation, which on_registered
    // ignores without touching the item.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // Giving up the name is what tells the watcher and the host that the item is gone.
    if (name_id_)
        g_bus_unown_name(name_id_);
    if (object_id_)
        g_dbus_connection_unregister_object(connection_, object_id_);
    dbus_menu_.reset();
    if (connection_)
        g_object_unref(connection_);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

Status StatusNotifierItemTray::export_item() {
    GError* error = nullptr;
    // A synchronous call, so create learns at once whether a session bus exists.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_)
        return fail("no session bus for the tray icon: " + take_message(error));
    // No set_property handler, because every declared property is read-only.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    // The protocol fixes the item's path on its connection, so a process has one item.
    object_id_ = g_dbus_connection_register_object(connection_, sni::ITEM_PATH, item_interface(), &vtable,
                                                   this, nullptr, &error);
    if (!object_id_)
        return fail("cannot export the tray icon: " + take_message(error));
    if (settings_.menu)
        dbus_menu_ = std::make_unique<DbusMenu>(sni::MENU_PATH, *settings_.menu,
                                                [this](const std::string& item) { choose(item); });
    // The name carries the process id, and the trailing 1 never changes, in keeping with one item
    // per process.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    name_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            on_name_acquired, on_name_lost, this, nullptr);
    // Success here means only that the name was requested; acquiring it and registering with the
    // watcher finish later, in callbacks.
    return {};
}

Status StatusNotifierItemTray::show_title(std::optional<std::string> title) {
    settings_.title = std::move(title);
    // Hosts re-read Title when they see NewTitle, while XAyatanaNewLabel carries the label and its
    // guide as arguments.
    emit("NewTitle");
    emit("XAyatanaNewLabel", g_variant_new("(ss)", settings_.title.value_or("").c_str(),
                                           settings_.title_guide.value_or("").c_str()));
    return {};
}

Status StatusNotifierItemTray::show_tooltip(std::optional<std::string> tooltip) {
    settings_.tooltip = std::move(tooltip);
    emit("NewToolTip");
    return {};
}

// A null destination broadcasts the signal to every listener on the bus.
void StatusNotifierItemTray::emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, sni::ITEM_PATH, sni::ITEM_INTERFACE, signal,
                                  parameters, nullptr);
}

// Builds a new GVariant on each read, so hosts always see the current settings. An unlisted name
// returns null, which on_get_property turns into an UnknownProperty error.
GVariant* StatusNotifierItemTray::property(std::string_view name) const {
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(app_.config().identity.identifier.c_str());
    if (name == "Title" || name == "XAyatanaLabel")
        return g_variant_new_string(settings_.title.value_or("").c_str());
    if (name == "XAyatanaLabelGuide")
        return g_variant_new_string(settings_.title_guide.value_or("").c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName")
        return g_variant_new_string("");
    if (name == "IconPixmap") {
        if (argb_.empty())
            return empty_pixmaps();
        // The bytes are copied into the variant, and argb_ stays owned by the item.
        GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
        // A non-empty argb_ means the icon's size matched its pixels, so width and height describe
        // these bytes.
        GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(settings_.icon->width),
                                         static_cast<gint32>(settings_.icon->height), pixels);
        return g_variant_new_array(nullptr, &pixmap, 1);
    }
    // The tooltip has no icon name and no icon; its text fills the title slot and the description
    // is left empty.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), settings_.tooltip.value_or("").c_str(),
                             "");
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    // The menu path is advertised only when a DbusMenu was exported; otherwise the protocol's
    // no-menu path is given.
    if (name == "Menu")
        return g_variant_new_object_path(dbus_menu_ ? sni::MENU_PATH : sni::NO_MENU_PATH);
    return nullptr;
}

// Activate becomes a left-button release at the host's point, with a zero size.
void StatusNotifierItemTray::click(std::int32_t x, std::int32_t y) {
    if (!settings_.on_tray_event)
        return;
    // An item learns where it was clicked, not where it sits: the icon is taken as that point.
    const LogicalPosition at = logical_screen_point(x, y);
    const MonitorAreas areas = monitor_areas_at(at);
    const TrayIconEvent event{.kind = TrayIconEvent::Kind::Click,
                              .id = settings_.id,
                              .button = MouseButton::Left,
                              .button_state = MouseButtonState::Up,
                              .position = at,
                              .size = LogicalSize{0, 0},
                              .monitor = areas.monitor,
                              .work_area = areas.work_area};
    app_.guarded([&] { settings_.on_tray_event(app_, event); });
}

void StatusNotifierItemTray::pop_up_menu(std::int32_t x, std::int32_t y) {
    if (!menu_)
        return;
    const LogicalPosition at = logical_screen_point(x, y);
    // Stored in a member because GTK's position callback reads it through a pointer, including
    // after this call has returned.
    menu_point_ = {static_cast<int>(at.x), static_cast<int>(at.y)};
    // The host's click happened in another process, so there is no event of ours to open the menu from; the
    // older call takes a position and a time instead.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(
        GTK_MENU(menu_), nullptr, nullptr,
        [](GtkMenu*, gint* menu_x, gint* menu_y, gboolean* push_in, gpointer point) {
            *menu_x = static_cast<const GdkPoint*>(point)->x;
            *menu_y = static_cast<const GdkPoint*>(point)->y;
            *push_in = TRUE;
        },
        &menu_point_, 0, GDK_CURRENT_TIME);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void StatusNotifierItemTray::choose(const std::string& item) {
    app_.guarded([&] {
        if (settings_.on_menu_event)
            settings_.on_menu_event(app_, MenuEvent{item});
    });
}

void StatusNotifierItemTray::give_up() {
    // The callback may destroy this item, and with it failed_.
    if (Failed failed = failed_)
        failed();
}

void StatusNotifierItemTray::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* method, GVariant* parameters,
                                            GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<StatusNotifierItemTray*>(self);
    gint32 x = 0;
    gint32 y = 0;
    // All three declared methods take two ints, so one parse covers them; the empty reply is sent
    // before the work is done.
    g_variant_get(parameters, "(ii)", &x, &y);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string_view name = method;
    if (name == "Activate")
        item->click(x, y);
    else  // ContextMenu, SecondaryActivate: hosts that draw no menu of their own
        item->pop_up_menu(x, y);
}

GVariant* StatusNotifierItemTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                  const gchar* name, GError** error, gpointer self) {
    GVariant* value = static_cast<StatusNotifierItemTray*>(self)->property(name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

void StatusNotifierItemTray::on_name_acquired(GDBusConnection* connection, const gchar* name, gpointer self) {
    auto* item = static_cast<StatusNotifierItemTray*>(self);
    // Registers under the name just acquired. With no watcher on the bus, NO_AUTO_START makes the
    // call fail instead of starting one, and on_registered then gives up.
    g_dbus_connection_call(connection, sni::WATCHER_NAME, sni::WATCHER_PATH, sni::WATCHER_INTERFACE,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, item->cancellable_, on_registered, item);
}

// GIO also calls this when the name cannot be owned at all or when the connection closes.
void StatusNotifierItemTray::on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<StatusNotifierItemTray*>(self)->give_up();
}

void StatusNotifierItemTray::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    // Cancelled: the item is gone already.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // Any other failure, such as no watcher on the bus, hands the item to the failed callback.
    if (!cancelled)
        static_cast<StatusNotifierItemTray*>(self)->give_up();
}

}  // namespace trellis::gtk
