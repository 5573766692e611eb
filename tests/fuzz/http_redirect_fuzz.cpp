// Following a redirect: input "<status> <method>\n<request URL>\n<redirect target>". Credentials go only
// to the request's own scheme, host and port, 303 (and 301 and 302 after POST) turn into a GET without
// body, 307 and 308 keep method and body.
#include <strings.h>

#include <algorithm>
#include <charconv>

#include "fuzz_support.h"
#include "http_redirect.h"
#include "http_url.h"

namespace {

// Header names are compared with strcasecmp, so "authorization" or "COOKIE" on the redirected
// request counts the same as the spelling used when the request was built.
bool has_header(const trellis::HttpRequest& request, const char* name) {
    return std::ranges::any_of(
        request.headers, [&](const auto& header) { return strcasecmp(header.name.c_str(), name) == 0; });
}

// The request handed in always carries Authorization, Cookie, Content-Type and X-Api-Client-Id
// plus a body, so every property below is judged against a known starting set of headers.
void check_redirect(const trellis::HttpRequest& request, long status, const std::string& target) {
    const auto next = trellis::redirected_request(request, status, target);
    fuzz::require(next.url == target, "the request goes to the target");
    const bool same_place = trellis::same_origin(request.url, target);
    fuzz::require(same_place == trellis::same_origin(target, request.url), "the origin test is symmetric");
    fuzz::require(has_header(next, "Authorization") == same_place, "credentials stay with their origin");
    fuzz::require(has_header(next, "Cookie") == same_place, "cookies stay with their origin");
    // X-Api-Client-Id is neither a credential nor tied to the body, so it must survive every
    // redirect, whether or not the target shares the request's origin.
    fuzz::require(has_header(next, "X-Api-Client-Id"), "other headers are kept");
    // Worked cases: 303 after PUT becomes GET, 303 after HEAD keeps HEAD, 302 after PUT keeps PUT,
    // 301 after POST becomes GET; 307 and 308 never match, so they keep method and body.
    const bool becomes_get = (status == 303 && request.method != "GET" && request.method != "HEAD") ||
                             ((status == 301 || status == 302) && request.method == "POST");
    if (becomes_get) {
        fuzz::require(next.method == "GET" && !next.body && !has_header(next, "Content-Type"),
                      "a GET without body follows");
    } else {
        fuzz::require(next.method == request.method && next.body == request.body, "method and body are kept");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The third part keeps the rest of the input, newlines included, and inputs with fewer than
    // two newlines give fewer than three parts and are skipped.
    const auto lines = fuzz::parts_of(fuzz::text_of(data, size), '\n', 3);
    if (lines.size() < 3)
        return 0;
    // parts_of always returns at least one part, so head[0] exists even when the first line holds
    // no space; the size check below then drops such lines.
    const auto head = fuzz::parts_of(lines[0], ' ', 2);
    long status = 0;
    // The status must take the whole first word: "301x GET" stops early, so end falls short and
    // the input is skipped.
    const auto [end, error] = std::from_chars(head[0].data(), head[0].data() + head[0].size(), status);
    if (head.size() < 2 || error != std::errc() || end != head[0].data() + head[0].size())
        return 0;
    // Both URLs are used in their normal form, so the target compared with next.url is the
    // normalised text, not the raw line.
    const auto from = trellis::normalise_http_url(lines[1]);
    const auto target = trellis::normalise_http_url(lines[2]);
    if (!from || !target)
        return 0;
    // Reflexivity is checked for every pair of parsed URLs, before the status decides whether a
    // redirect is followed at all.
    fuzz::require(trellis::same_origin(*from, *from), "a URL has its own origin");
    if (!trellis::is_followed_redirect(status))
        return 0;
    const trellis::HttpRequest request{.method = std::string(head[1]),
                                       .url = *from,
                                       .headers = {{"Authorization", "Bearer token"},
                                                   {"Cookie", "session=1"},
                                                   {"Content-Type", "application/json"},
                                                   {"X-Api-Client-Id", "client"}},
                                       .body = "{}"};
    check_redirect(request, status, *target);
    return 0;
}
