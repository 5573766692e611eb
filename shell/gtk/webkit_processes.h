#pragma once
// WebKit's web and network processes, children of this process. The network process holds the pages'
// local storage and writes what is not yet on disk as it ends (it commits writes half a second late while
// it runs), so a new instance reads everything only after the old one's network process has ended.
#include <chrono>

namespace trellis::gtk {

// Waits until none of WebKit's processes started by this process is left, at most `bound`. Call it after the
// webview runtime has been released, which ends them.
void wait_for_webkit_processes(std::chrono::milliseconds bound);

}  // namespace trellis::gtk
