#include "dbus_menu.h"

#include <string>

namespace trellis::gtk {
namespace {

constexpr const char* kItemId = "trellis-menu-item-id";

// The protocol reads an underscore as the mark of a mnemonic; our labels are shown as they are.
std::string literal_label(const std::string& label) {
    std::string escaped;
    for (char c : label) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

void on_activated(DbusmenuMenuitem* item, guint, gpointer on_choose) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
    (*static_cast<MenuChoice*>(on_choose))(id);
}

}  // namespace

DbusMenu::DbusMenu(const char* object_path, const Menu& menu, MenuChoice on_choose)
    : server_(dbusmenu_server_new(object_path)),
      root_(dbusmenu_menuitem_new()),
      on_choose_(std::move(on_choose)) {
    for (const auto& item : menu.items()) {
        DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL,
                                       literal_label(item.label).c_str());
        dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        g_object_set_data_full(G_OBJECT(entry), kItemId, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                         &on_choose_);
        dbusmenu_menuitem_child_append(root_, entry);
        g_object_unref(entry);
    }
    dbusmenu_server_set_root(server_, root_);
}

DbusMenu::~DbusMenu() {
    // Items outlive the server while a host's event is still queued: they must not call back into us.
    for (GList* l = dbusmenu_menuitem_get_children(root_); l; l = l->next)
        g_signal_handlers_disconnect_by_data(l->data, &on_choose_);
    g_object_unref(server_);
    g_object_unref(root_);
}

}  // namespace trellis::gtk
