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

inline constexpr std::chrono::milliseconds kFirstRetryPause{800};

// The waits of an exchange. The widget uses the defaults; tests shorten them.
struct ExchangeTiming {
    // Doubled after each failed attempt and capped at five times itself: 800, 1,600, 3,200, 4,000 ms.
    std::chrono::milliseconds first_pause = kFirstRetryPause;
    trellis::HttpLimits limits{};
};

// Completes with the reply's JSON value (null for a blank 2xx reply) or with one error text: "401" for a
// refused token, "invalid HTTP method", "HTTP <status>" after four busy or failing replies, "HTTP <status>:
// <start of the body>" for other refusals, "Nelze se spojit s Kavrino (<client's text>)" when no attempt got
// a reply, or the JSON reader's text for a 2xx body that is not one JSON value.
trellis::Task<trellis::Result<trellis::Json>> send_with_retry(std::string method, std::string url,
                                                              std::string token,
                                                              std::optional<trellis::Json> body,
                                                              ExchangeTiming timing = {});

// How long the exchange waits after failed attempt number `attempt` (0 to 3).
std::chrono::milliseconds retry_pause_length(std::uint32_t attempt,
                                             std::chrono::milliseconds first_pause = kFirstRetryPause);

// That wait, a timer of the runtime that holds no thread.
trellis::Task<void> retry_pause(std::uint32_t attempt,
                                std::chrono::milliseconds first_pause = kFirstRetryPause);

}  // namespace kavrino
