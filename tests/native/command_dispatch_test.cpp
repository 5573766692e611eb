// The dispatcher's name matching and the inline commands that need neither the keyring nor the network.
#include "command_dispatch.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "command_harness.h"
#include "trellis/async.h"

namespace {

using trellis::Json;

// Name matching is exact and case-sensitive. Near misses must all come back unhandled: a different
// case, a leading or trailing space, a plural, camel case, a hyphen, the empty name, and names of
// other plugins. answered_on_return is read before the harness rejects an unhandled call, so it
// stays false for each of them.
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

// The harness checks the future with a zero wait as soon as dispatch_command returns, so a command
// that deferred its answer would fail here. The payloads only need to produce some answer, success
// or error, without the keyring or the network.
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

TEST(CommandDispatch, NetworkCommandsRunOnTheRuntimeWithoutBeingAwaited) {
    // Both workers wait for the test, so a command that ran on the calling thread would have answered
    // already.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int worker = 0; worker < 2; ++worker)
        asio::post(trellis::runtime(), [released] { released.wait(); });

    ScriptedApp app;
    std::vector<DispatchedCall> calls;
    // Each of these must be handled but still unanswered on return, which can only hold if the
    // work was queued rather than run inline.
    for (const char* name : {"api", "gql", "set_key"}) {
        calls.push_back(dispatch(app, name, Json::object()));
        EXPECT_TRUE(calls.back().handled) << name;
        EXPECT_FALSE(calls.back().answered_on_return) << name;
    }
    // The queued commands can start only after all three dispatches have been checked, so an early
    // answer cannot race the unanswered check.
    release.set_value();

    // The payload is an empty object, so each command stops at its first required key. The texts
    // name method, query and key in the same order the names were dispatched.
    const char* expected[] = {
        "invalid args `method` for command `api`: command api missing required key method",
        "invalid args `query` for command `gql`: command gql missing required key query",
        "invalid args `key` for command `set_key`: command set_key missing required key key",
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The 30-second bound turns a command that never answers into a test failure instead of a
        // hang.
        ASSERT_EQ(calls[i].answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto answer = calls[i].answer.get();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().text, expected[i]);
    }
}

// shown_title is what the tray icon is given, with nullopt meaning the title is cleared; tooltip
// is what the tooltip is set to.
struct TrayCase {
    const char* title;
    std::optional<std::string> shown_title;
    std::string tooltip;
};

// An empty title clears the shown title and puts the product word in the tooltip. Any other text,
// white space at either end included, goes unchanged to both, so the command does no trimming.
// Each call sets the title exactly once and the tooltip exactly once.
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

// With failing set, RecordingTray records each change before reporting it as failed. One entry in
// each list therefore shows the tooltip was still set although the tray refused the title, and the
// answer is still null rather than an error.
TEST(SetTrayTitle, TrayFailuresAreIgnoredAndTheTooltipStillSet) {
    RecordingTray tray;
    tray.failing = true;
    ScriptedApp app;
    app.tray = &tray;
    EXPECT_EQ(call_command(app, "set_tray_title", Json{{"title", "0:01"}}), Json(nullptr));
    EXPECT_EQ(tray.titles.size(), 1u);
    EXPECT_EQ(tray.tooltips.size(), 1u);
}

// tray stays null, so tray_by_id finds no icon named "main". The command still answers null rather
// than an error.
TEST(SetTrayTitle, WithoutTheTrayIconNothingHappens) {
    ScriptedApp app;
    EXPECT_EQ(call_command(app, "set_tray_title", Json{{"title", "1:05"}}), Json(nullptr));
}

// The argument's type is checked before any tray call. An integer title fails with the
// deserializer's wording, and neither list gets an entry.
TEST(SetTrayTitle, BadArgumentLeavesTheTrayAlone) {
    RecordingTray tray;
    ScriptedApp app;
    app.tray = &tray;
    const auto result = call_command(app, "set_tray_title", Json{{"title", 105}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error().text,
        "invalid args `title` for command `set_tray_title`: invalid type: integer `105`, expected a string");
    EXPECT_TRUE(tray.titles.empty());
    EXPECT_TRUE(tray.tooltips.empty());
}

}  // namespace
