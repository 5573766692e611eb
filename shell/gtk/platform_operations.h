#pragma once
// The shell's built-in platform operations (window, application) and the registered plugins' operations.
#include "bridge_message.h"
#include "trellis/app.h"

namespace trellis::gtk {

class GtkApp;

// Answers the call and returns true, or returns false when no such operation exists here.
bool invoke_platform_operation(GtkApp& app, Window& caller, const PluginCall& operation, CommandCall& call);

}  // namespace trellis::gtk
