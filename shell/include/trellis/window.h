#pragma once
// A window as the application and the page's platform operations see it. Every operation may fail; callers
// decide whether a failure matters.
#include <cstdint>
#include <optional>
#include <string_view>

#include "trellis/config.h"
#include "trellis/result.h"

namespace trellis {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual std::string_view label() const = 0;

    virtual Result<bool> is_visible() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    // Names the launch that this window answers (the startup-notification id that a launcher hands the
    // program it starts, in DESKTOP_STARTUP_ID): the window manager then lets the window take the focus from
    // the user's click, and the launch's busy feedback ends. Given to the shown window, before set_focus(): a
    // hidden one would lose it as it is shown.
    virtual Status set_startup_id(std::string_view id) = 0;

    virtual Result<double> scale_factor() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<PhysicalSize> outer_size() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Status set_position(PhysicalPosition position) = 0;
    virtual Status set_size(LogicalSize size) = 0;

    // std::nullopt follows the system's appearance.
    virtual Status set_theme(std::optional<Theme> theme) = 0;
    virtual Status start_dragging() = 0;
    virtual Status toggle_maximize() = 0;
};

}  // namespace trellis
