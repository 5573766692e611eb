/*
 * Sends one request to the service up to kAttempts times. send_with_retry builds the request once
 * with service_request and hands each reply to judge_attempt, which either ends the exchange with
 * a result or asks for a retry with a failure text. retry_pause waits between attempts. Once all
 * attempts are spent, only the last failure text is returned.
 */
#include "http_exchange.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <utility>
#include <variant>

#include "attempt_judgement.h"
#include "kavrino/build_settings.h"

namespace kavrino {
namespace {

using trellis::Json;
using trellis::Result;

constexpr std::uint32_t kAttempts = 4;

// Every request carries the bearer token, the client id and Accept. Content-Type and the compact
// JSON body are added only when a body is given, so a request without one sends neither.
trellis::HttpRequest service_request(std::string method, std::string url, const std::string& token,
                                     const std::optional<Json>& body) {
    trellis::HttpRequest request{.method = std::move(method),
                                 .url = std::move(url),
                                 .headers = {{"Authorization", "Bearer " + token},
                                             {"X-Api-Client-Id", std::string(API_CLIENT_ID)},
                                             {"Accept", "application/json"}},
                                 .body = std::nullopt};
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = trellis::to_compact_json(*body);
    }
    return request;
}

}  // namespace

trellis::Task<Result<Json>> send_with_retry(std::string method, std::string url, std::string token,
                                            std::optional<Json> body, ExchangeTiming timing) {
    auto client = trellis::HttpClient::create(timing.limits);
    if (!client)
        co_return trellis::fail(connect_failure_text(client.error().text));
    // The method is checked before the request is built, so a bad method fails without any attempt
    // on the network.
    if (!trellis::is_http_token(method))
        co_return trellis::fail("invalid HTTP method");
    const auto request = service_request(std::move(method), std::move(url), token, body);
    std::string last_failure;
    for (std::uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        auto outcome = judge_attempt(co_await client->send(request));
        if (auto* result = std::get_if<Result<Json>>(&outcome))
            co_return std::move(*result);
        last_failure = std::move(std::get<Retry>(outcome).failure);
        // The pause follows every failed attempt, the fourth included, so an exchange that keeps
        // failing waits 800 + 1,600 + 3,200 + 4,000 ms before it fails.
        co_await retry_pause(attempt, timing.first_pause);
    }
    co_return trellis::fail(std::move(last_failure));
}

std::chrono::milliseconds retry_pause_length(std::uint32_t attempt, std::chrono::milliseconds first_pause) {
    // The first pause shifted left by the attempt, capped at five times the first: 800 << 3 would be 6,400.
    const unsigned factor = attempt < 3 ? 1u << attempt : 5u;
    return first_pause * factor;
}

trellis::Task<void> retry_pause(std::uint32_t attempt, std::chrono::milliseconds first_pause) {
    asio::steady_timer timer(co_await asio::this_coro::executor, retry_pause_length(attempt, first_pause));
    std::error_code cancelled;  // only cancelling ends a timer early, and then the pause is simply over
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
}

}  // namespace kavrino
