// The widget's tray icon in the real shell: what the setup hook creates, what a menu choice does, and what
// the page's title command shows. No notification area runs here; the e2e test has one.
#include "menu_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command_dispatch.h"
#include "configuration.h"
#include "status_icon_state.h"
#include "webview_harness.h"

namespace {

using trellis::gtk::StatusIconTray;

using tray_state::IconState;
using tray_state::menu_items;
using tray_state::state_of;
using tray_state::xembed_icon;

// Every test starts from this configuration. The TraySetup test changes its own copy of it.
trellis::AppConfiguration widget_configuration() {
    return kavrino::build_configuration(kavrino::embedded_assets());
}

// One running app is shared by the whole suite, so a test sees the window and tray state the
// earlier tests left. This is why the title test ends by setting an empty title again.
class WidgetTray : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Starts the app with the widget's command dispatcher and kavrino::setup_menu_bar as its
        // setup hook.
        app_ = new harness::RunningApp(widget_configuration(), kavrino::dispatch_command, {},
                                       kavrino::setup_menu_bar);
        // Waiting until the app has loaded means the setup hook has run before any test reads the
        // tray.
        app_->wait_loaded();
    }
    static harness::RunningApp& app() { return *app_; }
    static StatusIconTray& tray() { return xembed_icon(app().gtk().tray_by_id("main")); }

    static inline harness::RunningApp* app_ = nullptr;
};

TEST_F(WidgetTray, SetupCreatesTheIconMainWithTheDefaultIconTooltipAndNoTitle) {
    ASSERT_FALSE(app().gtk().fatal_error()) << *app().gtk().fatal_error();
    const IconState icon = state_of(tray());
    EXPECT_EQ(icon.tooltip, "Kavrino");
    EXPECT_EQ(icon.title, "");

    const trellis::Image expected = *app().gtk().config().default_window_icon;
    ASSERT_NE(icon.pixbuf, nullptr);
    // The row comparison below assumes a 32 by 32 image with an alpha channel, so these checks
    // come first.
    ASSERT_EQ(gdk_pixbuf_get_width(icon.pixbuf), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(icon.pixbuf), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon.pixbuf));
    const auto* pixels = gdk_pixbuf_read_pixels(icon.pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(icon.pixbuf);
    // Each row of the expected image is 32 pixels of 4 RGBA bytes, which makes 128 bytes. The
    // pixbuf's rows are rowstride apart, and that can be more than 128 bytes, so each row is
    // compared on its own.
    for (int row = 0; row < 32; ++row)
        ASSERT_TRUE(std::equal(expected.rgba.begin() + row * 128, expected.rgba.begin() + (row + 1) * 128,
                               pixels + row * stride))
            << "row " << row;
}

TEST_F(WidgetTray, MenuHoldsZobrazitAboveUkoncitBothEnabled) {
    const auto items = menu_items(tray());
    std::vector<std::string> labels;
    for (GtkWidget* item : items) {
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        EXPECT_TRUE(gtk_widget_get_sensitive(item));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Zobrazit", "Ukoncit"}));
}

TEST_F(WidgetTray, ChoosingZobrazitShowsTheHiddenWindow) {
    auto& window = app().window();
    ASSERT_TRUE(window.hide());
    // front() is Zobrazit, in the order that the menu test checks.
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_items(tray()).front()));
    EXPECT_EQ(window.is_visible(), true);
}

// Uses its own app instead of the shared one because it removes the default icon. Setup should
// stop with "ikona" after the window exists, and no tray "main" should be created.
TEST(TraySetup, MissingDefaultIconStopsWithIkonaAfterTheWindowExists) {
    auto config = widget_configuration();
    config.default_window_icon.reset();
    harness::RunningApp app(std::move(config), {}, {}, kavrino::setup_menu_bar);
    EXPECT_EQ(app.gtk().fatal_error(), "ikona");
    EXPECT_NE(app.gtk().get_window("main"), nullptr);
    EXPECT_EQ(app.gtk().tray_by_id("main"), nullptr);
}

TEST_F(WidgetTray, ThePageSetsTheTitleAndTooltipThroughItsCommand) {
    const auto send = [](const char* title) {
        return app().eval(std::string("return await __TRELLIS__.core.invoke('set_tray_title', {title: '") +
                          title + "'});");
    };
    // The command answers with a null value, and the title also becomes the tooltip.
    EXPECT_EQ(send("1:05"), (trellis::Json{{"value", nullptr}}));
    IconState icon = state_of(tray());
    EXPECT_EQ(icon.title, "1:05");
    EXPECT_EQ(icon.tooltip, "1:05");

    // An empty title clears the title and sets the tooltip back to "Kavrino".
    EXPECT_EQ(send(""), (trellis::Json{{"value", nullptr}}));
    icon = state_of(tray());
    EXPECT_EQ(icon.title, "");
    EXPECT_EQ(icon.tooltip, "Kavrino");
}

}  // namespace
