#pragma once
// A page whose web process ends without being asked to (WebKit crashed, or the process went over its memory
// limit) would leave the window showing its last picture for good, deaf to every input. It is loaded again
// instead, and starts from what it stored. A page that ends again soon after such a load is left ended: a
// page that cannot run is not loaded for ever.
#include <webkit2/webkit2.h>

namespace trellis::gtk {

void reload_after_crash(WebKitWebView* webview);

}  // namespace trellis::gtk
