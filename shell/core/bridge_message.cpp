/*
 * Turns a page's posted JSON text into a command name and payload, and splits platform operation
 * names into plugin and command.
 */
#include "bridge_message.h"

#include "base64.h"

namespace trellis {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    auto json = parse_json(text);
    if (!json)
        return fail("malformed call: " + json.error().text);
    if (!json->is_object())
        return fail("malformed call: not an object");
    const auto name = json->find("cmd");
    if (name == json->end() || !name->is_string())
        return fail("malformed call: no command name");
    // The payload starts as an empty JSON object, which a call with neither "bytes" nor "payload"
    // keeps.
    BridgeMessage message{name->get<std::string>(), Json::object()};
    // "bytes" takes precedence: when present, any "payload" is ignored, and a value that is not
    // text fails like bad base64.
    if (const auto bytes = json->find("bytes"); bytes != json->end()) {
        auto decoded = bytes->is_string() ? decode_base64(bytes->get<std::string>()) : std::nullopt;
        if (!decoded)
            return fail("malformed call: \"bytes\" is not base64");
        message.payload = std::move(*decoded);
    } else if (const auto payload = json->find("payload"); payload != json->end()) {
        message.payload = std::move(*payload);
    }
    return message;
}

std::optional<PluginCall> parse_plugin_call(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    const auto bar = rest.find('|');
    // Both parts must be non-empty, and the command runs from the first bar, so "plugin:a|b|c"
    // gives plugin "a" and command "b|c".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return std::nullopt;
    return PluginCall{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

}  // namespace trellis
