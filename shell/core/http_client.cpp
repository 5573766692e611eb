/*
 * Sends HTTP requests through curl, each client with its own connection cache, DNS answers and TLS
 * sessions. send checks and normalises the request, hands each attempt to transfer, and follows
 * redirects itself, re-checking the scheme on each hop. Failures come back as short texts naming
 * the URL; a failed create or an unsendable request gives "builder error".
 */
#include <curl/curl.h>

#include <algorithm>
#include <string_view>

#include "http_io.h"
#include "http_redirect.h"
#include "http_transfer.h"
#include "http_url.h"
#include "trellis/http.h"

namespace trellis {
namespace {

// Counted from 0 on the first attempt, so ten redirects are followed and the eleventh redirect
// reply fails.
constexpr int kMaxRedirects = 10;
constexpr const char* kBuilderError = "builder error";

// The characters of an HTTP token: letters, digits and these symbols; spaces, separators and
// non-ASCII bytes are refused.
bool is_token_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Control characters would end the header line early or smuggle in another one.
bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control character allowed; bytes at 0x80 and above pass.
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool can_be_sent(const HttpRequest& request) {
    return is_http_token(request.method) &&
           std::ranges::all_of(request.headers, [](const HttpHeader& header) {
               return is_http_token(header.name) && is_header_value(header.value);
           });
}

std::string failure_for_url(std::string_view kind, std::string_view url) {
    return std::string(kind) + " for url (" + std::string(url) + ")";
}

}  // namespace

bool is_http_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_token_character);
}

// Owns the curl share handle and cleans it up when the client goes; it is held behind a pointer,
// so moving a client leaves the handle where it is.
struct HttpClient::Connections {
    explicit Connections(CURLSH* share) : share(share) {}
    ~Connections() { curl_share_cleanup(share); }
    CURLSH* const share;
};

HttpClient::HttpClient(std::unique_ptr<Connections> connections, HttpLimits limits, HttpTrust trust)
    : connections_(std::move(connections)), limits_(limits), trust_(std::move(trust)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpLimits limits, HttpTrust trust) {
    // The I/O thread is started before any transfer of this client can need it.
    start_http_io();
    CURLSH* share = curl_share_init();
    if (!share)
        return fail(kBuilderError);
    auto connections = std::make_unique<Connections>(share);
    // The client's own connection cache, DNS answers and TLS sessions: nothing is shared between clients.
    for (const auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        // A failed option fails create, and the Connections object still cleans up the share
        // handle.
        if (curl_share_setopt(share, CURLSHOPT_SHARE, data) != CURLSHE_OK)
            return fail(kBuilderError);
    }
    return HttpClient(std::move(connections), limits, std::move(trust));
}

// Normalised URLs begin with their lower-case scheme.
bool HttpClient::trusts_scheme(const std::string& url) const {
    return !trust_.https_only || url.starts_with("https://");
}

Task<Result<HttpReply>> HttpClient::send(HttpRequest request) {
    auto url = normalise_http_url(request.url);
    // A URL that cannot be normalised, a non-https URL under https_only, or a bad method or header
    // all fail before anything is sent.
    if (!url || !trusts_scheme(*url) || !can_be_sent(request))
        co_return fail(kBuilderError);
    request.url = std::move(*url);
    for (int redirects = 0;; ++redirects) {
        auto outcome = co_await transfer(connections_->share, request, limits_, trust_);
        // Without a reply head, the attempt counts as never answered, whatever curl's result.
        if (!outcome.head_arrived)
            co_return fail(failure_for_url("error sending request", request.url));
        if (outcome.body_over_limit) {
            const std::string limit = std::to_string(*limits_.max_body_bytes);
            co_return fail(failure_for_url("reply body over " + limit + " bytes", request.url));
        }
        // A redirect status without a target URL is returned as an ordinary reply.
        if (!is_followed_redirect(outcome.status) || outcome.redirect_url.empty()) {
            // A body that broke off counts as none: the status alone has arrived whole.
            co_return HttpReply{.status = static_cast<std::uint16_t>(outcome.status),
                                .body = outcome.result == CURLE_OK ? std::move(outcome.body) : std::string()};
        }
        auto target = normalise_http_url(outcome.redirect_url);
        if (!target || !trusts_scheme(*target) || redirects == kMaxRedirects)
            co_return fail(failure_for_url("error following redirect", outcome.redirect_url));
        request = redirected_request(std::move(request), outcome.status, std::move(*target));
    }
}

}  // namespace trellis
