#pragma once
// The page's calls into the native side: one script-message handler with replies per webview. Platform
// operations ("plugin:<plugin>|<command>") pass the permission check first; every other call goes to the
// application's command handler.
#include <webkit2/webkit2.h>

#include "gtk_window.h"

namespace trellis::gtk {

class GtkApp;

inline constexpr const char* kBridgeChannel = "trellis";

// Registers the channel on the content manager of the window's webview and routes its calls.
void attach_bridge(GtkApp& app, GtkWindowHost& window, WebKitUserContentManager* content);

}  // namespace trellis::gtk
