// Where the window opens at the icon, for layouts that one Xvfb screen cannot show: several monitors, work
// areas that panels leave, a click point instead of an icon.
#include "window_placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using kavrino::Anchor;
using kavrino::PixelRect;
using trellis::PhysicalPosition;

// The window is 340 x 480 pixels throughout.
constexpr trellis::PhysicalSize WINDOW{340, 480};

const PixelRect LAPTOP{0, 0, 1280, 800};
// A larger monitor to the right of the laptop.
const PixelRect RIGHT_MONITOR{1280, 0, 1920, 1080};
// A monitor to the left of the primary one has negative positions.
const PixelRect LEFT_MONITOR{-1920, 0, 1920, 1080};

struct PlacementCase {
    const char* name;
    Anchor anchor;
    PhysicalPosition expected;
};

class PositionAtAnchor : public testing::TestWithParam<PlacementCase> {};

TEST_P(PositionAtAnchor, KeepsTheWindowOnScreenNearTheIcon) {
    EXPECT_EQ(kavrino::position_at_anchor(GetParam().anchor, WINDOW), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    OneMonitor, PositionAtAnchor,
    testing::Values(
        PlacementCase{"centred_under_the_icon_where_it_fits", {{600, 1, 24, 26}, LAPTOP, {}}, {442, 33}},
        PlacementCase{"top_right_stops_at_the_right_edge", {{1255, 1, 24, 26}, LAPTOP, {}}, {940, 33}},
        PlacementCase{"top_left_stops_at_the_left_edge", {{2, 1, 24, 26}, LAPTOP, {}}, {0, 33}},
        PlacementCase{"bottom_right_opens_above_the_icon", {{1255, 773, 24, 26}, LAPTOP, {}}, {940, 287}},
        PlacementCase{"bottom_of_a_left_panel", {{1, 783, 26, 16}, LAPTOP, {}}, {0, 297}},
        PlacementCase{"top_of_a_right_panel", {{1253, 30, 26, 16}, LAPTOP, {}}, {940, 52}},
        PlacementCase{
            "lower_half_with_room_below", {{600, 300, 24, 26}, PixelRect{0, 0, 1280, 2000}, {}}, {442, 332}},
        // Neither side has room: the side with more (below, on a tie), then moved into the monitor.
        PlacementCase{
            "click_in_the_middle_moves_up_into_the_monitor", {{640, 400, 0, 0}, LAPTOP, {}}, {470, 320}},
        PlacementCase{"taller_than_the_monitor_keeps_its_top_inside",
                      {{600, 1, 24, 26}, PixelRect{0, 0, 1280, 400}, {}},
                      {442, 0}},
        PlacementCase{"click_point_without_size", {{700, 790, 0, 0}, LAPTOP, {}}, {530, 304}},
        PlacementCase{"not_a_number_takes_the_monitor_corner",
                      {{std::numeric_limits<double>::quiet_NaN(), 1, 24, 26}, LAPTOP, {}},
                      {0, 33}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    WorkArea, PositionAtAnchor,
    testing::Values(PlacementCase{"stays_off_a_right_panel",
                                  {{1253, 783, 26, 16}, LAPTOP, PixelRect{0, 0, 1252, 800}},
                                  {912, 297}},
                    PlacementCase{"stays_off_a_left_panel",
                                  {{1, 783, 26, 16}, LAPTOP, PixelRect{28, 0, 1252, 800}},
                                  {28, 297}},
                    PlacementCase{"moves_below_a_tall_top_panel",
                                  {{1255, 1, 24, 26}, LAPTOP, PixelRect{0, 40, 1280, 760}},
                                  {940, 40}},
                    PlacementCase{"one_that_misses_the_monitor_is_ignored",
                                  {{1255, 1, 24, 26}, LAPTOP, PixelRect{2000, 0, 100, 100}},
                                  {940, 33}},
                    PlacementCase{"without_a_monitor_it_bounds_alone",
                                  {{1255, 1, 24, 26}, std::nullopt, PixelRect{0, 0, 1252, 800}},
                                  {912, 33}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    TwoMonitors, PositionAtAnchor,
    testing::Values(
        PlacementCase{
            "left_end_of_the_right_monitor_stays_on_it", {{1282, 1, 24, 26}, RIGHT_MONITOR, {}}, {1280, 33}},
        PlacementCase{"right_end_of_the_right_monitor", {{3175, 1, 24, 26}, RIGHT_MONITOR, {}}, {2860, 33}},
        PlacementCase{
            "bottom_of_the_taller_right_monitor", {{3175, 1053, 24, 26}, RIGHT_MONITOR, {}}, {2860, 567}},
        // One work area for the whole screen (a bottom panel on the right monitor) is cut to the icon's
        // monitor.
        PlacementCase{"shared_work_area_is_cut_to_the_icons_monitor",
                      {{1270, 790, 10, 10}, LAPTOP, PixelRect{0, 0, 3200, 1052}},
                      {940, 304}},
        PlacementCase{"shared_work_area_keeps_the_bottom_panel_free",
                      {{2000, 560, 24, 26}, RIGHT_MONITOR, PixelRect{0, 0, 3200, 1052}},
                      {1842, 74}},
        PlacementCase{"monitor_left_of_the_primary", {{-30, 1, 24, 26}, LEFT_MONITOR, {}}, {-340, 33}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
