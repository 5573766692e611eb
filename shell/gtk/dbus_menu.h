#pragma once
// A menu exported over D-Bus (the DBusMenu protocol), for hosts that draw an application's menu themselves.
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "menu_widget.h"
#include "trellis/menu.h"

namespace trellis::gtk {

class DbusMenu {
  public:
    // Exports the items at object_path on the session bus, a moment later: libdbusmenu looks for the bus
    // asynchronously, and says with LayoutUpdated that the menu is there, as hosts expect. A host's "clicked"
    // event on an item reports its id to on_choose.
    DbusMenu(const char* object_path, const Menu& menu, MenuChoice on_choose);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

  private:
    DbusmenuServer* server_;
    DbusmenuMenuitem* root_;
    MenuChoice on_choose_;
};

}  // namespace trellis::gtk
