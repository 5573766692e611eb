#pragma once
// Tray icons and their menus, independent of the backend that draws them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellis/config.h"
#include "trellis/result.h"
#include "trellis/window.h"

namespace trellis {

class AppHandle;

struct MenuItemSpec {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

struct MenuEvent {
    std::string id;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, Enter, Move, Leave };
    Kind kind = Kind::Click;
    std::string id;
    MouseButton button = MouseButton::Left;
    MouseButtonState button_state = MouseButtonState::Up;
    std::variant<PhysicalPosition, LogicalPosition> position;
    std::variant<PhysicalSize, LogicalSize> size;
};

using MenuEventHandler = std::function<void(AppHandle&, const MenuEvent&)>;
using TrayEventHandler = std::function<void(AppHandle&, const TrayIconEvent&)>;

class Menu;

struct TrayIconSettings {
    std::string id;
    std::optional<Image> icon;
    bool icon_is_template = false;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::shared_ptr<Menu> menu;
    bool menu_on_left_click = true;
    MenuEventHandler on_menu_event;
    TrayEventHandler on_tray_event;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual std::string_view id() const = 0;
    // std::nullopt removes the title or the tooltip.
    virtual Status set_title(std::optional<std::string> title) = 0;
    virtual Status set_tooltip(std::optional<std::string> tooltip) = 0;
};

}  // namespace trellis
