#pragma once
#include <optional>
#include <string_view>

#include "trellis/app.h"

namespace kavrino {

// The widget's one window (with its webview), or null when it does not exist.
trellis::Window* main_window(trellis::AppHandle& app);

// Shows the window where it is and gives it the focus, for the launch that the startup id names when one
// asked for it. Failures are skipped: nobody asked for a report.
void show_and_focus(trellis::Window& window, std::optional<std::string_view> startup_id = std::nullopt);

}  // namespace kavrino
