#pragma once
// The wire format of a page's call: the page posts one JSON text per call,
// {"cmd": <name>, "payload": <any JSON>} or {"cmd": <name>, "bytes": <base64>}.
#include <optional>
#include <string>
#include <string_view>

#include "trellis/app.h"

namespace trellis {

struct BridgeMessage {
    std::string name;
    Payload payload;
};

// Refuses anything that is not such an object with a text saying what is wrong.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// A platform operation's name, "plugin:<plugin>|<command>".
struct PluginCall {
    std::string plugin;
    std::string command;
};
std::optional<PluginCall> parse_plugin_call(std::string_view name);

}  // namespace trellis
