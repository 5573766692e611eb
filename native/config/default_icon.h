#pragma once
#include "trellis/config.h"

namespace kavrino {

// The 32 x 32 RGBA image of native/icons/32x32.rgba: the windows' default icon and the tray icon.
trellis::Image default_window_icon();

}  // namespace kavrino
