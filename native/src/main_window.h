#pragma once
#include "trellis/app.h"

namespace kavrino {

// The widget's one window (with its webview), or null when it does not exist.
trellis::Window* main_window(trellis::AppHandle& app);

// Shows the window where it is and gives it the focus. Failures are skipped: nobody asked for a report.
void show_and_focus(trellis::Window& window);

}  // namespace kavrino
