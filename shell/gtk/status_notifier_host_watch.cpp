/*
 * Tracks whether a StatusNotifierWatcher on the session bus reports a registered host, driven by a
 * watch on the bus name. When the watcher appears, the connection is kept, the watcher's signals
 * are subscribed to, and its IsStatusNotifierHostRegistered property is requested. When it
 * vanishes, all of that is dropped and false is reported. Each new request cancels the one before
 * it through cancellable_, so only the newest answer reaches changed_.
 */
#include "status_notifier_host_watch.h"

#include <string_view>

#include "status_notifier_protocol.h"

namespace trellis::gtk {

StatusNotifierHostWatch::StatusNotifierHostWatch(Changed changed) : changed_(std::move(changed)) {
    // GIO calls on_appeared or on_vanished once the name's state is first known, and calls
    // on_vanished when there is no bus, which is how the first answer arrives even without a
    // watcher.
    name_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, sni::WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_appeared, on_vanished, this, nullptr);
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
    g_bus_unwatch_name(name_watch_);
    // Cancelling the pending Get makes its on_answer stop at the cancelled check instead of using
    // the destroyed watch.
    forget_watcher();
}

void StatusNotifierHostWatch::ask_watcher() {
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
    cancellable_ = g_cancellable_new();
    // NO_AUTO_START keeps the call from launching a watcher, and the reply is expected as a
    // variant wrapping the property's value.
    g_dbus_connection_call(
        connection_, sni::WATCHER_NAME, sni::WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", sni::WATCHER_INTERFACE, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, on_answer, this);
}

void StatusNotifierHostWatch::forget_watcher() {
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
    if (host_signals_)
        g_dbus_connection_signal_unsubscribe(connection_, host_signals_);
    host_signals_ = 0;
    g_clear_object(&connection_);
}

void StatusNotifierHostWatch::on_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                          gpointer self) {
    auto* watch = static_cast<StatusNotifierHostWatch*>(self);
    watch->forget_watcher();
    // The reference keeps the connection alive for the subscription and for later Get calls;
    // forget_watcher drops it.
    watch->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    // StatusNotifierHostRegistered, and KDE's StatusNotifierHostUnregistered: either way, ask again.
    watch->host_signals_ = g_dbus_connection_signal_subscribe(
        connection, owner, sni::WATCHER_INTERFACE, nullptr, sni::WATCHER_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal, watch, nullptr);
    watch->ask_watcher();
}

void StatusNotifierHostWatch::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* watch = static_cast<StatusNotifierHostWatch*>(self);
    watch->forget_watcher();
    watch->changed_(false);
}

void StatusNotifierHostWatch::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* signal, GVariant*, gpointer self) {
    const std::string_view name = signal;
    // Other signals on the watcher's interface, such as item registrations, are ignored.
    if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
        static_cast<StatusNotifierHostWatch*>(self)->ask_watcher();
}

void StatusNotifierHostWatch::on_answer(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // g_error_matches is false for a null error, so a successful reply goes on.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // a newer question is on its way, or the watch is gone
    }
    g_clear_error(&error);
    bool hosted = false;
    // A failed call, or a value that is not a boolean, is reported as false.
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        hosted = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    static_cast<StatusNotifierHostWatch*>(self)->changed_(hosted);
}

}  // namespace trellis::gtk
