#include "http_transfer.h"

#include <strings.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http_io.h"

namespace trellis {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct Receiver {
    CURL* easy;
    std::optional<std::size_t> max_body_bytes;
    TransferOutcome outcome;
};

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto& receiver = *static_cast<Receiver*>(user);
    auto& outcome = receiver.outcome;
    if (receiver.max_body_bytes && size * count > *receiver.max_body_bytes - outcome.body.size()) {
        outcome.body_over_limit = true;
        return 0;  // ends the transfer before the bytes are kept
    }
    try {
        outcome.body.append(data, size * count);
    } catch (...) {  // out of memory: no exception may cross curl
        return 0;    // ends the transfer like any failure while reading the body
    }
    return size * count;
}

// curl hands over every header line of every reply; an empty line closes a head.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto& receiver = *static_cast<Receiver*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(receiver.easy, CURLINFO_RESPONSE_CODE, &status);
        receiver.outcome.head_arrived = status >= 200;
    }
    return size * count;
}

bool has_header(const HttpRequest& request, const char* name) {
    for (const auto& header : request.headers) {
        if (strcasecmp(header.name.c_str(), name) == 0)
            return true;
    }
    return false;
}

// The caller's headers, and curl's own defaults switched off where the caller gave none. Empty when the list
// cannot be made whole.
HeaderList header_list(const HttpRequest& request) {
    std::vector<std::string> lines;
    for (const auto& header : request.headers)
        lines.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    if (!has_header(request, "Accept"))
        lines.emplace_back("Accept:");
    if (!has_header(request, "Content-Type"))
        lines.emplace_back("Content-Type:");
    lines.emplace_back("Expect:");
    HeaderList list;
    for (const auto& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer)
            return nullptr;
        list.release();
        list.reset(longer);
    }
    return list;
}

void configure_trust(CURL* easy, const HttpTrust& trust) {
    const char* protocols = trust.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    // The client follows redirects itself; this keeps curl from ever following one on another scheme.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!trust.ca_file.empty()) {
        // In place of the system's authorities: the built-in directory would still vouch for others.
        curl_easy_setopt(easy, CURLOPT_CAINFO, trust.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

void configure(CURL* easy, CURLSH* share, const HttpRequest& request, const curl_slist* headers,
               const HttpLimits& limits, const HttpTrust& trust, Receiver& receiver) {
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    configure_trust(easy, trust);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Signals are process-wide; the I/O thread must not touch them.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count() * 1000));
    // Less than one byte a second over the stall time: the peer is gone or stuck.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
    // A proxy's answer to CONNECT is no reply of ours.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiver);
}

}  // namespace

Task<TransferOutcome> transfer(CURLSH* share, HttpRequest request, HttpLimits limits, HttpTrust trust) {
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    const HeaderList headers = header_list(request);
    Receiver receiver{easy.get(), limits.max_body_bytes, {}};
    if (!easy || !headers) {
        receiver.outcome.result = CURLE_OUT_OF_MEMORY;
        co_return receiver.outcome;
    }
    configure(easy.get(), share, request, headers.get(), limits, trust, receiver);
    receiver.outcome.result = co_await perform_transfer(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &receiver.outcome.status);
    char* location = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        receiver.outcome.redirect_url = location;
    co_return std::move(receiver.outcome);
}

}  // namespace trellis
