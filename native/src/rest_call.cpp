#include "rest_call.h"

#include <string_view>

namespace kavrino {
namespace {

// Only a path is admitted, so every URL stays under the root: "//host" keeps the root's host, "://"
// anywhere (the query included) could name another.
bool is_admitted_path(std::string_view path) {
    return path.starts_with('/') && !path.contains("://");
}

}  // namespace

std::optional<std::string> rest_url(std::string_view root, std::string_view path) {
    if (!is_admitted_path(path))
        return std::nullopt;
    return std::string(root).append(path);
}

trellis::Task<trellis::Result<trellis::Json>> rest_call(std::string token, std::string method,
                                                        std::string path, std::optional<trellis::Json> body,
                                                        RestService service) {
    auto url = rest_url(service.root, path);
    if (!url)
        co_return trellis::fail("neplatna cesta");
    co_return co_await send_with_retry(std::move(method), std::move(*url), std::move(token), std::move(body),
                                       service.timing);
}

}  // namespace kavrino
