#pragma once
// Tray icons, independent of the backend that draws them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "trellis/config.h"
#include "trellis/menu.h"
#include "trellis/result.h"
#include "trellis/window.h"

namespace trellis {

class AppHandle;

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, Enter, Move, Leave };
    Kind kind = Kind::Click;
    std::string id;  // the tray icon's id
    MouseButton button = MouseButton::Left;
    MouseButtonState button_state = MouseButtonState::Up;
    // The icon's rectangle in the screen coordinates of window positions, y growing downwards. Backends
    // report whichever unit their platform gives.
    std::variant<PhysicalPosition, LogicalPosition> position;
    std::variant<PhysicalSize, LogicalSize> size;
    // The monitor that shows the icon, and the part of it that panels leave free (its work area), in the same
    // unit as `position`, when the backend knows them.
    struct Area {
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Area> monitor = std::nullopt;
    std::optional<Area> work_area = std::nullopt;
};

using MenuEventHandler = std::function<void(AppHandle&, const MenuEvent&)>;
using TrayEventHandler = std::function<void(AppHandle&, const TrayIconEvent&)>;

// The menu opens on a right click only; a left click reaches the icon-event handler.
struct TrayIconSettings {
    std::string id;
    std::optional<Image>
        icon;  // drawn in its own colours; an image that cannot be shown leaves the icon blank
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    // The widest title to expect, for hosts that keep room for the title beside the icon.
    std::optional<std::string> title_guide;
    std::optional<Menu> menu;
    MenuEventHandler on_menu_event;
    TrayEventHandler on_tray_event;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual std::string_view id() const = 0;
    // std::nullopt removes the title or the tooltip. A text must be UTF-8 without NUL, which is all that the
    // desktops' interfaces carry; anything else is refused here, for every backend.
    Status set_title(std::optional<std::string> title);
    Status set_tooltip(std::optional<std::string> tooltip);

  protected:
    // The backend's part, given only texts that passed the checks.
    virtual Status show_title(std::optional<std::string> title) = 0;
    virtual Status show_tooltip(std::optional<std::string> tooltip) = 0;
};

}  // namespace trellis
