#pragma once
// URLs as the HTTP client sends them.
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

// The absolute http or https URL in curl's normal form. After the host, what may not stand in a URL (control
// characters, space, quotes, angle brackets, backquote, braces, DEL and every non-ASCII byte) is
// percent-encoded first, as browsers do; brackets, commas and existing escapes stay as they are. Fails with
// no text for anything that is no such URL.
Result<std::string> normalise_http_url(std::string_view text);

// Whether two normalised URLs name the same scheme, host and port (a scheme's default port when none is
// written), the test for keeping credentials across a redirect: the scheme counts too, so that a redirect
// from https to plain http on the same port never carries the token in the clear.
bool same_origin(const std::string& a, const std::string& b);

}  // namespace trellis
