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
    // The page's --bg (styles.css) of each theme without its translucency: where nothing can show through,
    // the panel and the corners around it look as one.
    w.page_background = trellis::ThemeColors{.light = {246, 246, 248}, .dark = {4, 28, 44}};
    return w;
}

}  // namespace kavrino
