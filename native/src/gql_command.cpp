/*
 * Carries the page's gql command. It reads the query and variables, reads the stored token, and
 * posts a query/variables body to the service endpoint with retries. The reply is passed through
 * graphql_result.
 */
#include "gql_command.h"

#include "attempt_judgement.h"
#include "command_args.h"
#include "graphql_reply.h"
#include "key_reads.h"

namespace kavrino {

// The query is a required string; the variables are optional, and absent or null both mean none.
trellis::Result<GqlArgs> read_gql_args(trellis::CommandCall& call) {
    auto query = read_text(call, "query");
    if (!query)
        return trellis::fail(std::move(query.error()));
    auto variables = read_optional_json(call, "variables");
    if (!variables)
        return trellis::fail(std::move(variables.error()));
    return GqlArgs{std::move(*query), std::move(*variables)};
}

// Absent variables are still sent as a member. For example, a query "{ me { id } }" with no
// variables gives the body {"query": "{ me { id } }", "variables": null}.
trellis::Task<trellis::Result<trellis::Json>> gql(trellis::CommandCall& call, GraphqlService service) {
    auto args = read_gql_args(call);
    if (!args)
        co_return trellis::fail(std::move(args.error()));
    auto token = co_await read_key();
    if (!token)
        co_return trellis::fail(unauthorized());
    trellis::Json body = {{"query", std::move(args->query)},
                          {"variables", std::move(args->variables).value_or(nullptr)}};
    auto reply = co_await send_with_retry("POST", std::move(service.endpoint), std::move(*token),
                                          std::move(body), service.timing);
    // A failure from the retrying send, including its final retry text, is returned unchanged.
    if (!reply)
        co_return trellis::fail(std::move(reply.error()));
    co_return graphql_result(std::move(*reply));
}

}  // namespace kavrino
