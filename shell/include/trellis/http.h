#pragma once
// An HTTP/1.1 client over TLS for tasks of the runtime. Every transfer of the process runs on one HTTP I/O
// thread, so a waiting request holds no thread and any number may be in flight.
//
// A client serves one logical exchange (a request and its retries): it owns its connections, DNS answers
// and TLS sessions, and releases them when it is destroyed. It verifies server certificates (against the
// system's certificate authorities unless told otherwise), takes proxies from the environment, and follows
// up to 10 redirects without carrying "Authorization" to another host or port.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/async.h"
#include "trellis/result.h"

namespace trellis {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;  // sent as given: case is kept, extension methods are allowed
    std::string url;     // absolute; what must be percent-encoded is encoded on sending
    // Besides these the client sends only what HTTP/1.1 needs (Host, Content-Length): no user-agent, no
    // default "Accept", no "Expect".
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;  // sent whatever the method
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // the bytes as received; empty when reading the body failed after the head arrived
};

// Bounds that end an attempt against a peer that stops responding. There is no limit on the whole transfer's
// time, so a large reply that keeps arriving is never cut off for being slow.
struct HttpLimits {
    std::chrono::seconds connect_timeout{30};
    // Nothing sent or received for this long, before or after the reply's head, ends the transfer.
    std::chrono::seconds stall_timeout{60};
    // A reply body that grows past this many bytes ends the transfer as the bytes arrive; none: no bound.
    std::optional<std::size_t> max_body_bytes{};
};

// Which servers the client talks to. The default: http and https, certificates checked against the
// system's certificate authorities.
struct HttpTrust {
    // Plain http is refused, for the request and for every redirect.
    bool https_only = false;
    // A PEM file of certificate authorities that replaces the system's; empty: the system's.
    std::string ca_file{};
};

// RFC 9110 token: one or more of the letters, digits and !#$%&'*+-.^_`|~ (methods and header names).
bool is_http_token(std::string_view text);

class HttpClient {
  public:
    // Fails only when curl cannot set itself up, with "builder error".
    static Result<HttpClient> create(HttpLimits limits = {}, HttpTrust trust = {});

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends the request and follows redirects until the final reply has arrived. Fails with one line:
    // "builder error" (a URL that does not parse or that the trust refuses, a method or header that is not
    // allowed: nothing is sent), "error sending request for url (<url>)" (resolving, connecting, TLS, proxy,
    // or the peer broke off or stalled before the head of the reply), "error following redirect for url
    // (<url>)" (more than 10 redirects, or a target that is no URL the trust accepts), "reply body over <n>
    // bytes for url (<url>)" (the body passed `max_body_bytes`). One request at a time per client.
    Task<Result<HttpReply>> send(HttpRequest request);

  private:
    struct Connections;
    HttpClient(std::unique_ptr<Connections> connections, HttpLimits limits, HttpTrust trust);
    bool trusts_scheme(const std::string& url) const;

    std::unique_ptr<Connections> connections_;
    HttpLimits limits_;
    HttpTrust trust_;
};

}  // namespace trellis
