#pragma once
// The StatusNotifierItem protocol's names on the session bus.

namespace trellis::gtk::sni {

inline constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
inline constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
inline constexpr const char* WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher";

inline constexpr const char* ITEM_PATH = "/StatusNotifierItem";
inline constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
inline constexpr const char* MENU_PATH = "/MenuBar";
// What an item without a menu names as its menu.
inline constexpr const char* NO_MENU_PATH = "/NO_DBUSMENU";

}  // namespace trellis::gtk::sni
