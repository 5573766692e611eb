#pragma once
// The page's passage to the service's REST interface: the page names method, path and body, the native side
// adds the stored token.
#include <optional>
#include <string>

#include "rest_call.h"
#include "trellis/app.h"
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

struct ApiArgs {
    std::string method;
    std::string path;
    std::optional<trellis::Json> body;  // absent or null: the request has no body
};

// Reads "method", "path" and "body" in that order, stopping at the first that fails.
trellis::Result<ApiArgs> read_api_args(trellis::CommandCall& call);

// The reply's JSON value (null for a blank reply), "401" when no token is stored (nothing is sent), or the
// REST call's failure text. The call must outlive the task.
trellis::Task<trellis::Result<trellis::Json>> api(trellis::CommandCall& call, RestService service);

}  // namespace kavrino
