// The checks that hold for every tray backend, before a backend sees anything: ids in the registry, texts on
// the icon, and menu item ids.
#include "trellis/tray.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tray_registry.h"
#include "trellis/menu.h"

namespace {

// A backend that records what reaches it.
class RecordingIcon : public trellis::TrayIcon {
  public:
    explicit RecordingIcon(std::string id) : id_(std::move(id)) {}
    std::string_view id() const override { return id_; }
    // Each text that reaches show_title or show_tooltip is appended here in call order, so a test
    // can prove that refused text never got this far.
    std::vector<std::optional<std::string>> shown;

  protected:
    trellis::Status show_title(std::optional<std::string> title) override {
        shown.push_back(std::move(title));
        // An empty Status is success, so every text that passes the checks in set_title and
        // set_tooltip succeeds.
        return {};
    }
    trellis::Status show_tooltip(std::optional<std::string> tooltip) override {
        shown.push_back(std::move(tooltip));
        return {};
    }

  private:
    std::string id_;
};

// The factory counts its calls: made ending at 1 proves the duplicate and the empty id were
// refused before the factory ran.
TEST(TrayRegistry, RefusesEmptyAndTakenIdsBeforeABackendMakesAnything) {
    trellis::TrayRegistry registry;
    int made = 0;
    const auto make = [&](trellis::TrayIconSettings settings) {
        ++made;
        return std::make_unique<RecordingIcon>(settings.id);
    };
    trellis::TrayIconSettings main;
    main.id = "main";
    const auto created = registry.create(main, make);
    ASSERT_TRUE(created);
    EXPECT_EQ(registry.find("main"), *created);

    const auto again = registry.create(main, make);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "a tray icon with the id \"main\" already exists");
    EXPECT_EQ(registry.create({}, make).error().text, "a tray icon needs an id");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(registry.find("other"), nullptr);
}

TEST(TrayIcon, TextsThatAreNotUtf8OrHoldANulNeverReachTheBackend) {
    RecordingIcon icon("main");
    // A byte that is never UTF-8, a lead byte with no continuation, and valid text holding a NUL;
    // the string built with length 5 keeps the NUL and the "5" after it.
    for (const std::string& bad : {std::string("\xff"), std::string("\xc3"),
                                   std::string("1:0\0"
                                               "5",
                                               5)}) {
        EXPECT_EQ(icon.set_title(bad).error().text, "a tray icon's title must be UTF-8 text");
        EXPECT_EQ(icon.set_tooltip(bad).error().text, "a tray icon's tooltip must be UTF-8 text");
    }
    EXPECT_TRUE(icon.shown.empty());

    EXPECT_TRUE(icon.set_title("1:05 č"));
    EXPECT_TRUE(icon.set_tooltip(std::nullopt));
    // Only the two valid calls reached the backend, in order, and nullopt passed through
    // unchanged.
    EXPECT_EQ(icon.shown, (std::vector<std::optional<std::string>>{"1:05 č", std::nullopt}));
}

TEST(Menu, ItemsNeedIdsOfTheirOwn) {
    // Menu::create refuses an empty id and a repeated id; the items it accepts keep the order
    // given, unsorted.
    EXPECT_FALSE(trellis::Menu::create({{"", "Bez id"}}));
    EXPECT_FALSE(trellis::Menu::create({{"a", "A"}, {"a", "B"}}));
    const auto menu = trellis::Menu::create({{"b", "B", false}, {"a", "A"}});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items().front().id, "b");
    EXPECT_FALSE(menu->items().front().enabled);
}

}  // namespace
