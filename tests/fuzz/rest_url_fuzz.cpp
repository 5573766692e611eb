// A page's REST path joined to the service's root and put in the form in which it is sent: whatever the
// path, the URL names the service's host and port, holds nothing that must be percent-encoded, and keeps
// its form when normalised again.
#include <algorithm>

#include "fuzz_support.h"
#include "http_url.h"
#include "kavrino/build_settings.h"
#include "rest_call.h"

namespace {

// Printable ASCII but for the characters that browsers percent-encode after the host.
bool may_stand_in_url(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && std::string_view("\"<>`{}").find(c) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path = fuzz::text_of(data, size);
    const auto url = kavrino::rest_url(kavrino::REST_ROOT, path);
    if (!url) {
        fuzz::require(!path.starts_with('/') || path.contains("://"), "only such paths are refused");
        return 0;
    }
    const auto sent = trellis::normalise_http_url(*url);
    if (!sent)
        return 0;
    fuzz::require(trellis::same_origin(*sent, std::string(kavrino::REST_ROOT)),
                  "a path never leads off the service's origin");
    fuzz::require(std::ranges::all_of(*sent, may_stand_in_url),
                  "what may not stand in a URL is percent-encoded");
    fuzz::require(trellis::normalise_http_url(*sent) == sent, "the normal form is stable");
    return 0;
}
