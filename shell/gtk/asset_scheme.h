#pragma once
// The internal "trellis" scheme that serves the embedded web files to the webview.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "trellis/config.h"

namespace trellis::gtk {

inline constexpr std::string_view kAssetScheme = "trellis";
inline constexpr std::string_view kAssetOrigin = "trellis://localhost";

// The address under which the page at a window's "url" (such as "index.html") is served.
std::string asset_url(std::string_view page);

// True when the address is served from the embedded files (the page is local).
bool is_asset_url(std::string_view uri);

// What the scheme answers for one request path: status, content type, body and, for HTML, the completed
// content-security policy. Kept apart from WebKit so it can be tested on its own.
struct AssetResponse {
    int status = 404;
    std::string content_type;
    std::string csp;  // empty: no Content-Security-Policy header
    Bytes body;
};
AssetResponse answer_asset_request(const AppConfiguration& config, std::string_view host,
                                   std::string_view path);

// Registers the scheme on the context; the configuration must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AppConfiguration& config);

}  // namespace trellis::gtk
