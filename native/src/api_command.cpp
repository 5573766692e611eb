/*
 * Carries the page's api command: it reads the method, path and optional body from the call, then
 * reads the stored token, then hands everything to rest_call.
 */
#include "api_command.h"

#include "attempt_judgement.h"
#include "command_args.h"
#include "key_reads.h"

namespace kavrino {

// Each reader moves its value out of the payload, so these arguments can be read only once per
// call.
trellis::Result<ApiArgs> read_api_args(trellis::CommandCall& call) {
    auto method = read_text(call, "method");
    if (!method)
        return trellis::fail(std::move(method.error()));
    auto path = read_text(call, "path");
    if (!path)
        return trellis::fail(std::move(path.error()));
    auto body = read_optional_json(call, "body");
    if (!body)
        return trellis::fail(std::move(body.error()));
    return ApiArgs{std::move(*method), std::move(*path), std::move(*body)};
}

// Invalid arguments fail before the token store is touched. A missing token fails with
// unauthorized() without sending anything.
trellis::Task<trellis::Result<trellis::Json>> api(trellis::CommandCall& call, RestService service) {
    auto args = read_api_args(call);
    if (!args)
        co_return trellis::fail(std::move(args.error()));
    auto token = co_await read_key();
    if (!token)
        co_return trellis::fail(unauthorized());
    co_return co_await rest_call(std::move(*token), std::move(args->method), std::move(args->path),
                                 std::move(args->body), std::move(service));
}

}  // namespace kavrino
