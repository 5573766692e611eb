#include "bridge_message.h"

#include <sodium.h>

namespace trellis {
namespace {

Result<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail("malformed call: \"bytes\" is not base64");
    bytes.resize(length);
    return bytes;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    auto json = parse_json(text);
    if (!json)
        return fail("malformed call: " + json.error());
    if (!json->is_object())
        return fail("malformed call: not an object");
    const auto name = json->find("cmd");
    if (name == json->end() || !name->is_string())
        return fail("malformed call: no command name");
    BridgeMessage message{name->get<std::string>(), Json::object()};
    if (const auto bytes = json->find("bytes"); bytes != json->end()) {
        if (!bytes->is_string())
            return fail("malformed call: \"bytes\" is not base64");
        auto decoded = decode_base64(bytes->get<std::string>());
        if (!decoded)
            return fail(decoded.error());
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
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return std::nullopt;
    return PluginCall{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

}  // namespace trellis
