#pragma once
// Menus of plain items, described independently of the backend that shows them.
#include <string>
#include <vector>

#include "trellis/result.h"

namespace trellis {

struct MenuItem {
    std::string id;  // what the menu event reports when the item is chosen
    std::string label;
    bool enabled = true;
};

struct MenuEvent {
    std::string id;
};

// The items in display order. Every item needs an id of its own: an event must name exactly one item.
class Menu {
  public:
    static Result<Menu> create(std::vector<MenuItem> items);
    const std::vector<MenuItem>& items() const { return items_; }

  private:
    explicit Menu(std::vector<MenuItem> items) : items_(std::move(items)) {}
    std::vector<MenuItem> items_;
};

}  // namespace trellis
