/*
 * Checks menu items before building a Menu: every id must be non-empty, and no two may be equal
 * under exact, case-sensitive comparison.
 */
#include "trellis/menu.h"

#include <set>

namespace trellis {

Result<Menu> Menu::create(std::vector<MenuItem> items) {
    std::set<std::string_view> ids;
    for (const auto& item : items) {
        if (item.id.empty())
            return fail("menu item \"" + item.label + "\" has no id");
        if (!ids.insert(item.id).second)
            return fail("menu item id \"" + item.id + "\" is used twice");
    }
    return Menu(std::move(items));
}

}  // namespace trellis
