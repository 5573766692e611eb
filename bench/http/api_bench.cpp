// Measures the command api against a loopback service: its per-call cost next to a plain libcurl request for
// the same thing, and a batch of concurrent calls to a slow route (wall time and the process's threads).
// Usage: api_bench <service origin>. bench/http/run starts the fake service and a session with a keyring.
#include <curl/curl.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api_command.h"
#include "kavrino/build_settings.h"
#include "rest_call.h"
#include "token_store.h"
#include "trellis/async.h"

namespace {

using Clock = std::chrono::steady_clock;
using trellis::Json;

// Each sequential measurement runs this many calls; median() then picks index 1000 / 2 = 500 of
// the sorted samples.
constexpr int kSequentialCalls = 1000;
// All 200 calls are started before any is awaited. If they overlap, the batch takes about
// kSlowRouteMs; if they ran one after another, it would take 200 × 500 ms = 100 s.
constexpr int kConcurrentCalls = 200;
constexpr int kSlowRouteMs = 500;
// main writes this token to the keyring. rest_only_call and the plain libcurl headers pass it
// directly, so every path sends the same bearer token.
const std::string kFakeToken = std::string(kavrino::TOKEN_PREFIX) + "fake-benchmark-token";

// Returns a double, so sub-millisecond per-call costs keep their fractions.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's order untouched. For an even count it
// returns the upper of the two middle values, and the vector must not be empty.
double median(std::vector<double> samples) {
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

// On Linux, /proc/self/task holds one entry per thread of this process, so the entry count is the
// current thread count.
int thread_count() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// The call is built as the page would send it. The responder drops what it is given; the result
// reaches the caller through co_return instead.
trellis::Task<trellis::Result<Json>> api_call(std::string origin, std::string path) {
    trellis::CommandCall call{"api", Json{{"method", "GET"}, {"path", std::move(path)}},
                              trellis::Responder([](trellis::Result<Json>) {})};
    // Built outside the co_await: g++ 12 destroys temporaries of a braced list inside one twice.
    kavrino::RestService service{.root = origin + "/v1", .timing = {}};
    co_return co_await kavrino::api(call, std::move(service));
}

// The same request without the command around it: the HTTP layer alone, with the token already at hand.
trellis::Task<trellis::Result<Json>> rest_only_call(std::string origin, std::string path) {
    // Uses the same root as api_call, so both request origin + "/v1" + path.
    kavrino::RestService service{.root = origin + "/v1", .timing = {}};
    // The token is passed in directly, so no keyring read is part of this measurement.
    co_return co_await kavrino::rest_call(kFakeToken, "GET", std::move(path), std::nullopt,
                                          std::move(service));
}

// Completes a promise from the task's own thread (asio::use_future would start asio's system thread pool).
std::future<trellis::Result<Json>> start(trellis::Task<trellis::Result<Json>> task) {
    // A shared_ptr lets the completion lambda capture a copyable handle instead of the move-only
    // promise; the promise lives until the handler has run.
    auto promise = std::make_shared<std::promise<trellis::Result<Json>>>();
    auto future = promise->get_future();
    // The handler runs when the task completes, and set_value wakes whoever is blocked in get() or
    // wait_for() on the future.
    asio::co_spawn(trellis::runtime(), std::move(task),
                   [promise](std::exception_ptr, trellis::Result<Json> result) {
                       promise->set_value(std::move(result));
                   });
    return future;
}

std::future<trellis::Result<Json>> start_api_call(const std::string& origin, const std::string& path) {
    return start(api_call(origin, path));
}

// libcurl write callback that takes every byte and keeps none. Returning anything other than size
// * count would make libcurl abort the transfer.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The same request as api sends, with a fresh handle (so a fresh connection) each time, as each exchange has.
bool plain_curl_get(const std::string& url, curl_slist* headers) {
    // A new easy handle per call, and it is cleaned up afterwards, so no connection is reused
    // between requests.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    // ok is true only if the transfer succeeded and the status is exactly 200. getinfo runs only
    // after a successful perform, and a 204 or a redirect counts as a failure.
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(curl);
    return ok;
}

// Tells the fake service to answer /v1/slow after kSlowRouteMs with an empty JSON object. The rule
// is an array of one entry whose replies list holds one reply.
bool script_slow_route(const std::string& origin) {
    const std::string rules =
        Json::array(
            {{{"path", "/v1/slow"}, {"replies", {{{"delay", kSlowRouteMs}, {"body", Json::object()}}}}}})
            .dump();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (origin + "/__fake/script").c_str());
    // libcurl does not copy POSTFIELDS, so rules must stay alive until perform returns, which the
    // local does. Setting the field also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, rules.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // Only the transfer is checked here; the fake service's status code is not read.
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    return ok;
}

template <class Call>
std::vector<double> time_sequentially(Call call, int& failures) {
    std::vector<double> samples;
    for (int i = 0; i < kSequentialCalls; ++i) {
        const auto start = Clock::now();
        if (!call())
            ++failures;
        // The timings of failed calls are kept too, which is why failures are reported next to the
        // medians.
        samples.push_back(milliseconds_since(start));
    }
    return samples;
}

// Both measurements return how many of their calls failed: timings of failed calls measure nothing.
int sequential_calls(const std::string& origin) {
    const std::string path = "/api/users/current";
    int failures = 0;
    const double api_ms =
        median(time_sequentially([&] { return start_api_call(origin, path).get().has_value(); }, failures));
    // Reads the token that main wrote, isolating the keyring's share of the api command's cost.
    const double key_ms = median(time_sequentially([] { return kavrino::get_key().has_value(); }, failures));
    const double rest_ms = median(
        time_sequentially([&] { return start(rest_only_call(origin, path)).get().has_value(); }, failures));

    // The header list is built once and reused by all requests, so building it is not timed.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + kFakeToken).c_str());
    headers = curl_slist_append(headers, ("X-Api-Client-Id: " + std::string(kavrino::API_CLIENT_ID)).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    const std::string url = origin + "/v1" + path;
    const double curl_ms = median(time_sequentially([&] { return plain_curl_get(url, headers); }, failures));
    curl_slist_free_all(headers);

    std::printf("%d sequential calls of GET %s (median per call)\n", kSequentialCalls, path.c_str());
    std::printf("  api command           %7.3f ms\n", api_ms);
    std::printf("  HTTP layer alone      %7.3f ms (the REST call with the token at hand)\n", rest_ms);
    std::printf("  keyring read alone    %7.3f ms\n", key_ms);
    std::printf("  plain libcurl         %7.3f ms (a fresh handle per request, like the exchange)\n",
                curl_ms);
    // A difference of medians, not a median of differences: for example, 1.2 − 0.9 = 0.3 ms.
    std::printf("  overhead of api       %7.3f ms over plain libcurl\n", api_ms - curl_ms);
    if (failures)
        std::printf("  FAILED calls: %d\n", failures);
    return failures;
}

struct Batch {
    double milliseconds = 0;
    int threads_before = 0;
    int threads_peak = 0;
    int failures = 0;
};

template <class StartCall>
Batch run_batch(StartCall start_call) {
    // The thread count is taken before any call starts. The peak begins at that value, so it is
    // never lower.
    Batch batch{.threads_before = thread_count()};
    batch.threads_peak = batch.threads_before;
    const auto start_time = Clock::now();
    std::vector<std::future<trellis::Result<Json>>> calls;
    // Every call is started before any is awaited, so they can all be pending at once.
    for (int i = 0; i < kConcurrentCalls; ++i)
        calls.push_back(start_call());
    for (auto& call : calls) {
        // The thread count is sampled every 2 ms, only while some call is still pending.
        while (call.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            batch.threads_peak = std::max(batch.threads_peak, thread_count());
        if (!call.get())
            ++batch.failures;
    }
    // Wall time from the first start to the last completion.
    batch.milliseconds = milliseconds_since(start_time);
    return batch;
}

void print_batch(const char* what, const Batch& batch) {
    // The "after" count is read at print time, once every call of the batch has finished.
    std::printf("  %-20s %7.1f ms, threads %d before, at most %d during, %d after%s\n", what,
                batch.milliseconds, batch.threads_before, batch.threads_peak, thread_count(),
                batch.failures ? ", FAILED calls" : "");
}

int concurrent_calls(const std::string& origin) {
    std::printf("%d concurrent calls to a route that answers after %d ms\n", kConcurrentCalls, kSlowRouteMs);
    const Batch api = run_batch([&] { return start_api_call(origin, "/slow"); });
    print_batch("api command", api);
    const Batch rest = run_batch([&] { return start(rest_only_call(origin, "/slow")); });
    print_batch("HTTP layer alone", rest);
    return api.failures + rest.failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <service origin>\n", argv[0]);
        return 2;
    }
    const std::string origin = argv[1];
    // The token must be in the keyring and the slow route scripted before any measurement. If
    // either fails, the program exits with status 1.
    if (!kavrino::key_entry().write(kFakeToken) || !script_slow_route(origin)) {
        std::fprintf(stderr, "api_bench: the keyring or the fake service is not available\n");
        return 1;
    }
    // One call first, so that one-time set-up (the keyring session, the HTTP thread) is not measured.
    (void)start_api_call(origin, "/api/users/current").get();
    // The concurrent batches run even when sequential calls failed; failures from both parts are
    // summed.
    const int failures = sequential_calls(origin) + concurrent_calls(origin);
    (void)kavrino::key_entry().remove();
    if (failures) {
        std::fprintf(stderr, "api_bench: %d measured calls failed, so the figures above do not hold\n",
                     failures);
        return 1;
    }
    return 0;
}
