// The tray's handlers against a scripted window: which window operations a click or a menu choice makes,
// and where a hidden window reappears under the icon.
#include "tray_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "trellis/app.h"

namespace {

using trellis::LogicalPosition;
using trellis::LogicalSize;
using trellis::PhysicalPosition;
using trellis::PhysicalSize;
using trellis::TrayIconEvent;

// Answers the handlers' reads with scripted values and records every operation that changes the window.
class ScriptedWindow : public trellis::Window {
  public:
    // The reads are public fields, so each test scripts them directly; visible starts false, so a
    // plain click takes the show path.
    trellis::Result<bool> visible = false;
    trellis::Result<double> scale = 1.0;
    trellis::Result<PhysicalSize> size = PhysicalSize{340, 480};
    // When set, every operation is still appended to calls but returns an error.
    bool operations_fail = false;
    // Each changing operation is logged as text; a move carries its coordinates, for example "move
    // 1097,33".
    std::vector<std::string> calls;

    std::string_view label() const override { return "main"; }
    trellis::Result<bool> is_visible() const override { return visible; }
    trellis::Status show() override { return record("show"); }
    trellis::Status hide() override { return record("hide"); }
    trellis::Status set_focus() override { return record("focus"); }
    trellis::Result<double> scale_factor() const override { return scale; }
    trellis::Result<PhysicalSize> outer_size() const override { return size; }
    trellis::Status set_position(PhysicalPosition p) override {
        return record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    }

    // These operations are neither scripted nor logged; each one returns an error.
    trellis::Result<PhysicalSize> inner_size() const override { return unscripted(); }
    trellis::Result<PhysicalPosition> outer_position() const override { return unscripted(); }
    trellis::Status set_size(LogicalSize) override { return unscripted(); }
    trellis::Status set_theme(std::optional<trellis::Theme>) override { return unscripted(); }
    trellis::Status start_dragging() override { return unscripted(); }
    trellis::Status toggle_maximize() override { return unscripted(); }
    trellis::Status set_startup_id(std::string_view) override { return unscripted(); }

  private:
    // The call is logged before the outcome is chosen, so a failing operation still appears in
    // calls.
    trellis::Status record(std::string call) {
        calls.push_back(std::move(call));
        return operations_fail ? trellis::fail("window operation failed") : trellis::Status{};
    }
    static std::unexpected<trellis::Error> unscripted() { return trellis::fail("not used by the tray"); }
};

// Gives the handlers ScriptedWindow under the label "main" only, and records exit codes instead of
// exiting.
class ScriptedApp : public trellis::AppHandle {
  public:
    ScriptedWindow* window = nullptr;  // null: the application has no window "main"
    std::vector<int> exit_codes;

    const trellis::AppConfiguration& config() const override { return config_; }
    trellis::Window* get_window(std::string_view label) override {
        return label == "main" ? window : nullptr;
    }
    trellis::Result<trellis::TrayIcon*> create_tray(trellis::TrayIconSettings) override {
        return trellis::fail("not used by the tray's handlers");
    }
    trellis::TrayIcon* tray_by_id(std::string_view) override { return nullptr; }
    void set_activation_policy(trellis::ActivationPolicy) override {}
    void exit(int code) override { exit_codes.push_back(code); }
    trellis::Status restart() override { return trellis::fail("not used by the tray's handlers"); }

  private:
    // A default-constructed configuration, which config() returns.
    trellis::AppConfiguration config_;
};

// By default this is a left-button release with the icon at (1255,1), 24 by 26 physical pixels;
// these values produce the "move 1097,33" expected in several tests.
TrayIconEvent left_release(std::variant<PhysicalPosition, LogicalPosition> position = PhysicalPosition{1255,
                                                                                                       1},
                           std::variant<PhysicalSize, LogicalSize> size = PhysicalSize{24, 26}) {
    return {.kind = TrayIconEvent::Kind::Click,
            .id = "main",
            .button = trellis::MouseButton::Left,
            .button_state = trellis::MouseButtonState::Up,
            .position = position,
            .size = size};
}

// Each Fixture points its app at its own window; click and choose return the window's whole log so
// far, so a test sees every operation made by one handler call.
struct Fixture {
    ScriptedWindow window;
    ScriptedApp app;
    Fixture() { app.window = &window; }
    std::vector<std::string> click(const TrayIconEvent& event = left_release()) {
        kavrino::handle_tray_event(app, event);
        return window.calls;
    }
    std::vector<std::string> choose(std::string item) {
        kavrino::handle_menu_event(app, {std::move(item)});
        return window.calls;
    }
};

using Calls = std::vector<std::string>;
// Edge inputs for the placement cases, to check how non-finite and 32-bit-limit positions are
// rounded and limited.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t MAX_I32 = std::numeric_limits<std::int32_t>::max();

// Worked case: icon at (1255,1), 24 by 26, window 340 wide. The expected x is 1255+12-170 = 1097,
// the icon's centre minus half the window. The expected y is 1+26+6 = 33, below the icon with a 6
// pixel gap. Logical values are multiplied by the scale first. With no monitor, x is raised to 0:
// 159+10.5-170 = -0.5, which rounds to -1 and is raised to 0. y is not raised: 2*(-20.25)+6 =
// -34.5 gives -35.
struct PlacementCase {
    const char* name;
    std::variant<PhysicalPosition, LogicalPosition> icon_at;
    std::variant<PhysicalSize, LogicalSize> icon_size;
    trellis::Result<double> scale;
    std::string expected_move;
    std::optional<TrayIconEvent::Area> monitor = std::nullopt;  // in the unit of the icon's position
    // When present, its right edge is used instead of the monitor's. A 626 unit work area at scale
    // 2 is 1252 pixels wide, so x stops at 1252-340 = 912.
    std::optional<TrayIconEvent::Area> work_area = std::nullopt;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

// The window starts hidden, so each click must move it first and only then show and focus it; it
// never appears at its old place.
TEST_P(Placement, HiddenWindowIsMovedUnderTheIconThenShownAndFocused) {
    const auto& c = GetParam();
    Fixture f;
    f.window.scale = c.scale;
    auto event = left_release(c.icon_at, c.icon_size);
    event.monitor = c.monitor;
    event.work_area = c.work_area;
    EXPECT_EQ(f.click(event), (Calls{c.expected_move, "show", "focus"}));
}

// The window is 340 x 480 physical pixels throughout.
INSTANTIATE_TEST_SUITE_P(
    Tray, Placement,
    testing::Values(
        PlacementCase{"physical_icon", PhysicalPosition{1255, 1}, PhysicalSize{24, 26}, 1.0, "move 1097,33"},
        // At scale 2 the 6 pixel gap is 3 logical units below the icon.
        PlacementCase{"logical_icon_at_scale_2", LogicalPosition{627.5, 0.5}, LogicalSize{12, 13}, 2.0,
                      "move 1097,33"},
        PlacementCase{"unreadable_scale_counts_as_1", LogicalPosition{1255, 1}, LogicalSize{24, 26},
                      trellis::fail("no scale"), "move 1097,33"},
        PlacementCase{"half_rounds_up", PhysicalPosition{170, 0}, PhysicalSize{21, 20}, 1.0, "move 11,26"},
        PlacementCase{"minus_half_is_raised_to_0", PhysicalPosition{159, 0}, PhysicalSize{21, 20}, 1.0,
                      "move 0,26"},
        PlacementCase{"icon_near_the_left_edge", PhysicalPosition{10, 0}, PhysicalSize{24, 26}, 1.0,
                      "move 0,32"},
        PlacementCase{"negative_half_rounds_away_from_zero", LogicalPosition{1000, -20.25}, LogicalSize{0, 0},
                      2.0, "move 1830,-35"},
        PlacementCase{"y_beyond_32_bits_is_limited", PhysicalPosition{1000, MAX_I32}, PhysicalSize{24, 26},
                      1.0, "move 842,2147483647"},
        PlacementCase{"infinities_are_limited", LogicalPosition{INF, -INF}, LogicalSize{0, 0}, 1.0,
                      "move 2147483647,-2147483648"},
        PlacementCase{"not_a_number_gives_0", LogicalPosition{NaN, NaN}, LogicalSize{24, 26}, 1.0,
                      "move 0,0"},
        // A panel at the bottom of the screen: below the icon there is no room, so the window opens above it.
        // With its monitor known, the window also stops at the monitor's right edge.
        PlacementCase{"bottom_panel", PhysicalPosition{1250, 772}, PhysicalSize{24, 26}, 1.0, "move 940,286",
                      TrayIconEvent::Area{0, 0, 1280, 800}},
        PlacementCase{"bottom_panel_logical_at_scale_2", LogicalPosition{625, 386}, LogicalSize{12, 13}, 2.0,
                      "move 940,286", TrayIconEvent::Area{0, 0, 640, 400}},
        PlacementCase{"top_panel_with_its_monitor", PhysicalPosition{1255, 1}, PhysicalSize{24, 26}, 1.0,
                      "move 940,33", TrayIconEvent::Area{0, 0, 1280, 800}},
        PlacementCase{"lower_half_with_room_below", PhysicalPosition{1250, 1100}, PhysicalSize{24, 26}, 1.0,
                      "move 940,1132", TrayIconEvent::Area{0, 0, 1280, 2000}},
        PlacementCase{"bottom_of_a_second_monitor", PhysicalPosition{1250, 1572}, PhysicalSize{24, 26}, 1.0,
                      "move 940,1086", TrayIconEvent::Area{0, 800, 1280, 800}},
        // A panel on the right that the window manager keeps free: 14 logical units wide at scale 2.
        PlacementCase{"work_area_logical_at_scale_2", LogicalPosition{627.5, 0.5}, LogicalSize{12, 13}, 2.0,
                      "move 912,33", TrayIconEvent::Area{0, 0, 640, 400},
                      TrayIconEvent::Area{0, 0, 626, 400}},
        PlacementCase{"work_area_physical", PhysicalPosition{1255, 1}, PhysicalSize{24, 26}, 1.0,
                      "move 912,33", TrayIconEvent::Area{0, 0, 1280, 800},
                      TrayIconEvent::Area{0, 0, 1252, 800}}),
    [](const auto& info) { return std::string(info.param.name); });

// A click on a shown window hides it, with no move and no focus.
TEST(TrayClick, VisibleWindowIsOnlyHidden) {
    Fixture f;
    f.window.visible = true;
    EXPECT_EQ(f.click(), Calls{"hide"});
}

// A failed visibility read takes the same path as a hidden window.
TEST(TrayClick, UnreadableVisibilityCountsAsHidden) {
    Fixture f;
    f.window.visible = trellis::fail("no visibility");
    EXPECT_EQ(f.click(), (Calls{"move 1097,33", "show", "focus"}));
}

// Without the window's size no position can be computed, so the move is skipped but the window is
// still shown and focused.
TEST(TrayClick, UnreadableSizeShowsTheWindowWhereItIs) {
    Fixture f;
    f.window.size = trellis::fail("no size");
    EXPECT_EQ(f.click(), (Calls{"show", "focus"}));
}

// Errors from move and show do not end the sequence; every step is still attempted.
TEST(TrayClick, FailingOperationsDoNotStopTheOnesAfterThem) {
    Fixture f;
    f.window.operations_fail = true;
    EXPECT_EQ(f.click(), (Calls{"move 1097,33", "show", "focus"}));
}

// Each event is the default left release with one field changed, so any logged call would show
// that this field was not checked.
TEST(TrayClick, OnlyTheReleaseOfTheLeftButtonActs) {
    auto with = [](auto change) {
        TrayIconEvent e = left_release();
        change(e);
        return e;
    };
    using enum TrayIconEvent::Kind;
    const std::vector<TrayIconEvent> ignored = {
        with([](auto& e) { e.button_state = trellis::MouseButtonState::Down; }),
        with([](auto& e) { e.button = trellis::MouseButton::Right; }),
        with([](auto& e) { e.button = trellis::MouseButton::Middle; }),
        with([](auto& e) { e.kind = Enter; }),
        with([](auto& e) { e.kind = Move; }),
        with([](auto& e) { e.kind = Leave; }),
    };
    // A fresh Fixture per event keeps one event's calls out of the next event's log.
    for (const auto& event : ignored) {
        Fixture f;
        EXPECT_EQ(f.click(event), Calls{});
    }
}

// A menu event carries no icon position, so the window is shown where it is.
TEST(TrayMenu, ShowShowsAndFocusesTheWindowWithoutMovingIt) {
    Fixture f;
    EXPECT_EQ(f.choose("show"), (Calls{"show", "focus"}));
    EXPECT_EQ(f.app.exit_codes, std::vector<int>{});
}

// Quit makes no window calls and asks the app to exit exactly once, with code 0.
TEST(TrayMenu, QuitExitsWithStatus0) {
    Fixture f;
    EXPECT_EQ(f.choose("quit"), Calls{});
    EXPECT_EQ(f.app.exit_codes, std::vector<int>{0});
}

// Ids are compared exactly: a different case, a trailing space, a translated label or an empty id
// all do nothing.
TEST(TrayMenu, OtherIdsDoNothing) {
    for (const char* id : {"", "Show", "quit ", "Zobrazit"}) {
        Fixture f;
        EXPECT_EQ(f.choose(id), Calls{}) << id;
        EXPECT_EQ(f.app.exit_codes, std::vector<int>{}) << id;
    }
}

// When get_window returns null, neither handler exits the app or touches any window.
TEST(TrayHandlers, WithoutTheWindowNothingHappens) {
    ScriptedApp app;
    kavrino::handle_tray_event(app, left_release());
    kavrino::handle_menu_event(app, {"show"});
    EXPECT_EQ(app.exit_codes, std::vector<int>{});
}

}  // namespace
