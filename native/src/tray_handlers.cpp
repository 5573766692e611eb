/*
 * Routes tray menu choices and left-button releases to the main window; without a window both
 * handlers do nothing, and failed window operations are ignored.
 */
#include "tray_handlers.h"

#include "main_window.h"
#include "tray_names.h"
#include "window_placement.h"

namespace kavrino {
namespace {

// Only the release of a left click counts, so one click toggles the window once rather than on
// both press and release.
bool is_left_release(const trellis::TrayIconEvent& event) {
    return event.kind == trellis::TrayIconEvent::Kind::Click && event.button == trellis::MouseButton::Left &&
           event.button_state == trellis::MouseButtonState::Up;
}

}  // namespace

void handle_menu_event(trellis::AppHandle& app, const trellis::MenuEvent& event) {
    if (event.id == SHOW_ITEM_ID) {
        if (auto* window = main_window(app))
            show_and_focus(*window);
    } else if (event.id == QUIT_ITEM_ID) {
        app.exit(0);
    }
}

void handle_tray_event(trellis::AppHandle& app, const trellis::TrayIconEvent& event) {
    if (!is_left_release(event))
        return;
    auto* window = main_window(app);
    if (!window)
        return;
    // A scale factor that cannot be read counts as 1, which leaves logical positions unscaled.
    const Anchor anchor = anchor_in_pixels(event, window->scale_factor().value_or(1.0));
    if (window->is_visible().value_or(false)) {
        (void)window->hide();
        return;
    }
    // Without a known outer size, the window is shown where it last was.
    if (const auto size = window->outer_size())
        (void)window->set_position(position_at_anchor(anchor, *size));
    show_and_focus(*window);
}

}  // namespace kavrino
