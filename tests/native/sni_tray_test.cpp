// The tray on StatusNotifierItem hosts: the real shell and widget against a watcher and host of the test's
// own on a private session bus (every case in a bus of its own, so no other test sees the watcher).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_dispatch.h"
#include "configuration.h"
#include "host_following_tray.h"
#include "menu_bar.h"
#include "private_session.h"
#include "status_icon_tray.h"
#include "status_notifier_host.h"
#include "webview_harness.h"

namespace {

using Backend = trellis::gtk::HostFollowingTray::Backend;
using sni_test::ItemSignal;
using sni_test::StatusNotifierHost;
using sni_test::wait_until;

// Builds the real widget with its configuration, command dispatcher and menu bar, and no plugins,
// then waits until its page has loaded.
std::unique_ptr<harness::RunningApp> start_widget() {
    auto app = std::make_unique<harness::RunningApp>(
        kavrino::build_configuration(kavrino::embedded_assets()), kavrino::dispatch_command,
        std::vector<std::unique_ptr<trellis::Plugin>>{}, kavrino::setup_menu_bar);
    app->wait_loaded();
    return app;
}

// The dynamic_cast on a reference throws std::bad_cast when the tray is not a HostFollowingTray.
trellis::gtk::HostFollowingTray& tray_of(harness::RunningApp& app, std::string_view id = "main") {
    return dynamic_cast<trellis::gtk::HostFollowingTray&>(*app.gtk().tray_by_id(id));
}

// When the host never appears on the bus, the failure is recorded but the host is still returned.
std::unique_ptr<StatusNotifierHost> start_host(StatusNotifierHost::Options options = {}) {
    auto host = std::make_unique<StatusNotifierHost>(options);
    EXPECT_TRUE(wait_until([&] { return host->on_bus(); }));
    return host;
}

// Copies the string out before the unref; a failed read becomes "error: " plus its text, so a
// comparison shows why.
std::string text(StatusNotifierHost& host, const char* property) {
    auto value = host.property(property);
    if (!value)
        return "error: " + value.error().text;
    std::string out = g_variant_get_string(*value, nullptr);
    g_variant_unref(*value);
    return out;
}

// ToolTip is (icon name, pixmaps, title, description); "&s" borrows from the variant, so the title
// is copied before the unref.
std::string tooltip_title(StatusNotifierHost& host) {
    auto value = host.property("ToolTip");
    if (!value)
        return "error: " + value.error().text;
    const char* title = nullptr;
    g_variant_get(*value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    std::string out = title;
    g_variant_unref(*value);
    return out;
}

// A visibility that cannot be read counts as hidden.
bool shows(harness::RunningApp& app) {
    return app.window().is_visible().value_or(false);
}

// With no watcher on the bus, the tray settles on XEmbed once it has chosen a backend, and its
// current tray is a StatusIconTray.
TEST(SniTray, WithoutAWatcherTheIconIsAnXEmbedIcon) {
    auto app = start_widget();
    auto& tray = tray_of(*app);
    ASSERT_TRUE(wait_until([&] { return tray.backend() != Backend::None; }));
    EXPECT_EQ(tray.backend(), Backend::XEmbed);
    EXPECT_NE(dynamic_cast<trellis::gtk::StatusIconTray*>(tray.current()), nullptr);
}

// Checks the item's texts, its single icon pixmap and its two-entry menu as the host reads them.
TEST(SniTray, AHostedWatcherGetsAnItemWithTheIconTooltipAndMenu) {
    auto host = start_host();
    auto app = start_widget();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    EXPECT_EQ(tray_of(*app).backend(), Backend::StatusNotifierItem);

    EXPECT_EQ(text(*host, "Status"), "Active");
    EXPECT_EQ(text(*host, "Title"), "");
    EXPECT_EQ(text(*host, "XAyatanaLabel"), "");
    EXPECT_EQ(text(*host, "XAyatanaLabelGuide"), "0:00");
    EXPECT_EQ(tooltip_title(*host), "Kavrino");

    // One 32 x 32 pixmap: the default icon's RGBA pixels as ARGB, in network byte order.
    auto pixmaps = host->property("IconPixmap");
    ASSERT_TRUE(pixmaps) << pixmaps.error().text;
    ASSERT_EQ(g_variant_n_children(*pixmaps), 1u);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    // Takes width, height and a new reference to the byte array, released below.
    g_variant_get_child(*pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    gsize size = 0;
    // Element size 1, so size counts bytes, four per pixel.
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    const trellis::Image icon = *app->gtk().config().default_window_icon;
    ASSERT_EQ(size, icon.rgba.size());
    // Each RGBA quadruple r, g, b, a must arrive reordered as a, r, g, b.
    for (std::size_t i = 0; i < size; i += 4) {
        const std::vector<std::uint8_t> expected{icon.rgba[i + 3], icon.rgba[i], icon.rgba[i + 1],
                                                 icon.rgba[i + 2]};
        ASSERT_EQ(std::vector<std::uint8_t>(argb + i, argb + i + 4), expected) << "pixel " << i / 4;
    }
    g_variant_unref(bytes);
    g_variant_unref(*pixmaps);

    // The menu has exactly two entries, both enabled.
    const auto menu = host->menu();
    ASSERT_TRUE(menu) << menu.error().text;
    ASSERT_EQ(menu->size(), 2u);
    EXPECT_EQ((*menu)[0].label, "Zobrazit");
    EXPECT_EQ((*menu)[1].label, "Ukoncit");
    EXPECT_TRUE((*menu)[0].enabled && (*menu)[1].enabled);
}

// Sends titles through the page's command bridge; the label, Title and tooltip title follow a
// non-empty title, and an empty one brings the tooltip back to the default title.
TEST(SniTray, ThePagesTitleBecomesTheLabelTitleAndTooltip) {
    auto host = start_host();
    auto app = start_widget();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    // Splices the title into a single-quoted script literal and returns what the page's invoke
    // resolved with.
    const auto send = [&](const char* title) {
        return app->eval(std::string("return await __TRELLIS__.core.invoke('set_tray_title', {title: '") +
                         title + "'});");
    };
    // Waits until the given signal with these arguments is among those the host saw.
    const auto signalled = [&](const ItemSignal& wanted) {
        return wait_until([&] {
            const auto& seen = host->item_signals();
            return std::find(seen.begin(), seen.end(), wanted) != seen.end();
        });
    };

    // The command resolves with a null value.
    ASSERT_EQ(send("1:05"), (trellis::Json{{"value", nullptr}}));
    // Hosts read the properties again only when the item says they changed.
    EXPECT_TRUE(signalled({"XAyatanaNewLabel", {"1:05", "0:00"}}));
    // The new title and tooltip are signalled too, not just the label.
    EXPECT_TRUE(signalled({"NewTitle", {}}));
    EXPECT_TRUE(signalled({"NewToolTip", {}}));
    EXPECT_EQ(text(*host, "XAyatanaLabel"), "1:05");
    EXPECT_EQ(text(*host, "Title"), "1:05");
    EXPECT_EQ(tooltip_title(*host), "1:05");

    // Clearing sends an empty label with the same "0:00" guide.
    ASSERT_EQ(send(""), (trellis::Json{{"value", nullptr}}));
    EXPECT_TRUE(signalled({"XAyatanaNewLabel", {"", "0:00"}}));
    EXPECT_EQ(text(*host, "XAyatanaLabel"), "");
    EXPECT_EQ(text(*host, "Title"), "");
    EXPECT_EQ(tooltip_title(*host), "Kavrino");
}

// Activate hides a shown window, shows a hidden one centred under the click and below it, and the
// first menu entry shows a hidden window.
TEST(SniTray, ActivateTogglesTheWindowUnderTheClickAndZobrazitShowsIt) {
    auto host = start_host();
    auto app = start_widget();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    ASSERT_TRUE(shows(*app));

    // The window was shown at start, so this click hides it.
    ASSERT_TRUE(host->call("Activate", 640, 14));
    ASSERT_TRUE(wait_until([&] { return !shows(*app); }));

    ASSERT_TRUE(host->call("Activate", 700, 14));
    ASSERT_TRUE(wait_until([&] { return shows(*app); }));
    // Centred under the click and below it, whole on the 1280 x 800 screen.
    const auto size = app->window().outer_size();
    ASSERT_TRUE(size);
    ASSERT_TRUE(wait_until([&] {
        const auto at = app->window().outer_position();
        // The window's centre, x plus half its width, must be within 1 px of the click's x of 700;
        // the 1 px absorbs integer halving of an odd width.
        return at && std::abs(at->x + static_cast<int>(size->width) / 2 - 700) <= 1;
    }));
    const auto at = *app->window().outer_position();
    EXPECT_GT(at.y, 14);
    EXPECT_LE(at.y + static_cast<int>(size->height), 800);

    // Hidden again, so only the menu entry can be what shows it.
    ASSERT_TRUE(app->window().hide());
    const auto menu = host->menu();
    ASSERT_TRUE(menu) << menu.error().text;
    ASSERT_TRUE(host->click(menu->front().id));
    EXPECT_TRUE(wait_until([&] { return shows(*app); }));
}

// A tray of the shell's own, whose handlers only record what reaches them.
struct RecordingTray {
    // Menu entry ids, in the order they arrived.
    std::vector<std::string> menu_events;
    std::vector<trellis::TrayIconEvent> tray_events;
    // An app built from the configuration alone, with no dispatcher or menu bar of the widget's.
    harness::RunningApp app{kavrino::build_configuration(kavrino::embedded_assets())};

    // Creates a tray with id "recording" and two entries, whose handlers only append what reaches
    // them.
    void create() {
        trellis::TrayIconSettings settings;
        settings.id = "recording";
        settings.menu = trellis::Menu::create({{"show", "Zobrazit"}, {"quit", "Ukoncit"}}).value();
        settings.on_menu_event = [this](trellis::AppHandle&, const trellis::MenuEvent& e) {
            menu_events.push_back(e.id);
        };
        settings.on_tray_event = [this](trellis::AppHandle&, const trellis::TrayIconEvent& e) {
            tray_events.push_back(e);
        };
        EXPECT_TRUE(app.gtk().create_tray(std::move(settings)));
    }
};

// Clicks in the order "quit", then "show" are recorded in that same order; Activate gives exactly
// one event.
TEST(SniTray, MenuEventsAndClicksReachTheHandlers) {
    auto host = start_host();
    RecordingTray recording;
    recording.create();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));

    const auto menu = host->menu();
    ASSERT_TRUE(menu) << menu.error().text;
    // The second entry is clicked first, so the recorded order must follow the clicks rather than
    // the menu.
    ASSERT_TRUE(host->click((*menu)[1].id));
    ASSERT_TRUE(host->click((*menu)[0].id));
    ASSERT_TRUE(wait_until([&] { return recording.menu_events.size() == 2; }));
    EXPECT_EQ(recording.menu_events, (std::vector<std::string>{"quit", "show"}));

    // Only Activate is a click of the icon; it reports the point of the click.
    ASSERT_TRUE(host->call("Activate", 300, 20));
    // Checked at once, without wait_until, so the event has already been recorded when call
    // returns.
    ASSERT_EQ(recording.tray_events.size(), 1u);
    const auto& click = recording.tray_events.front();
    EXPECT_EQ(click.id, "recording");
    EXPECT_EQ(click.button, trellis::MouseButton::Left);
    EXPECT_EQ(click.button_state, trellis::MouseButtonState::Up);
    // The position is the logical point that Activate was given.
    EXPECT_EQ(std::get<trellis::LogicalPosition>(click.position), (trellis::LogicalPosition{300, 20}));
    ASSERT_TRUE(click.monitor);
    EXPECT_EQ(click.monitor->width, 1280);
}

// The tray moves to an item when a host registers, back to XEmbed when the host goes, and to an
// item again when a new host comes, keeping its title throughout.
TEST(SniTray, TheTrayFollowsTheWatcherAndHostComingAndGoingWithItsTitle) {
    auto app = start_widget();
    auto& tray = tray_of(*app);
    ASSERT_TRUE(wait_until([&] { return tray.backend() == Backend::XEmbed; }));
    // Set while on XEmbed, so the item has to carry it over.
    ASSERT_TRUE(tray.set_title("1:05"));

    // A watcher without a host shows nothing: the icon becomes an item once a host registers.
    auto host = start_host({.host_registered = false});
    // The host registers only now, after starting without registering.
    host->register_host();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    EXPECT_EQ(tray.backend(), Backend::StatusNotifierItem);
    EXPECT_EQ(text(*host, "XAyatanaLabel"), "1:05");

    // Ending the host takes the watcher off the bus too.
    host.reset();
    ASSERT_TRUE(wait_until([&] { return tray.backend() == Backend::XEmbed; }));
    // g_object_get hands back a newly allocated string, freed below with g_free.
    gchar* title = nullptr;
    g_object_get(dynamic_cast<trellis::gtk::StatusIconTray&>(*tray.current()).status_icon(), "title", &title,
                 nullptr);
    EXPECT_STREQ(title, "1:05");
    g_free(title);

    // A restarted panel gets the item again.
    host = start_host();
    // A new host gets the item again.
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    EXPECT_EQ(tray.backend(), Backend::StatusNotifierItem);
}

// A 0xff byte and a text with an embedded NUL are refused by both setters, and the item keeps the
// earlier label and the default tooltip title.
TEST(SniTray, TextsThatAreNotUtf8AreRefusedAndLeaveTheItemAsItWas) {
    auto host = start_host();
    auto app = start_widget();
    ASSERT_TRUE(wait_until([&] { return host->item().has_value(); }));
    auto& tray = tray_of(*app);
    ASSERT_TRUE(tray.set_title("1:05"));
    // The explicit length of 5 keeps the NUL inside the string rather than ending it there.
    for (const std::string& bad : {std::string("\xff"), std::string("1:0\0"
                                                                    "5",
                                                                    5)}) {
        EXPECT_FALSE(tray.set_title(bad));
        EXPECT_FALSE(tray.set_tooltip(bad));
    }
    EXPECT_EQ(text(*host, "XAyatanaLabel"), "1:05");
    EXPECT_EQ(tooltip_title(*host), "Kavrino");
}

// When the watcher refuses the item, the tray falls back to XEmbed and the host holds no item.
TEST(SniTray, AnItemTheWatcherRefusesFallsBackToXEmbed) {
    auto host = start_host({.accepts_items = false});
    auto app = start_widget();
    auto& tray = tray_of(*app);
    ASSERT_TRUE(wait_until([&] { return tray.backend() == Backend::XEmbed; }));
    EXPECT_FALSE(host->item());
}

}  // namespace

// Each run gets a private session without a secret store.
int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithoutSecretStore);
}
