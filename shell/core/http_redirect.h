#pragma once
// Where a redirect sends the client, and with what.
#include <string>

#include "trellis/http.h"

namespace trellis {

// 301, 302, 303, 307 and 308: the statuses whose "Location" the client follows.
bool is_followed_redirect(long status);

// The request that goes to `target` (a normalised URL) after `status` redirected `request`, as browsers do
// it: 303 turns every method but HEAD into a GET without body, 301 and 302 do that to POST only, 307 and 308
// keep method and body. Credentials stay only when the target has the request's scheme, host and port.
HttpRequest redirected_request(HttpRequest request, long status, std::string target);

}  // namespace trellis
