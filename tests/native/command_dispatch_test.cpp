// The dispatcher's name matching and the inline commands that need neither the keyring nor the network.
#include "command_dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_harness.h"

namespace {

using trellis::Json;

TEST(CommandDispatch, LeavesEveryOtherNameUntouched) {
    ScriptedApp app;
    for (const char* name : {"API", "Api", "has_key ", " has_key", "has_keys", "hasKey", "HAS_KEY",
                             "open-url", "", "trellis_version", "plugin:process|restart"}) {
        SCOPED_TRACE(name);
        auto call = dispatch(app, name, Json::object());
        EXPECT_FALSE(call.handled);
        EXPECT_FALSE(call.answered_on_return);
    }
}

TEST(CommandDispatch, InlineCommandsAnswerBeforeReturning) {
    ScriptedApp app;
    for (const auto& [name, payload] : std::vector<std::pair<std::string, Json>>{
             {"open_url", Json{{"url", "refused"}}}, {"set_tray_title", Json{{"title", ""}}}}) {
        SCOPED_TRACE(name);
        auto call = dispatch(app, name, payload);
        EXPECT_TRUE(call.handled);
        EXPECT_TRUE(call.answered_on_return);
    }
}

struct TrayCase {
    const char* title;
    std::optional<std::string> shown_title;
    std::string tooltip;
};

TEST(SetTrayTitle, ShowsTheTextOrRestoresTheProductWord) {
    const std::vector<TrayCase> cases = {
        {"1:05", "1:05", "1:05"},
        {"", std::nullopt, "Kavrino"},
        {" 12:00\t", " 12:00\t", " 12:00\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RecordingTray tray;
        ScriptedApp app;
        app.tray = &tray;
        EXPECT_EQ(call_command(app, "set_tray_title", Json{{"title", c.title}}), Json(nullptr));
        EXPECT_EQ(tray.titles, std::vector<std::optional<std::string>>{c.shown_title});
        EXPECT_EQ(tray.tooltips, std::vector<std::optional<std::string>>{c.tooltip});
    }
}

TEST(SetTrayTitle, TrayFailuresAreIgnoredAndTheTooltipStillSet) {
    RecordingTray tray;
    tray.failing = true;
    ScriptedApp app;
    app.tray = &tray;
    EXPECT_EQ(call_command(app, "set_tray_title", Json{{"title", "0:01"}}), Json(nullptr));
    EXPECT_EQ(tray.titles.size(), 1u);
    EXPECT_EQ(tray.tooltips.size(), 1u);
}

TEST(SetTrayTitle, WithoutTheTrayIconNothingHappens) {
    ScriptedApp app;
    EXPECT_EQ(call_command(app, "set_tray_title", Json{{"title", "1:05"}}), Json(nullptr));
}

TEST(SetTrayTitle, BadArgumentLeavesTheTrayAlone) {
    RecordingTray tray;
    ScriptedApp app;
    app.tray = &tray;
    const auto result = call_command(app, "set_tray_title", Json{{"title", 105}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error(),
        "invalid args `title` for command `set_tray_title`: invalid type: integer `105`, expected a string");
    EXPECT_TRUE(tray.titles.empty());
    EXPECT_TRUE(tray.tooltips.empty());
}

}  // namespace
