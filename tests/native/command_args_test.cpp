// Reading argument members: the exact texts the page receives for each kind of bad argument.
#include "command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_harness.h"

namespace {

using kavrino::read_optional_json;
using kavrino::read_text;
using trellis::Json;

// Nested far deeper than any reader would accept, built without recursion.
Json deeply_nested_array(int depth) {
    // Each pass pushes into the innermost array and then moves the pointer to the new element, so
    // an outer array is never grown again and the pointer stays valid.
    Json outer = Json::array();
    Json* inner = &outer;
    for (int i = 0; i < depth; ++i) {
        inner->push_back(Json::array());
        inner = &inner->back();
    }
    return outer;
}

// One bad argument case: a label for the trace, the payload given to the call, and the exact text
// expected.
struct TextCase {
    const char* what;
    trellis::Payload payload;
    std::string expected_error;
};

// Member lookup is case-sensitive, and a payload that is not an object (array, string, null)
// counts as missing the key.
TEST(CommandArgs, RequiredTextFailuresNameMemberCommandAndReason) {
    const std::string missing =
        "invalid args `url` for command `open_url`: command open_url missing required key url";
    const std::vector<TextCase> cases = {
        {"empty object", Json::object(), missing},
        {"other letter case", Json{{"URL", "https://x/"}}, missing},
        {"array payload", Json::array({"url"}), missing},
        {"string payload", Json("url"), missing},
        {"null payload", Json(nullptr), missing},
        {"number", Json{{"url", 5}},
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"null", Json{{"url", nullptr}},
         "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"object", Json{{"url", Json::object()}},
         "invalid args `url` for command `open_url`: invalid type: map, expected a string"},
        {"bytes", std::vector<std::uint8_t>{'{', '}'},
         "invalid args `url` for command `open_url`: command open_url expected a value for key url but the "
         "IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto call = make_call("open_url", c.payload);
        const auto url = read_text(call, "url");
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error().text, c.expected_error);
    }
}

TEST(CommandArgs, DeeplyNestedValuesAreNotWalked) {
    Json payload = Json::object();
    payload["url"] = deeply_nested_array(100000);  // moved in: a copy would recurse
    auto call = make_call("open_url", std::move(payload));
    EXPECT_EQ(read_text(call, "url").error().text,
              "invalid args `url` for command `open_url`: invalid type: sequence, expected a string");
}

TEST(CommandArgs, RequiredTextIsTakenUnchanged) {
    // Leading or trailing whitespace, an empty text, invalid UTF-8 and 1 << 20 = 1048576
    // characters are all taken unchanged, and the extra "other" member is ignored.
    for (const std::string& text : {std::string(" 1:05 \n"), std::string(), std::string("not utf-8 \xff\xfe"),
                                    std::string(1 << 20, 'x')}) {
        auto call = make_call("set_tray_title", Json{{"title", text}, {"other", 1}});
        const auto title = read_text(call, "title");
        ASSERT_TRUE(title.has_value());
        EXPECT_TRUE(*title == text);
    }
}

TEST(CommandArgs, OptionalJsonIsAbsentOrTakenWhole) {
    struct Case {
        Json payload;
        std::optional<Json> expected;
    };
    // A missing key, a null body and a non-object payload all give no value, while false, 0, ""
    // and [] are present values; an object is taken whole, nested array included.
    const std::vector<Case> cases = {
        {Json{{"method", "GET"}}, std::nullopt},
        {Json{{"body", nullptr}}, std::nullopt},
        {Json::array(), std::nullopt},
        {Json{{"body", false}}, Json(false)},
        {Json{{"body", 0}}, Json(0)},
        {Json{{"body", ""}}, Json("")},
        {Json{{"body", Json::array()}}, Json::array()},
        {Json{{"body", {{"b", 1}, {"a", {1, 2}}}}}, Json{{"a", {1, 2}}, {"b", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        auto call = make_call("api", c.payload);
        const auto body = read_optional_json(call, "body");
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(*body, c.expected);
    }
}

// A bytes payload fails even for an optional member instead of counting as absent.
TEST(CommandArgs, OptionalJsonInABytesPayloadIsTheBytesText) {
    auto call = make_call("gql", std::vector<std::uint8_t>{1});
    EXPECT_EQ(read_optional_json(call, "variables").error().text,
              "invalid args `variables` for command `gql`: command gql expected a value for key variables "
              "but the IPC call used a bytes payload");
}

}  // namespace
