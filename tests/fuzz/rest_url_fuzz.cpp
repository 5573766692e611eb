// A page's REST path joined to the service's root and put in the form in which it is sent: whatever the
// path, the URL names the service's host and port, holds nothing that must be percent-encoded, and keeps
// its form when normalised again.
#include "fuzz_support.h"
#include "http_url.h"
#include "kavrino/build_settings.h"
#include "rest_call.h"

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
    fuzz::require(trellis::same_host_and_port(*sent, std::string(kavrino::REST_ROOT)),
                  "a path never leads off the service's host and port");
    fuzz::require(sent->find_first_of(std::string_view("\"<>`{} \x7f", 9)) == std::string::npos &&
                      std::ranges::none_of(*sent, [](char c) { return static_cast<unsigned char>(c) < 0x20 ||
                                                                   static_cast<unsigned char>(c) >= 0x80; }),
                  "what may not stand in a URL is percent-encoded");
    fuzz::require(trellis::normalise_http_url(*sent) == sent, "the normal form is stable");
    return 0;
}
