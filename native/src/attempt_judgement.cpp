/*
 * Maps one HTTP attempt's outcome to a retry, a final failure, or a parsed JSON result. Three
 * small helpers build the failure texts shared with the callers.
 */
#include "attempt_judgement.h"

#include "trellis/text.h"

namespace kavrino {
namespace {

using trellis::Json;
using trellis::Result;

// The body prefix length used in http_error_text.
constexpr std::size_t kErrorBodyCharacters = 300;

// A 2xx body: blank is null, anything else must be exactly one JSON value. A parse failure is the JSON
// reader's own text.
Result<Json> json_reply_value(const std::string& text) {
    // A body of only white space counts as blank, so it becomes null rather than a parse error.
    if (trellis::trim_white_space(text).empty())
        return Json(nullptr);
    return trellis::parse_json(text);
}

}  // namespace

// The checks run in this order. Retryable statuses come first, so 202, although a 2xx, is retried,
// and their body is never decoded. 401 comes next. Anything else outside 200..299, such as 302 or
// 404, fails: for 404 with body "not found" the text is "HTTP 404: not found". A 2xx like 204 with
// an empty body yields null.
AttemptOutcome judge_attempt(Result<trellis::HttpReply> sent) {
    if (!sent)
        return Retry{connect_failure_text(sent.error().text)};
    const auto status = sent->status;
    if (status == 202 || status == 429 || status >= 500)
        return Retry{"HTTP " + std::to_string(status)};
    if (status == 401)
        return trellis::fail(unauthorized());
    const std::string text = trellis::decode_utf8_lossy(std::move(sent->body));
    if (status < 200 || status > 299)
        return trellis::fail(http_error_text(status, text));
    return json_reply_value(text);
}

// The text is exactly "401" with kind Unauthorized.
trellis::Error unauthorized() {
    return {"401", trellis::ErrorKind::Unauthorized};
}

std::string connect_failure_text(std::string_view client_text) {
    return "Nelze se spojit s Kavrino (" + std::string(client_text) + ")";
}

std::string http_error_text(std::uint16_t status, std::string_view body_text) {
    return "HTTP " + std::to_string(status) + ": " +
           std::string(trellis::first_characters(body_text, kErrorBodyCharacters));
}

}  // namespace kavrino
