#pragma once
// One request to the service's REST interface: a path under the REST root, never a whole URL.
#include <optional>
#include <string>
#include <string_view>

#include "http_exchange.h"
#include "kavrino/build_settings.h"
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// Where REST calls go and how their exchanges pace themselves: the widget's service by default.
struct RestService {
    std::string root{REST_ROOT};
    ExchangeTiming timing{};
};

// `root` followed directly by `path`, or nothing for a path that is empty, does not begin with "/" or holds
// "://" anywhere.
std::optional<std::string> rest_url(std::string_view root, std::string_view path);

// Refuses with "neplatna cesta", before anything is sent, a path that is empty, does not begin with "/" or
// holds "://" anywhere; otherwise sends to the root followed directly by the path and completes as
// send_with_retry does.
trellis::Task<trellis::Result<trellis::Json>> rest_call(std::string token, std::string method,
                                                        std::string path, std::optional<trellis::Json> body,
                                                        RestService service = {});

}  // namespace kavrino
