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

trellis::Task<trellis::Result<trellis::Json>> rest_call(std::string token, std::string method,
                                                        std::string path, std::optional<trellis::Json> body,
                                                        RestService service) {
    if (!is_admitted_path(path))
        co_return trellis::fail("neplatna cesta");
    co_return co_await send_with_retry(std::move(method), service.root + path, std::move(token),
                                       std::move(body), service.timing);
}

}  // namespace kavrino
