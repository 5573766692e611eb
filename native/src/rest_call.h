#pragma once
// One request to the service's REST interface: a path under the REST root, never a whole URL.
#include <optional>
#include <string>

#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

trellis::Task<trellis::Result<trellis::Json>> rest_call(std::string token, std::string method, std::string path,
                                                        std::optional<trellis::Json> body);

}  // namespace kavrino
