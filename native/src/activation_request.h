#pragma once
// A second start's one request to the widget that runs on the same data directory: show your window.
#include <gio/gio.h>

#include <chrono>
#include <string>

namespace kavrino {

// Calls "Activate" on the owner of `bus_name` (activation_address.h), passing on the launch's startup id when
// there is one. True once the owner has answered; false when the name has no owner, or when no answer came
// within the limit.
bool request_activation(GDBusConnection* bus, const std::string& bus_name, const char* startup_id,
                        std::chrono::milliseconds limit);

}  // namespace kavrino
