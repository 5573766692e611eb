/*
 * Normalises and compares HTTP URLs with curl's URL API. Raw text is first percent-encoded after
 * the host, then parsed into a CURLU handle, and single parts are read back as owned strings. Each
 * helper turns a curl failure into a null handle or an empty string, so callers test only for
 * that.
 */
#include "http_url.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

namespace trellis {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

Url parse(const std::string& text) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

// An empty string stands for a part that is missing or could not be read, so two absent parts
// compare equal.
std::string part(const Url& url, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK)
        return {};
    std::string text(value);
    curl_free(value);
    return text;
}

bool must_be_encoded(unsigned char byte) {
    switch (byte) {
        case '"':
        case '<':
        case '>':
        case '`':
        case '{':
        case '}':
            return true;
        default:
            return byte <= 0x20 || byte >= 0x7F;
    }
}

std::string encode_after_host(std::string_view text) {
    const auto scheme_end = text.find("://");
    const auto host_end =
        scheme_end == std::string_view::npos ? text.size() : text.find_first_of("/?#", scheme_end + 3);
    std::string encoded(text.substr(0, host_end));
    for (const char c : text.substr(std::min(host_end, text.size()))) {
        const auto byte = static_cast<unsigned char>(c);
        if (!must_be_encoded(byte)) {
            encoded += c;
            continue;
        }
        // Two uppercase hex digits, high nibble first: byte 0x7F gives "%7F".
        static constexpr char kHex[] = "0123456789ABCDEF";
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

}  // namespace

Result<std::string> normalise_http_url(std::string_view text) {
    const Url url = parse(encode_after_host(text));
    if (!url)
        return fail(std::string());
    const std::string scheme = part(url, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return fail(std::string());
    return part(url, CURLUPART_URL);
}

bool same_origin(const std::string& a, const std::string& b) {
    const Url first = parse(a), second = parse(b);
    return first && second && part(first, CURLUPART_SCHEME) == part(second, CURLUPART_SCHEME) &&
           strcasecmp(part(first, CURLUPART_HOST).c_str(), part(second, CURLUPART_HOST).c_str()) == 0 &&
           part(first, CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
               part(second, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

}  // namespace trellis
