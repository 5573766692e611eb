#pragma once
// The page's passage to the service's GraphQL interface.
#include <optional>
#include <string>

#include "http_exchange.h"
#include "kavrino/build_settings.h"
#include "trellis/app.h"
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// Where gql posts and how its exchange times its attempts: the widget's service by default.
struct GraphqlService {
    std::string endpoint{GRAPHQL_ENDPOINT};
    ExchangeTiming timing{};
};

struct GqlArgs {
    std::string query;
    std::optional<trellis::Json> variables;  // absent or null: null
};

// Reads "query", then "variables", stopping at the first that fails.
trellis::Result<GqlArgs> read_gql_args(trellis::CommandCall& call);

// Posts {"query", "variables"} with the stored token ("401" without one, nothing sent) and reduces the reply
// as graphql_result does; the exchange's failure texts pass unchanged. The call must outlive the task.
trellis::Task<trellis::Result<trellis::Json>> gql(trellis::CommandCall& call, GraphqlService service);

}  // namespace kavrino
