/*
 * Builds the follow-up request for a redirect in two steps. First, a method rewrite turns some
 * requests into bodiless GETs and strips the headers that described the body. Then an origin check
 * strips credential headers. The origin test reads the old URL, so the new target is assigned only
 * at the end.
 */
#include "http_redirect.h"

#include <strings.h>

#include <algorithm>
#include <initializer_list>

#include "http_url.h"

namespace trellis {
namespace {

bool becomes_get(const std::string& method, long status) {
    if (status == 303)
        return method != "GET" && method != "HEAD";
    return (status == 301 || status == 302) && method == "POST";
}

void drop_headers(HttpRequest& request, std::initializer_list<const char*> names) {
    std::erase_if(request.headers, [&](const HttpHeader& header) {
        return std::ranges::any_of(
            names, [&](const char* name) { return strcasecmp(header.name.c_str(), name) == 0; });
    });
}

}  // namespace

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpRequest redirected_request(HttpRequest request, long status, std::string target) {
    if (becomes_get(request.method, status)) {
        request.method = "GET";
        request.body.reset();
        drop_headers(request, {"Content-Type", "Content-Encoding", "Content-Length", "Transfer-Encoding"});
    }
    if (!same_origin(request.url, target))
        drop_headers(request, {"Authorization", "Proxy-Authorization", "Cookie"});
    request.url = std::move(target);
    return request;
}

}  // namespace trellis
