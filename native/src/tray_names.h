#pragma once
// The names under which the widget's tray icon and its menu items are known.
#include <string_view>

namespace kavrino {

// The same text as the window's label, but tray icons and windows live in separate registries.
inline constexpr std::string_view TRAY_ID = "main";
// The tooltip at start, and again whenever no title is shown.
inline constexpr std::string_view TRAY_TOOLTIP = "Kavrino";
// The running stopwatch's usual width (H:MM), for panels that keep room for the title beside the icon.
inline constexpr std::string_view TRAY_TITLE_GUIDE = "0:00";

inline constexpr std::string_view SHOW_ITEM_ID = "show";
inline constexpr std::string_view QUIT_ITEM_ID = "quit";

}  // namespace kavrino
