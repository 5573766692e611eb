#pragma once
// The page's calls into the native side: one script-message handler with replies per webview. Only the
// application's own pages are heard; of their calls, platform operations ("plugin:<plugin>|<command>") pass
// the permission check first, and every other call goes to the application's command handler.
#include <webkit2/webkit2.h>

#include "gtk_window.h"

namespace trellis::gtk {

class GtkApp;

inline constexpr const char* kBridgeChannel = "trellis";

// Registers the channel on the content manager of the window's webview and routes its calls.
void attach_bridge(GtkApp& app, GtkWindowHost& window, WebKitUserContentManager* content);

}  // namespace trellis::gtk
