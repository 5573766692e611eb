#include "update_download.h"

#include "trellis/http.h"

namespace trellis {

Task<Result<std::string>> fetch_update_file(std::string url, std::size_t max_bytes, std::string ca_file) {
    if (!url.starts_with("https://"))
        co_return fail("not an https address: " + url);
    auto client = HttpClient::create({.max_body_bytes = max_bytes}, {.https_only = true, .ca_file = ca_file});
    if (!client)
        co_return fail(client.error());
    // A named request: g++ 12 destroys a braced temporary inside co_await twice.
    HttpRequest request{.method = "GET", .url = url, .headers = {}, .body = std::nullopt};
    auto reply = co_await client->send(std::move(request));
    if (!reply)
        co_return fail(reply.error());
    // Every other status, such as 404 or 304, fails with the address and the code.
    if (reply->status != 200)
        co_return fail(url + " answered HTTP " + std::to_string(reply->status));
    co_return std::move(reply->body);
}

}  // namespace trellis
