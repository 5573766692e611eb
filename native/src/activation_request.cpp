#include "activation_request.h"

#include "activation_address.h"

namespace kavrino {

bool request_activation(GDBusConnection* bus, const std::string& bus_name, const char* startup_id,
                        std::chrono::milliseconds limit) {
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
    // A bus string must be UTF-8; an id that is not would name no launch the window manager knows.
    if (startup_id && g_utf8_validate(startup_id, -1, nullptr))
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, bus_name.c_str(), ACTIVATION_OBJECT_PATH, ACTIVATION_INTERFACE, "Activate",
        g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1)), nullptr, nullptr);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace kavrino
