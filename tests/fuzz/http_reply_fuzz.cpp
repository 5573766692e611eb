// The judgement of one attempt's reply: input "<status>\n<body bytes>". Busy and failing statuses are
// retried, a refusal's text carries at most 300 characters of the body as valid UTF-8, and a 2xx body is
// null, one JSON value or the JSON reader's text; gql then takes its data or its first error from the value.
#include <charconv>
#include <string>

#include "attempt_judgement.h"
#include "fuzz_support.h"
#include "graphql_reply.h"
#include "trellis/text.h"

namespace {

// Counts characters as bytes that are not UTF-8 continuation bytes (10xxxxxx); "čaj" is four bytes
// but three characters.
std::size_t characters_in(std::string_view text) {
    return std::ranges::count_if(text,
                                 [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
}

// A refusal must read "HTTP <status>: " followed by the excerpt, e.g. "HTTP 404: nope".
void check_refusal(const std::string& text, std::uint16_t status, const std::string& body) {
    const std::string prefix = "HTTP " + std::to_string(status) + ": ";
    fuzz::require(text.starts_with(prefix), "a refusal names its status");
    const std::string_view excerpt = std::string_view(text).substr(prefix.size());
    // The excerpt must come back unchanged from the lossy decoder.
    fuzz::require(trellis::decode_utf8_lossy(std::string(excerpt)) == excerpt, "the excerpt is valid UTF-8");
    fuzz::require(characters_in(excerpt) <= 300, "the excerpt is at most 300 characters");
    // The comparison is with the decoded body, so an excerpt in which bad bytes were already
    // replaced still matches the body's start.
    fuzz::require(trellis::decode_utf8_lossy(body).starts_with(excerpt), "the excerpt is the body's start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only the first newline splits: the body keeps any further newlines.
    const auto parts = fuzz::parts_of(fuzz::text_of(data, size), '\n', 2);
    std::uint16_t status = 0;
    // Parsing into std::uint16_t rejects values above 65535 with an error, so those inputs are
    // skipped.
    const auto [end, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), status);
    if (parts.size() < 2 || error != std::errc() || end != parts[0].data() + parts[0].size())
        return 0;
    const std::string body(parts[1]);
    auto outcome = kavrino::judge_attempt(trellis::HttpReply{.status = status, .body = body});
    if (const auto* retry = std::get_if<kavrino::Retry>(&outcome)) {
        // 202 counts as busy here, so it is retried even though it lies inside 2xx.
        fuzz::require(status == 202 || status == 429 || status >= 500,
                      "only busy and failing statuses retry");
        fuzz::require(retry->failure == "HTTP " + std::to_string(status), "a retry names its status");
        return 0;
    }
    const auto& result = std::get<trellis::Result<trellis::Json>>(outcome);
    // 401 is tested before the 2xx range because it fails without the "HTTP 401: " excerpt form
    // that other refusals carry.
    if (status == 401) {
        fuzz::require(!result && result.error().text == "401" &&
                          result.error().kind == trellis::ErrorKind::Unauthorized,
                      "401 is the text 401, of the kind Unauthorized");
    } else if (status < 200 || status > 299) {
        fuzz::require(!result, "a status outside 2xx fails");
        check_refusal(result.error().text, status, body);
    } else if (!result) {
        fuzz::require(fuzz::names_a_place(result.error().text),
                      "a 2xx body that is no JSON gives the reader's text");
    } else {
        fuzz::require(!trellis::to_compact_json(*result).empty(), "the value can be sent to the page");
        const auto data = kavrino::graphql_result(*result);
        // Checks only that gql's step gives either data or a non-empty text, for any JSON value
        // that the reply step accepted.
        fuzz::require(data || !data.error().text.empty(), "a GraphQL reply gives its data or a text");
    }
    return 0;
}
