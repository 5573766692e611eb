// The page's calls as the bridge receives them: a name and a JSON or base64 payload, or a refusal; a
// platform operation's name splits into its plugin and command.
#include "bridge_message.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = trellis::parse_bridge_message(fuzz::text_of(data, size));
    if (!message) {
        fuzz::require(message.error().text.starts_with("malformed call: "),
                      "a refusal says the call is malformed");
        return 0;
    }
    if (const auto operation = trellis::parse_plugin_call(message->name)) {
        fuzz::require(!operation->plugin.empty() && !operation->command.empty(),
                      "plugin and command are named");
        fuzz::require("plugin:" + operation->plugin + "|" + operation->command == message->name,
                      "the parts make up the name");
    }
    return 0;
}
