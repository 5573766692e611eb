#pragma once
#include "trellis/app.h"

namespace kavrino {

// The setup hook: the widget keeps out of the taskbar and the pager and lives in the tray, with the menu
// "Zobrazit" / "Ukoncit". Returns the shell's error when the menu or the tray icon cannot be created. A
// configuration without its default icon is a broken build: that stops the application with "ikona".
trellis::Status setup_menu_bar(trellis::AppHandle& app);

}  // namespace kavrino
