// How a window's page reaches the screen: the choice from the window's setting, the screen and WebKitGTK,
// and a transparent window on a screen without a compositing manager, which shows the page's own colour.
#include "window_rendering.h"

#include <gtest/gtest.h>

#include "webview_harness.h"

namespace trellis {
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "rgb(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}
namespace gtk {
void PrintTo(const WindowRendering& r, std::ostream* os) {
    const char* names[] = {"see-through", "page colour", "webview"};
    *os << names[static_cast<int>(r.background)] << (r.gl_compositing ? ", GL compositing" : ", no GL");
}
}  // namespace gtk
}  // namespace trellis

namespace {

using trellis::gtk::choose_window_rendering;
using trellis::gtk::WebKitVersion;
using trellis::gtk::WindowBackground;
using trellis::gtk::WindowRendering;

TEST(WindowRendering, FollowsTheSettingTheScreenAndTheRunningWebKit) {
    constexpr WindowRendering see_through_gl{WindowBackground::SeeThrough, true};
    constexpr WindowRendering see_through{WindowBackground::SeeThrough, false};
    constexpr WindowRendering page_color{WindowBackground::PageColor, false};
    constexpr WindowRendering webview{WindowBackground::Webview, false};
    struct Case {
        bool transparent;
        bool composited;
        WebKitVersion webkit;
        WindowRendering expected;
    };
    const Case cases[] = {
        // Transparent on a composited screen: GL compositing until WebKitGTK repaints transparent pages
        // right.
        {true, true, {2, 50, 6}, see_through_gl},
        {true, true, {2, 52, 5}, see_through_gl},
        {true, true, {2, 52, 6}, see_through},
        {true, true, {2, 53, 4}, see_through_gl},  // a development snapshot from before the fix
        {true, true, {2, 54, 0}, see_through},
        {true, true, {2, 55, 1}, see_through},
        {true, true, {3, 0, 0}, see_through},
        // Without a compositing manager nothing shows through: opaque, in the page's colour.
        {true, false, {2, 50, 6}, page_color},
        {true, false, {2, 54, 0}, page_color},
        // An opaque window never needs GL compositing.
        {false, true, {2, 50, 6}, webview},
        {false, false, {2, 50, 6}, webview},
        {false, true, {2, 54, 0}, webview},
    };
    for (const auto& c : cases) {
        const auto chosen = choose_window_rendering(c.transparent, c.composited, c.webkit);
        EXPECT_EQ(chosen, c.expected)
            << "transparent " << c.transparent << ", composited " << c.composited << ", WebKitGTK "
            << c.webkit.major << "." << c.webkit.minor << "." << c.webkit.micro;
    }
}

constexpr trellis::Rgb kLight{250, 240, 230};
constexpr trellis::Rgb kDark{10, 20, 30};

trellis::AppConfiguration transparent_window_config(const harness::TestAssets& assets) {
    trellis::AppConfiguration config;
    config.identity = {"Test app", "1.0.0", "org.example.trellis-rendering"};
    trellis::WindowSettings main;
    main.width = 200;
    main.height = 100;
    main.transparent = true;
    main.page_background = trellis::ThemeColors{kLight, kDark};
    config.windows = {main};
    config.security.content_security_policy = "default-src 'self'";
    config.asset_source = assets.table();
    return config;
}

// The pixel at the window's top left corner, where the test page has no content, as the window draws it:
// drawn into an image of its own, so that the windows of tests running beside this one cannot hide it.
trellis::Rgb corner_of(GtkWidget* window) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    cairo_surface_destroy(image);
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
}

// The test session's display has no compositing manager, like a desktop without one.
TEST(PageColorWindow, IsOpaqueAndShowsThePageColourOfTheThemeChosenOrElseOfTheThemeThePageSees) {
    const harness::TestAssets assets(
        std::map<std::string, std::string>{{"/index.html", "<!DOCTYPE html><title>t</title><p>page</p>"}});
    harness::RunningApp app(transparent_window_config(assets));
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "the session runs a compositor";
    app.wait_loaded();
    auto& window = app.window();
    GtkWidget* widget = GTK_WIDGET(window.gtk_window());
    EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(widget)), 24) << "an opaque window";
    EXPECT_EQ(
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(window.webview())),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkSettings* settings = gtk_widget_get_settings(widget);
    // Once the page sees the theme, two of its frames later its window shows it.
    const auto page_settled_in = [&](bool dark) {
        return app
            .eval(std::string("if (matchMedia('(prefers-color-scheme: dark)').matches !== ") +
                  (dark ? "true" : "false") +
                  ") return false;"
                  "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                  "return true;")
            .value("value", false);
    };
    const auto set_theme = [&](std::optional<trellis::Theme> theme) {
        return [&window, theme] { ASSERT_TRUE(window.set_theme(theme)); };
    };
    const auto set_gtk_theme = [settings](const char* name) {
        return [settings, name] { g_object_set(settings, "gtk-theme-name", name, nullptr); };
    };
    using trellis::Theme;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool page_sees_dark;
        trellis::Rgb fill;
    };
    const Case cases[] = {
        {"the default theme", [] {}, false, kLight},
        {"the window's theme set dark", set_theme(Theme::Dark), true, kDark},
        {"the window's theme set light", set_theme(Theme::Light), false, kLight},
        {"the window's theme following the system", set_theme(std::nullopt), false, kLight},
        {"a dark variant of the GTK theme", set_gtk_theme("Adwaita-dark"), true, kDark},
        // A dark GTK theme keeps the page's prefers-color-scheme dark whatever the application prefers.
        {"a dark GTK theme, the window's theme set light", set_theme(Theme::Light), true, kLight},
        {"a dark GTK theme, the window's theme set dark", set_theme(Theme::Dark), true, kDark},
        {"a dark GTK theme, the window's theme set light again", set_theme(Theme::Light), true, kLight},
        {"a dark GTK theme, the window's theme following the system", set_theme(std::nullopt), true, kDark},
        {"another GTK theme", set_gtk_theme("HighContrast"), false, kLight},
    };
    for (const auto& c : cases) {
        c.change();
        harness::pump_until([&] { return page_settled_in(c.page_sees_dark); });
        ASSERT_TRUE(page_settled_in(c.page_sees_dark)) << c.what << ": the page does not see the theme";
        harness::pump_until([&] { return corner_of(widget) == c.fill; });
        EXPECT_EQ(corner_of(widget), c.fill) << c.what;
    }
}

}  // namespace
