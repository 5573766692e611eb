#include "main_window.h"

namespace kavrino {

trellis::Window* main_window(trellis::AppHandle& app) {
    return app.get_window("main");
}

}  // namespace kavrino
