#pragma once
// One HTTP exchange with the service: up to four attempts with growing pauses, reduced to a JSON value or
// one error text.
#include <optional>
#include <string>

#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

trellis::Task<trellis::Result<trellis::Json>> send_with_retry(std::string method, std::string url,
                                                              std::string token,
                                                              std::optional<trellis::Json> body);

}  // namespace kavrino
