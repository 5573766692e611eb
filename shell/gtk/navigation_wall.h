#pragma once
// Keeps a webview on the application's own pages. A frame may go only to an address of the asset scheme's
// origin (the first load, a reload, an anchor in the page); whatever else a link, a form, a script or a drop
// would load there is refused before a request is made, and no page opens a window.
#include <webkit2/webkit2.h>

namespace trellis::gtk {

void confine_navigation(WebKitWebView* webview);

}  // namespace trellis::gtk
