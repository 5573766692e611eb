#pragma once
// What the reply of one attempt of an exchange means: the exchange's result, or a failure that another
// attempt may cure.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "trellis/http.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// A failure that another attempt may cure; it is the exchange's result only when no attempt is left.
struct Retry {
    std::string failure;
};
using AttemptOutcome = std::variant<trellis::Result<trellis::Json>, Retry>;

// A send failure, 202, 429 and 5xx are retried; 401 is unauthorized(); other statuses outside 2xx give
// http_error_text; a 2xx body is null when blank, else exactly one JSON value or the JSON reader's text.
AttemptOutcome judge_attempt(trellis::Result<trellis::HttpReply> sent);

// The failure of a request that the service refused for its token, or that had no token to send: "401", which
// the page answers by asking for a new key.
trellis::Error unauthorized();

// "Nelze se spojit s Kavrino (<client's text>)": no reply came.
std::string connect_failure_text(std::string_view client_text);

// "HTTP <status>: " and the first 300 characters of the body text.
std::string http_error_text(std::uint16_t status, std::string_view body_text);

}  // namespace kavrino
