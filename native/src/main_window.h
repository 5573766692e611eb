#pragma once
#include "trellis/app.h"

namespace kavrino {

// The widget's one window (with its webview), or null when it does not exist.
trellis::Window* main_window(trellis::AppHandle& app);

}  // namespace kavrino
