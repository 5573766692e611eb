/*
 * Reads command arguments from a call's JSON payload. find_member separates a payload of the wrong
 * form from an absent member. read_text and read_optional_json then apply their own rules and
 * build rejection texts through args_text.
 */
#include "command_args.h"

#include <variant>

namespace kavrino {
namespace {

std::string args_text(const trellis::CommandCall& call, std::string_view member, std::string_view reason) {
    return "invalid args `" + std::string(member) + "` for command `" + call.name +
           "`: " + std::string(reason);
}

// The reason repeats the command and member. For example, "api" without "path" gives "invalid args
// `path` for command `api`: command api missing required key path".
std::string missing_text(const trellis::CommandCall& call, std::string_view member) {
    return args_text(call, member, "command " + call.name + " missing required key " + std::string(member));
}

// The member's value, or null when the payload is not an object or has no such member.
trellis::Result<trellis::Json*> find_member(trellis::CommandCall& call, std::string_view member) {
    // A bytes payload is a failure for every member. A JSON payload that is not an object, by
    // contrast, simply has no members.
    auto* json = std::get_if<trellis::Json>(&call.payload);
    if (!json)
        return trellis::fail(args_text(call, member,
                                       "command " + call.name + " expected a value for key " +
                                           std::string(member) + " but the IPC call used a bytes payload"));
    if (!json->is_object())
        return nullptr;
    const auto found = json->find(member);
    // The pointer aims into the call's payload and is valid only while that payload is unchanged.
    return found == json->end() ? nullptr : &*found;
}

}  // namespace

// There are three failures: a bytes payload, an absent member (also for a non-object payload), and
// a member that is not a string.
trellis::Result<std::string> read_text(trellis::CommandCall& call, std::string_view member) {
    auto value = find_member(call, member);
    if (!value)
        return trellis::fail(std::move(value.error()));
    if (!*value)
        return trellis::fail(missing_text(call, member));
    if (!(*value)->is_string())
        return trellis::fail(args_text(call, member, trellis::invalid_type_text(**value, "a string")));
    // Moves the string out, leaving the payload's member moved-from; reading the same member again
    // does not give the original text.
    return std::move((*value)->get_ref<std::string&>());
}

// Unlike read_text, an absent member is not a failure here, and any JSON type is accepted.
trellis::Result<std::optional<trellis::Json>> read_optional_json(trellis::CommandCall& call,
                                                                 std::string_view member) {
    auto value = find_member(call, member);
    if (!value)
        return trellis::fail(std::move(value.error()));
    // An explicit null is reported exactly like an absent member.
    if (!*value || (*value)->is_null())
        return std::nullopt;
    return std::move(**value);
}

}  // namespace kavrino
