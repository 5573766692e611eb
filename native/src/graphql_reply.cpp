/*
 * Reduces a GraphQL reply to its data or to one error. graphql_result checks for a non-empty
 * errors list first, and reply_error turns that list's first entry into either the unauthorized
 * failure or the entry's message text.
 */
#include "graphql_reply.h"

#include "attempt_judgement.h"

namespace kavrino {
namespace {

// Gives null for a value that is not an object or that lacks the name, so chained lookups need no
// type checks.
const trellis::Json* member(const trellis::Json& value, const char* name) {
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

// The value at "/extensions/code" as compact JSON (a string keeps its quotes); empty when there is none.
std::string error_code_text(const trellis::Json& error) {
    const auto* extensions = member(error, "extensions");
    const auto* code = extensions ? member(*extensions, "code") : nullptr;
    return code ? trellis::to_compact_json(*code) : std::string();
}

trellis::Error reply_error(const trellis::Json& error) {
    if (error_code_text(error).contains("UNAUTHORIZED"))
        return unauthorized();
    const auto* message = member(error, "message");
    return {message && message->is_string() ? message->get<std::string>() : "chyba GraphQL"};
}

}  // namespace

trellis::Result<trellis::Json> graphql_result(trellis::Json reply) {
    const auto* errors = member(reply, "errors");
    if (errors && errors->is_array() && !errors->empty())
        return trellis::fail(reply_error(errors->front()));
    // A reply that is not an object, or that has no "data", gives null rather than a failure.
    if (!reply.is_object() || !reply.contains("data"))
        return nullptr;
    return std::move(reply["data"]);
}

}  // namespace kavrino
