// Reading a page's call off the wire: the name and payload of a well-formed message, the refusal of anything
// else, and the name of a platform operation.
#include "bridge_message.h"

#include <gtest/gtest.h>

namespace {

using trellis::Json;

// Which variant alternative holds the payload depends on the field sent: "payload" gives Json and
// "bytes" gives a byte vector. A call with neither gives an empty JSON object.
TEST(BridgeMessage, ReadsTheNameWithAJsonOrBytesPayload) {
    const auto json = trellis::parse_bridge_message(R"({"cmd":"echo","payload":{"a":[1,"x"]}})");
    ASSERT_TRUE(json) << json.error().text;
    EXPECT_EQ(json->name, "echo");
    EXPECT_EQ(std::get<Json>(json->payload), (Json{{"a", {1, "x"}}}));

    const auto bytes = trellis::parse_bridge_message(R"({"cmd":"upload","bytes":"AAH/"})");
    ASSERT_TRUE(bytes) << bytes.error().text;
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->payload), (std::vector<std::uint8_t>{0, 1, 255}));

    const auto bare = trellis::parse_bridge_message(R"({"cmd":"ping"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<Json>(bare->payload), Json::object());
}

// Each text must fail with exactly its reason. The cases cover text that is not JSON, JSON that is
// not an object, a missing or non-string "cmd", and a "bytes" field that is bad text or an array.
TEST(BridgeMessage, RefusesWhatIsNoCallWithItsReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"x", "malformed call: expected value at line 1 column 1"},
        {R"(["cmd"])", "malformed call: not an object"},
        {R"({"payload":1})", "malformed call: no command name"},
        {R"({"cmd":7})", "malformed call: no command name"},
        {R"({"cmd":"x","bytes":"not base64!"})", "malformed call: \"bytes\" is not base64"},
        {R"({"cmd":"x","bytes":[1,2]})", "malformed call: \"bytes\" is not base64"},
    };
    for (const auto& c : cases) {
        const auto message = trellis::parse_bridge_message(c.text);
        ASSERT_FALSE(message) << c.text;
        EXPECT_EQ(message.error().text, c.reason) << c.text;
    }
}

// The refused names lack the "plugin:" prefix or the "|", leave the plugin or command empty, or
// spell the prefix in another case.
TEST(BridgeMessage, PluginCallsNameAPluginAndACommand) {
    const auto call = trellis::parse_plugin_call("plugin:window|set_size");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->plugin, "window");
    EXPECT_EQ(call->command, "set_size");
    for (const char* name : {"set_size", "plugin:window", "plugin:|set_size", "plugin:window|", "Plugin:a|b"})
        EXPECT_FALSE(trellis::parse_plugin_call(name)) << name;
}

}  // namespace
