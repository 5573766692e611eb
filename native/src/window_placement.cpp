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

std::optional<PixelRect> scaled(std::optional<PixelRect> area, double scale) {
    if (area)
        *area = {area->x * scale, area->y * scale, area->width * scale, area->height * scale};
    return area;
}

// The work area within the monitor: a work area published for the whole screen spans every monitor. Either
// alone when the other is unknown or they do not meet.
std::optional<PixelRect> usable_area(const Anchor& anchor) {
    if (!anchor.monitor || !anchor.work_area)
        return anchor.monitor ? anchor.monitor : anchor.work_area;
    const PixelRect& m = *anchor.monitor;
    const PixelRect& w = *anchor.work_area;
    const double left = std::max(m.x, w.x);
    const double top = std::max(m.y, w.y);
    const double right = std::min(m.x + m.width, w.x + w.width);
    const double bottom = std::min(m.y + m.height, w.y + w.height);
    if (right <= left || bottom <= top)
        return m;
    return PixelRect{left, top, right - left, bottom - top};
}

// Moves a span of `length` starting at `start` as little as needed to lie within [low, high]; one longer than
// that starts at `low`. Not a number becomes `low`.
double fit_between(double start, double length, double low, double high) {
    return std::max(low, std::min(start, high - length));
}

// Below the icon when the window fits there or has no more room above; otherwise above it.
double preferred_y(const PixelRect& icon, double height, const std::optional<PixelRect>& area) {
    const double below = icon.y + icon.height + GAP_TO_ICON;
    if (!area)
        return below;
    const double room_below = area->y + area->height - below;
    const double room_above = icon.y - GAP_TO_ICON - area->y;
    if (height <= room_below || room_above <= room_below)
        return below;
    return icon.y - GAP_TO_ICON - height;
}

std::int32_t to_pixel(double value) {
    if (std::isnan(value))
        return 0;
    using limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(
        std::clamp(std::round(value), double{limits::min()}, double{limits::max()}));
}

}  // namespace

Anchor anchor_in_pixels(const trellis::TrayIconEvent& event, double scale) {
    const auto [x, y] = in_pixels(event.position, scale);
    const auto [width, height] = in_pixels(event.size, scale);
    // The monitor's areas come in the unit of the icon's position.
    const double area_scale = std::holds_alternative<trellis::LogicalPosition>(event.position) ? scale : 1.0;
    return {{x, y, width, height}, scaled(event.monitor, area_scale), scaled(event.work_area, area_scale)};
}

trellis::PhysicalPosition position_at_anchor(const Anchor& anchor, trellis::PhysicalSize window) {
    const PixelRect& icon = anchor.icon;
    const double width = window.width;
    const double height = window.height;
    const std::optional<PixelRect> area = usable_area(anchor);
    double x = icon.x + icon.width * 0.5 - width * 0.5;
    double y = preferred_y(icon, height, area);
    if (area) {
        x = fit_between(x, width, area->x, area->x + area->width);
        y = fit_between(y, height, area->y, area->y + area->height);
    } else if (!(x >= 0)) {  // NaN included
        x = 0;
    }
    return {to_pixel(x), to_pixel(y)};
}

}  // namespace kavrino
