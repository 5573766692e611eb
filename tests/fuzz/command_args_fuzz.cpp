// The argument reading of the commands that take arguments, on every payload a page can send: each reads
// its members in order and fails with the argument text of the first member that fails.
#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "api_command.h"
#include "bridge_message.h"
#include "command_args.h"
#include "fuzz_support.h"
#include "gql_command.h"

namespace {

struct ArgumentReader {
    std::string command;
    std::vector<std::string> members;  // in the order in which they are read
    std::function<trellis::Status(trellis::CommandCall&)> read;
};

template <class Reading>
trellis::Status status_of(const Reading& reading) {
    return reading ? trellis::Status() : trellis::fail(reading.error());
}

const std::vector<ArgumentReader>& readers() {
    static const std::vector<ArgumentReader> all{
        {"api",
         {"method", "path", "body"},
         [](auto& call) { return status_of(kavrino::read_api_args(call)); }},
        {"gql", {"query", "variables"}, [](auto& call) { return status_of(kavrino::read_gql_args(call)); }},
        {"set_key", {"key"}, [](auto& call) { return status_of(kavrino::read_text(call, "key")); }},
        {"open_url", {"url"}, [](auto& call) { return status_of(kavrino::read_text(call, "url")); }},
        {"set_tray_title",
         {"title"},
         [](auto& call) { return status_of(kavrino::read_text(call, "title")); }},
    };
    return all;
}

// The reason must be one of the three that the argument text may give.
bool is_argument_text(const std::string& text, const std::string& command, const std::string& member,
                      bool bytes_payload) {
    const std::string prefix = "invalid args `" + member + "` for command `" + command + "`: ";
    if (!text.starts_with(prefix))
        return false;
    const std::string reason = text.substr(prefix.size());
    if (bytes_payload)
        return reason == "command " + command + " expected a value for key " + member +
                             " but the IPC call used a bytes payload";
    return reason == "command " + command + " missing required key " + member ||
           reason.starts_with("invalid type: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = trellis::parse_bridge_message(fuzz::text_of(data, size));
    if (!message)
        return 0;
    const bool bytes_payload = std::holds_alternative<std::vector<std::uint8_t>>(message->payload);
    for (const auto& reader : readers()) {
        trellis::CommandCall call{reader.command, message->payload, trellis::Responder([](auto) {})};
        const auto read = reader.read(call);
        if (read)
            continue;
        // A bytes payload fails at the first member already; otherwise any member may be the first to fail.
        const std::span<const std::string> candidates(reader.members.data(),
                                                      bytes_payload ? 1 : reader.members.size());
        const bool named = std::ranges::any_of(candidates, [&](const std::string& member) {
            return is_argument_text(read.error().text, reader.command, member, bytes_payload);
        });
        fuzz::require(named, "a failure is the argument text of one of the command's members");
    }
    return 0;
}
