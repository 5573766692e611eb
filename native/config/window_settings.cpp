#include "window_settings.h"

namespace kavrino {

trellis::WindowSettings main_window_settings() {
    trellis::WindowSettings w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Kavrinově";
    w.width = 340;
    w.height = 480;
    w.min_width = 260;
    w.min_height = 52;  // the page's collapsed height
    w.transparent = true;
    w.decorations = false;
    w.shadow = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.window_effects = trellis::EffectSettings{{"popover", "acrylic"}, "active", 14, std::nullopt, false};
    return w;
}

}  // namespace kavrino
