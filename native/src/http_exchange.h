#pragma once
// One HTTP exchange with the service: up to four attempts with growing pauses, reduced to a JSON value or
// one error text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/async.h"
#include "trellis/http.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// The waits of an exchange. The widget uses the defaults; tests shorten them.
struct ExchangePacing {
    std::chrono::milliseconds first_pause{800};  // doubled after each attempt, capped at five times this
    trellis::HttpLimits limits{};
};

// Completes with the reply's JSON value (null for a blank 2xx reply) or with one error text: "401" for a
// refused token, "invalid HTTP method", "HTTP <status>" after four busy or failing replies, "HTTP <status>:
// <start of the body>" for other refusals, "Nelze se spojit s Kavrino (<client's text>)" when no attempt got
// a reply, or the JSON reader's text for a 2xx body that is not one JSON value.
trellis::Task<trellis::Result<trellis::Json>> send_with_retry(std::string method, std::string url,
                                                              std::string token,
                                                              std::optional<trellis::Json> body);
trellis::Task<trellis::Result<trellis::Json>> send_with_retry(std::string method, std::string url,
                                                              std::string token,
                                                              std::optional<trellis::Json> body,
                                                              ExchangePacing pacing);

// The wait after failed attempt number `attempt` (0 to 3): 800, 1,600, 3,200, then 4,000 ms by default. A
// timer of the runtime: it holds no thread.
trellis::Task<void> retry_pause(std::uint32_t attempt,
                                std::chrono::milliseconds first_pause = ExchangePacing{}.first_pause);

// "HTTP <status>: " and the first 300 characters of the body text.
std::string http_error_text(std::uint16_t status, std::string_view body_text);

}  // namespace kavrino
