#include "main_window.h"

namespace kavrino {

trellis::Window* main_window(trellis::AppHandle& app) {
    return app.get_window("main");
}

void show_and_focus(trellis::Window& window) {
    (void)window.show();
    (void)window.set_focus();
}

}  // namespace kavrino
