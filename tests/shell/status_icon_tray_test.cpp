// The XEmbed tray icon in the real shell: how the GtkStatusIcon follows its image, title, tooltip and menu.
// The session has no StatusNotifierWatcher, so every tray icon becomes an XEmbed icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "status_icon_state.h"
#include "webview_harness.h"

namespace {

using trellis::gtk::StatusIconTray;

using tray_state::IconState;
using tray_state::menu_items;
using tray_state::state_of;
using tray_state::xembed_icon;

// A 2 x 2 image, one colour per pixel.
constexpr std::array<std::uint8_t, 16> kPixels = {255, 0, 0,   255, 0, 255, 0, 255,
                                                  0,   0, 255, 255, 0, 0,   0, 128};

// The suite starts one running application before its first test and every test reaches it through
// app(); that is why each test gives its tray a distinct id, since the application refuses an id
// already taken.
class StatusIcon : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        trellis::AppConfiguration config;
        config.identity = {"Tray test", "1.0.0", "org.example.trellis-tray-test"};
        app_ = new harness::RunningApp(std::move(config));
    }
    static harness::RunningApp& app() { return *app_; }

    static inline harness::RunningApp* app_ = nullptr;
};

TEST_F(StatusIcon, ShowsItsImageTooltipAndTitleAndNulloptRemovesThem) {
    trellis::TrayIconSettings settings;
    settings.id = "texts";
    settings.icon = trellis::Image{2, 2, kPixels};
    settings.tooltip = "Tip";
    const auto created = app().gtk().create_tray(std::move(settings));
    ASSERT_TRUE(created) << created.error().text;
    // xembed_icon pumps the event loop until the host-following tray has made its icon, and throws
    // if none appears in time.
    auto& icon = xembed_icon(*created);

    IconState state = state_of(icon);
    EXPECT_EQ(state.tooltip, "Tip");
    // No title was set, so state_of turns GTK's null title into the empty string.
    EXPECT_EQ(state.title, "");
    ASSERT_NE(state.pixbuf, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(state.pixbuf), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(state.pixbuf));
    const auto* pixels = gdk_pixbuf_read_pixels(state.pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(state.pixbuf);
    // The rows are compared one at a time: a pixbuf row can be padded past its 8 bytes of two
    // 4-byte pixels, so the second row starts at the rowstride rather than at byte 8.
    EXPECT_TRUE(std::equal(kPixels.begin(), kPixels.begin() + 8, pixels));
    EXPECT_TRUE(std::equal(kPixels.begin() + 8, kPixels.end(), pixels + stride));

    ASSERT_TRUE((*created)->set_title("1:05"));
    ASSERT_TRUE((*created)->set_tooltip("1:05"));
    EXPECT_EQ(state_of(icon).title, "1:05");
    EXPECT_EQ(state_of(icon).tooltip, "1:05");
    // Clearing reads back differently per field: a cleared title becomes "" through state_of,
    // while a cleared tooltip stays nullopt.
    ASSERT_TRUE((*created)->set_title(std::nullopt));
    ASSERT_TRUE((*created)->set_tooltip(std::nullopt));
    EXPECT_EQ(state_of(icon).title, "");
    EXPECT_EQ(state_of(icon).tooltip, std::nullopt);
}

// Ten bytes cannot fill 32 x 32 pixels; creating the tray still succeeds and the icon simply has
// no pixbuf.
TEST_F(StatusIcon, ImageWhosePixelsDoNotMatchItsSizeLeavesTheIconBlank) {
    static const std::uint8_t too_few[10] = {};
    trellis::TrayIconSettings settings;
    settings.id = "blank";
    settings.icon = trellis::Image{32, 32, too_few};
    const auto tray = app().gtk().create_tray(std::move(settings));
    ASSERT_TRUE(tray) << tray.error().text;
    EXPECT_EQ(state_of(xembed_icon(*tray)).pixbuf, nullptr);
}

TEST_F(StatusIcon, MenuShowsItsItemsInOrderAndReportsTheChosenId) {
    std::vector<std::string> chosen;
    trellis::TrayIconSettings settings;
    settings.id = "menu";
    // The middle item is made with false, which shows up below as an insensitive GTK menu item.
    settings.menu = *trellis::Menu::create({{"show", "Show"}, {"off", "Off", false}, {"quit", "Quit"}});
    settings.on_menu_event = [&](trellis::AppHandle&, const trellis::MenuEvent& event) {
        chosen.push_back(event.id);
    };
    const auto tray = app().gtk().create_tray(std::move(settings));
    ASSERT_TRUE(tray) << tray.error().text;
    const auto items = menu_items(xembed_icon(*tray));

    std::vector<std::string> labels;
    std::vector<bool> enabled;
    for (GtkWidget* item : items) {
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        enabled.push_back(gtk_widget_get_sensitive(item));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Show", "Off", "Quit"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    // Activating the GTK item directly runs on_menu_event as a click would; only the last item is
    // activated, so exactly one id, "quit", is recorded.
    gtk_menu_item_activate(GTK_MENU_ITEM(items.back()));
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

TEST_F(StatusIcon, TheApplicationRefusesEmptyAndTakenIds) {
    trellis::TrayIconSettings settings;
    settings.id = "taken";
    // "taken" stays held in the shared application; the same settings again and default settings
    // with an empty id are then both refused.
    ASSERT_TRUE(app().gtk().create_tray(settings));
    EXPECT_FALSE(app().gtk().create_tray(settings));
    EXPECT_FALSE(app().gtk().create_tray({}));
}

}  // namespace
