#pragma once
#include "trellis/config.h"

namespace kavrino {

// The one window, "main": a small borderless translucent panel that stays above other windows.
trellis::WindowSettings main_window_settings();

}  // namespace kavrino
