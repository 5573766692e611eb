/*
 * Builds a GTK menu from a Menu, with one item per entry, where choosing an item calls a shared
 * callback with that item's id. The id and the callback are stored on the GObjects as named data,
 * so they live as long as the widgets.
 */
#include "menu_widget.h"

namespace trellis::gtk {
namespace {

constexpr const char* kItemId = "trellis-menu-item-id";
constexpr const char* kOnChoose = "trellis-menu-on-choose";

void on_activate(GtkMenuItem* item, gpointer on_choose) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
    (*static_cast<MenuChoice*>(on_choose))(id);
}

}  // namespace

GtkWidget* create_menu_widget(const Menu& menu, MenuChoice on_choose) {
    GtkWidget* widget = gtk_menu_new();
    // Sinking the floating reference turns it into a strong one held by the caller, so the menu
    // stays alive until the caller unrefs it.
    g_object_ref_sink(widget);
    // The callback lives as long as the menu and is shared by its items.
    auto* choose = new MenuChoice(std::move(on_choose));
    g_object_set_data_full(G_OBJECT(widget), kOnChoose, choose,
                           [](gpointer p) { delete static_cast<MenuChoice*>(p); });
    for (const auto& item : menu.items()) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        g_object_set_data_full(G_OBJECT(entry), kItemId, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), choose);
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), entry);
    }
    gtk_widget_show_all(widget);
    return widget;
}

}  // namespace trellis::gtk
