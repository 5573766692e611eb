/*
 * Sets up the tray. The application becomes an accessory, and a two-item menu is built with the
 * ids that the tray handlers expect. The tray icon is then created from the configuration's
 * default window icon, with handle_menu_event and handle_tray_event as its callbacks.
 */
#include "menu_bar.h"

#include <stdexcept>

#include "tray_handlers.h"
#include "tray_names.h"

namespace kavrino {

trellis::Status setup_menu_bar(trellis::AppHandle& app) {
    app.set_activation_policy(trellis::ActivationPolicy::Accessory);
    auto menu = trellis::Menu::create(
        {{std::string(SHOW_ITEM_ID), "Zobrazit"}, {std::string(QUIT_ITEM_ID), "Ukoncit"}});
    // A menu that cannot be created ends the setup before any tray is attempted.
    if (!menu)
        return trellis::fail(menu.error());
    const auto& icon = app.config().default_window_icon;
    if (!icon)
        throw std::logic_error("ikona");  // the shell's fatal stop: ends the process with status 101
    auto tray = app.create_tray({.id = std::string(TRAY_ID),
                                 .icon = *icon,
                                 .tooltip = std::string(TRAY_TOOLTIP),
                                 .title = std::nullopt,
                                 .title_guide = std::string(TRAY_TITLE_GUIDE),
                                 .menu = std::move(*menu),
                                 .on_menu_event = handle_menu_event,
                                 .on_tray_event = handle_tray_event});
    if (!tray)
        return trellis::fail(tray.error());
    return {};
}

}  // namespace kavrino
