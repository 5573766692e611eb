/*
 * Serves the embedded files over the internal scheme. register_asset_scheme marks the scheme
 * secure and sends its requests to on_request, which parses the URI, passes host and path to
 * answer_asset_request, and turns the answer's body, status, content type and policy into a WebKit
 * response. answer_asset_request looks the path up in the asset source, picks the content type
 * from the extension and, for HTML pages, adds a content-security policy that is completed with
 * the page's hashes unless modification is off.
 */
#include "asset_scheme.h"

#include <libsoup/soup.h>

#include "csp.h"

namespace trellis::gtk {
namespace {

std::string_view content_type_of(std::string_view path) {
    const auto dot = path.rfind('.');
    // Only the text after the last dot counts and the match is case-sensitive, so "INDEX.HTML",
    // "/a.b/file" and paths without a dot are served as application/octet-stream.
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (ext == "html" || ext == "htm")
        return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs")
        return "text/javascript; charset=utf-8";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "png")
        return "image/png";
    if (ext == "json")
        return "application/json";
    if (ext == "woff2")
        return "font/woff2";
    return "application/octet-stream";
}

bool is_html(std::string_view path) {
    return path.ends_with(".html") || path.ends_with(".htm");
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& config = *static_cast<const AppConfiguration*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
    const char* path = parsed ? g_uri_get_path(parsed) : nullptr;
    // An unparsable URI leaves host and path empty, which answer_asset_request turns into a 404.
    AssetResponse answer = answer_asset_request(config, host ? host : "", path ? path : "");

    // The body moves to the heap and the GBytes frees it through the free function, so the data
    // stays alive while WebKit reads the stream after this function returns.
    auto* body = new Bytes(std::move(answer.body));
    const gsize size = body->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer p) { delete static_cast<Bytes*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The memory stream holds its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!answer.csp.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", answer.csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

std::string asset_url(std::string_view page) {
    std::string url(kAssetOrigin);
    if (!page.starts_with('/'))
        url += '/';
    url += page;
    return url;
}

bool is_asset_url(std::string_view uri) {
    const std::string origin = std::string(kAssetOrigin) + "/";
    return uri.starts_with(origin);
}

AssetResponse answer_asset_request(const AppConfiguration& config, std::string_view host,
                                   std::string_view path) {
    AssetResponse answer;
    std::optional<Bytes> file;
    // One origin only, and the path is the table key byte for byte: no decoding, no normalising.
    if (host == "localhost")
        file = config.asset_source.get_asset(path);
    if (!file) {
        const std::string_view text = "not found";
        answer.status = 404;
        answer.content_type = "text/plain; charset=utf-8";
        // The 404 answer is short plain text; its csp stays empty, so no policy header is sent.
        answer.body.assign(text.begin(), text.end());
        return answer;
    }
    answer.status = 200;
    answer.content_type = content_type_of(path);
    answer.body = std::move(*file);
    // Non-HTML files, and every file when no policy is configured, get no Content-Security-Policy
    // header.
    if (is_html(path) && !config.security.content_security_policy.empty()) {
        answer.csp = config.security.csp_modification_off
                         ? config.security.content_security_policy
                         : complete_csp(config.security.content_security_policy,
                                        config.asset_source.page_csp_hashes(path));
    }
    return answer;
}

void register_asset_scheme(WebKitWebContext* context, const AppConfiguration& config) {
    const std::string scheme(kAssetScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // The configuration is only read in on_request and no destroy function is given, so nothing
    // here frees it.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                           const_cast<AppConfiguration*>(&config), nullptr);
}

}  // namespace trellis::gtk
