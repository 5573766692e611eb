#pragma once
// What the tray icon and its menu do with the window. Window operations that fail are skipped: the tray
// has nobody to report them to.
#include "trellis/app.h"

namespace kavrino {

// "show" shows and focuses the window where it is; "quit" ends the process with status 0.
void handle_menu_event(trellis::AppHandle& app, const trellis::MenuEvent& event);

// Releasing the left button hides a visible window, or brings a hidden one back at the icon,
// fully on screen, with focus.
void handle_tray_event(trellis::AppHandle& app, const trellis::TrayIconEvent& event);

}  // namespace kavrino
