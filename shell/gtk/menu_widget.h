#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "trellis/menu.h"

namespace trellis::gtk {

using MenuChoice = std::function<void(const std::string& id)>;

// A GTK menu (owned by the caller, not floating) whose items report their id to on_choose when chosen.
GtkWidget* create_menu_widget(const Menu& menu, MenuChoice on_choose);

}  // namespace trellis::gtk
