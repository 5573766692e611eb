#include "window_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace kavrino {
namespace {

constexpr double GAP_TO_ICON = 6;

std::pair<double, double> in_pixels(
    const std::variant<trellis::PhysicalPosition, trellis::LogicalPosition>& at, double scale) {
    if (const auto* physical = std::get_if<trellis::PhysicalPosition>(&at))
        return {physical->x, physical->y};
    const auto& logical = std::get<trellis::LogicalPosition>(at);
    return {logical.x * scale, logical.y * scale};
}

std::pair<double, double> in_pixels(const std::variant<trellis::PhysicalSize, trellis::LogicalSize>& size,
                                    double scale) {
    if (const auto* physical = std::get_if<trellis::PhysicalSize>(&size))
        return {physical->width, physical->height};
    const auto& logical = std::get<trellis::LogicalSize>(size);
    return {logical.width * scale, logical.height * scale};
}

std::int32_t to_pixel(double value) {
    if (std::isnan(value))
        return 0;
    using limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(
        std::clamp(std::round(value), double{limits::min()}, double{limits::max()}));
}

}  // namespace

IconBounds icon_bounds_in_pixels(const trellis::TrayIconEvent& event, double scale) {
    const auto [x, y] = in_pixels(event.position, scale);
    const auto [width, height] = in_pixels(event.size, scale);
    IconBounds bounds{x, y, width, height, event.monitor};
    if (bounds.monitor && std::holds_alternative<trellis::LogicalPosition>(event.position)) {
        auto& m = *bounds.monitor;
        m = {m.x * scale, m.y * scale, m.width * scale, m.height * scale};
    }
    return bounds;
}

trellis::PhysicalPosition position_under_icon(const IconBounds& icon, trellis::PhysicalSize window) {
    double x = icon.x + icon.width * 0.5 - window.width * 0.5;
    if (!(x >= 0))  // NaN included
        x = 0;
    double y = icon.y + icon.height + GAP_TO_ICON;
    if (icon.monitor) {
        const double bottom = icon.monitor->y + icon.monitor->height;
        const bool icon_in_lower_half =
            icon.y + icon.height * 0.5 > icon.monitor->y + icon.monitor->height * 0.5;
        if (icon_in_lower_half && y + window.height > bottom)
            y = icon.y - GAP_TO_ICON - window.height;
    }
    return {to_pixel(x), to_pixel(y)};
}

}  // namespace kavrino
