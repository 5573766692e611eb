/*
 * Looks up the window labelled "main" and shows it, sets the startup id when one is given, then
 * asks for focus, ignoring each step's result.
 */
#include "main_window.h"

namespace kavrino {

trellis::Window* main_window(trellis::AppHandle& app) {
    return app.get_window("main");
}

void show_and_focus(trellis::Window& window, std::optional<std::string_view> startup_id) {
    (void)window.show();
    if (startup_id)
        (void)window.set_startup_id(*startup_id);
    (void)window.set_focus();
}

}  // namespace kavrino
