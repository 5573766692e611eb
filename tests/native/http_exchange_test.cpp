// The exchange with the service against the fake service on loopback: what each reply comes to, what goes
// out on the wire, the client's failure texts, hostile replies, and the pauses between attempts.
#include "http_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <span>
#include <thread>
#include <vector>

#include "attempt_judgement.h"
#include "fake_service.h"
#include "kavrino/build_settings.h"
#include "result_text.h"
#include "run_task.h"

namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::failure;
using testing_support::FakeService;
using testing_support::run_task;
using trellis::Json;
using trellis::Result;

// Sent as the bearer token; the header test compares the authorization value against it verbatim.
constexpr const char* kToken = "kvr_pat_fake-test-token";
const Json kOk = {{"ok", true}};

// Short waits, so that retried cases take milliseconds; the real schedule has a test of its own.
const kavrino::ExchangeTiming kQuick{.first_pause = 1ms,
                                     .limits = {.connect_timeout = 5s, .stall_timeout = 1s}};

// Runs one exchange to completion with kQuick, so retries cost milliseconds. With the defaults,
// the token is kToken and there is no body, so no content headers are sent.
Result<Json> run_exchange(const std::string& method, const std::string& url,
                          std::optional<Json> body = std::nullopt, const std::string& token = kToken) {
    return run_task(kavrino::send_with_retry(method, url, token, std::move(body), kQuick));
}

// Every request to `path` gets these replies in turn, the last one repeating.
void answer(FakeService& fake, const std::string& path, Json replies) {
    fake.script(Json::array({{{"path", path}, {"replies", std::move(replies)}}}));
}

// A null body leaves the key out, which the cases use for replies without a body.
Json reply(int status, Json body = nullptr) {
    Json r = {{"status", status}};
    if (!body.is_null())
        r["body"] = std::move(body);
    return r;
}

// Client failure texts reach the page wrapped in this sentence, with the client's text in
// parentheses.
std::string connect_failure(const std::string& client_text) {
    return "Nelze se spojit s Kavrino (" + client_text + ")";
}

// Tables write "the send failure of the request's URL" as an empty error text.
const Result<Json> kSendFailure = failure("");

Result<Json> expected_for(const Result<Json>& expected, const std::string& url) {
    if (expected || !expected.error().text.empty())
        return expected;
    return failure(connect_failure("error sending request for url (" + url + ")"));
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Requests to one path get the replies in turn; the exchange must come to the expected result after the
// given number of attempts.
struct ReplyCase {
    const char* name;
    Json replies;
    Result<Json> expected;
    // How many requests the fake must log: 1 when the first reply decides, 4 when every attempt
    // fails and the retries run out.
    std::size_t attempts;
};

// One fake serves all cases and is reset before each, so the log counts only that case's attempts.
void expect_results(std::span<const ReplyCase> cases) {
    FakeService fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        answer(fake, "/v1/x", c.replies);
        const std::string url = fake.url() + "/v1/x";
        EXPECT_EQ(describe(run_exchange("GET", url)), describe(expected_for(c.expected, url)));
        EXPECT_EQ(fake.log().size(), c.attempts);
    }
}

// A 2xx body is parsed after trimming white space, and a body of only a no-break space counts as
// blank; after JSON, though, a no-break space is trailing text. 202, 429 and 5xx are retried up to
// four attempts and end as "HTTP n" without the body. 401 stops at once. Other statuses also stop
// at once, with "HTTP n: " and the body cut to 300 characters. When attempts fail in different
// ways, the last failure is reported.
TEST(SendWithRetry, EachReplyComesToItsResult) {
    // 1000 characters, so the 404 case shows the cut at 300.
    const std::string long_body = repeated("0123456789", 100);
    const ReplyCase cases[] = {
        {"2xx JSON", {reply(200, {{"a", 1}})}, Json{{"a", 1}}, 1},
        {"2xx without body", {reply(204)}, Json(nullptr), 1},
        {"2xx blank", {reply(200, " \r\n\t ")}, Json(nullptr), 1},
        {"2xx no-break space only", {reply(200, "\u00A0")}, Json(nullptr), 1},
        {"2xx JSON in white space", {reply(200, " \n{\"a\":1}\r\n ")}, Json{{"a", 1}}, 1},
        {"2xx null", {reply(200, "null")}, Json(nullptr), 1},
        {"2xx empty array", {reply(200, "[]")}, Json::array(), 1},
        {"2xx HTML", {reply(200, "<html></html>")}, failure("expected value at line 1 column 1"), 1},
        {"2xx JSON and a no-break space",
         {reply(200, "{}\u00A0")},
         failure("trailing characters at line 1 column 3"),
         1},
        {"202 every time", {reply(202)}, failure("HTTP 202"), 4},
        {"429 every time", {reply(429, "slow down")}, failure("HTTP 429"), 4},
        {"500 every time", {reply(500)}, failure("HTTP 500"), 4},
        {"503 every time", {reply(503)}, failure("HTTP 503"), 4},
        {"503 then 200", {reply(503), reply(200, {{"ok", true}})}, Json{{"ok", true}}, 2},
        {"401 at once", {reply(401, "no"), reply(200)}, failure(kavrino::unauthorized()), 1},
        {"404 without body", {reply(404)}, failure("HTTP 404: "), 1},
        {"404 with a long body",
         {reply(404, long_body)},
         failure("HTTP 404: " + long_body.substr(0, 300)),
         1},
        {"404 counts characters, not bytes",
         {reply(404, repeated("č", 400))},
         failure("HTTP 404: " + repeated("č", 300)),
         1},
        {"3xx without a target", {reply(304)}, failure("HTTP 304: "), 1},
        {"three send failures, then 400",
         {{{"drop", true}}, {{"drop", true}}, {{"drop", true}}, reply(400, "bad")},
         failure("HTTP 400: bad"),
         4},
        {"the last failure wins: 503 then drops",
         // on a closed connection, so that curl's one silent resend on a reused connection stays out
         {{{"status", 503}, {"headers", {{"connection", "close"}}}}, {{"drop", true}}},
         kSendFailure,
         4},
        {"the last failure wins: drops then 503",
         {{{"drop", true}}, {{"drop", true}}, {{"drop", true}}, reply(503)},
         failure("HTTP 503"),
         4},
    };
    expect_results(cases);
}

// expected is the complete header set, so any header the client added on its own accord, such as
// Expect, would fail the comparison. content-type and content-length appear only when there is a
// body, and an empty array still counts as one. The length is that of the compact serialization.
TEST(SendWithRetry, SendsExactlyTheServiceHeaders) {
    struct Case {
        const char* method;
        std::optional<Json> body;
    };
    const Case cases[] = {{"GET", std::nullopt},
                          {"POST", Json{{"a", 1}}},
                          {"PUT", std::nullopt},
                          {"GET", Json::array()},
                          // large enough that curl would send "Expect: 100-continue" of its own accord
                          {"PUT", Json(std::string(2'000'000, 'x'))}};
    FakeService fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.body ? " with a body" : " without a body"));
        fake.reset();
        answer(fake, "/v1/any", {reply(204)});
        ASSERT_TRUE(run_exchange(c.method, fake.url() + "/v1/any", c.body));
        const Json request = fake.log().at(0);
        // host is the fake URL without its scheme, that is, host and port.
        Json expected = {{"host", fake.url().substr(std::string("http://").size())},
                         {"authorization", std::string("Bearer ") + kToken},
                         {"x-api-client-id", kavrino::API_CLIENT_ID},
                         {"accept", "application/json"}};
        if (c.body) {
            expected["content-type"] = "application/json";
            expected["content-length"] = std::to_string(trellis::to_compact_json(*c.body).size());
        }
        EXPECT_EQ(request["method"], c.method);
        EXPECT_EQ(request["headers"], expected);
        // Without a body nothing is sent, so the logged body is empty.
        EXPECT_TRUE(request["body"] == (c.body ? trellis::to_compact_json(*c.body) : ""));
    }
}

// Keys are sorted by byte value at every level, so uppercase "B" comes before "a". Array order is
// kept, and non-ASCII text is written unescaped.
TEST(SendWithRetry, WritesTheBodyCompactlyWithKeysInByteOrder) {
    FakeService fake;
    const auto body =
        trellis::parse_json(R"({ "z": 1, "a": { "y": "čaj", "b": [1, { "d": 2, "c": 3 }] }, "B": null })");
    ASSERT_TRUE(body);
    answer(fake, "/v1/any", {reply(204)});
    ASSERT_TRUE(run_exchange("POST", fake.url() + "/v1/any", *body));
    EXPECT_EQ(fake.log().at(0)["body"], R"({"B":null,"a":{"b":[1,{"c":3,"d":2}],"y":"čaj"},"z":1})");
}

// Methods that are not an HTTP token fail before any request is made: empty, with a space, a CR/LF
// pair, a parenthesis or a trailing tab. The empty log confirms nothing was sent.
TEST(SendWithRetry, RefusesAMethodThatIsNoTokenBeforeSending) {
    FakeService fake;
    for (const char* method : {"", "GE T", "GET\r\nX-Evil: 1", "PO(ST", "GET\t"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(describe(run_exchange(method, fake.url() + "/v1/x")),
                  describe(failure("invalid HTTP method")));
    }
    EXPECT_TRUE(fake.log().empty());
}

// A token method is sent exactly as written, in lower case or with punctuation. The result is
// ignored because only what arrived is checked.
TEST(SendWithRetry, SendsAnyTokenMethodAsWritten) {
    FakeService fake;
    for (const char* method : {"get", "PURGE", "X-Custom!"}) {
        SCOPED_TRACE(method);
        fake.reset();
        (void)run_exchange(method, fake.url() + "/v1/x");  // node itself refuses most of these with 400
        EXPECT_EQ(fake.log().at(0)["method"], method);
    }
}

// CR/LF, other control bytes and DEL in the token make the request unbuildable, which is reported
// as "builder error" and never sent. A tab is accepted in a header value, so the final request
// goes out and is logged.
TEST(SendWithRetry, RefusesAHeaderValueWithControlCharactersWithoutSending) {
    FakeService fake;
    for (const char* token : {"fake\r\nX-Evil: 1", "fake\x01", "fake\x7F"}) {
        EXPECT_EQ(describe(run_exchange("GET", fake.url() + "/v1/x", std::nullopt, token)),
                  describe(failure(connect_failure("builder error"))));
    }
    EXPECT_TRUE(fake.log().empty());
    EXPECT_TRUE(run_exchange("GET", fake.url() + "/v1/api/users/current", std::nullopt, "fake\ttab"));
    EXPECT_EQ(fake.log().size(), 1u);
}

// Plain text, a relative path, a non-http scheme and an out-of-range port all fail while the
// request is built, with the same builder text.
TEST(SendWithRetry, RefusesWhatIsNoHttpUrl) {
    for (const char* url : {"not a url", "/v1/x", "ftp://127.0.0.1/v1/x", "http://127.0.0.1:99999/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(describe(run_exchange("GET", url)), describe(failure(connect_failure("builder error"))));
    }
}

// A port that is bound but not listening refuses connections, and nobody else can take it meanwhile.
class ClosedPort {
  public:
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back.
    // Without listen, connections to it are refused.
    ClosedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(socket_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int socket_;
    int port_ = 0;
};

// A refused connection ends as the send failure text naming the full URL, query string included.
TEST(SendWithRetry, AnUnreachableServiceIsASendFailure) {
    const ClosedPort port;
    const std::string url = port.url() + "/v1/api/issues?limit=1";
    EXPECT_EQ(describe(run_exchange("GET", url)),
              describe(failure(connect_failure("error sending request for url (" + url + ")"))));
}

// The TLS fake's certificate is not trusted, so the handshake fails before any request is logged.
// It reads as an ordinary send failure.
TEST(SendWithRetry, RefusesAServerWhoseCertificateIsNotTrusted) {
    FakeService fake(FakeService::Transport::Tls);
    const std::string url = fake.url() + "/v1/api/users/current";
    ASSERT_TRUE(url.starts_with("https://"));
    EXPECT_EQ(describe(run_exchange("GET", url)),
              describe(failure(connect_failure("error sending request for url (" + url + ")"))));
    EXPECT_TRUE(fake.log().empty());
}

// First, one relative redirect is followed to success. Then a path redirects to itself: each
// attempt makes the request plus ten followed redirects and fails with the redirect text. That
// failure is retried to four attempts, giving 4 × 11 = 44 logged requests.
TEST(SendWithRetry, FollowsRedirectsUpToTen) {
    FakeService fake;
    answer(fake, "/v1/moved", {{{"redirect", "/v1/api/users/current"}}});
    EXPECT_TRUE(run_exchange("GET", fake.url() + "/v1/moved"));

    fake.reset();
    const std::string loop = fake.url() + "/v1/loop";
    answer(fake, "/v1/loop", {{{"redirect", loop}}});
    EXPECT_EQ(describe(run_exchange("GET", loop)),
              describe(failure(connect_failure("error following redirect for url (" + loop + ")"))));
    EXPECT_EQ(fake.log().size(), 4u * 11u);  // each attempt: the request and ten redirects
}

// Authorization survives a redirect only to the same host and port. It is dropped for another
// server's port, and for the same port reached under the name localhost. The client-id header is
// sent every time.
TEST(SendWithRetry, KeepsTheTokenOnlyForTheSameOrigin) {
    FakeService origin, other;
    const std::string port = origin.url().substr(origin.url().rfind(':'));
    struct Case {
        const char* name;
        FakeService& target;
        std::string target_url;
        bool keeps_token;
    };
    const Case cases[] = {
        {"same host and port", origin, origin.url() + "/v1/api/users/current", true},
        {"another port", other, other.url() + "/v1/api/users/current", false},
        {"another host name", origin, "http://localhost" + port + "/elsewhere", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        origin.reset();
        other.reset();
        answer(origin, "/v1/start", {{{"redirect", c.target_url}}});
        (void)run_exchange("GET", origin.url() + "/v1/start");
        const Json arrived = c.target.log().back();
        // Searching from index 8 skips the scheme's slashes, so the substring is the path the
        // target should have logged.
        EXPECT_EQ(arrived["path"], c.target_url.substr(c.target_url.find('/', 8)));
        EXPECT_EQ(arrived["headers"].contains("authorization"), c.keeps_token);
        EXPECT_EQ(arrived["headers"]["x-api-client-id"], kavrino::API_CLIENT_ID);
    }
}

// 301 and 302 turn POST into GET and 303 turns PUT into GET, dropping the body and content-type. A
// 302 after PUT keeps both, and 307 and 308 keep the method and the body.
TEST(SendWithRetry, ARedirectChangesTheMethodAsBrowsersDo) {
    struct Case {
        int status;
        const char* method;
        const char* method_after;
        bool keeps_body;
    };
    const Case cases[] = {{301, "POST", "GET", false}, {302, "POST", "GET", false},
                          {302, "PUT", "PUT", true},   {303, "PUT", "GET", false},
                          {307, "POST", "POST", true}, {308, "PUT", "PUT", true}};
    FakeService fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " after " + c.method);
        fake.reset();
        answer(fake, "/v1/start", {{{"status", c.status}, {"redirect", "/v1/target"}}});
        (void)run_exchange(c.method, fake.url() + "/v1/start", Json{{"a", 1}});
        const Json arrived = fake.log().back();
        EXPECT_EQ(arrived["method"], c.method_after);
        EXPECT_EQ(arrived["body"], c.keeps_body ? R"({"a":1})" : "");
        EXPECT_EQ(arrived["headers"].contains("content-type"), c.keeps_body);
    }
}

// A huge or binary 2xx body fails as JSON at column 1. Invalid UTF-8 in an error body shows up as
// replacement characters. Responses the client cannot parse are send failures, retried four times.
// A body cut off by a reset ends as null for a 2xx and as an empty text after "HTTP 404: " for an
// error. A silent reply runs into kQuick's stall limit and is retried.
TEST(SendWithRetry, HostileRepliesEndInATextWithoutHanging) {
    const ReplyCase cases[] = {
        {"100 MB body",
         {{{"largeBody", {{"size", 100'000'000}, {"fill", "x"}}}}},
         failure("expected value at line 1 column 1"),
         1},
        {"binary garbage body",
         {{{"bodyBase64", "AP/+gICAAQIDwMHBwg=="}}},
         failure("expected value at line 1 column 1"),
         1},
        {"invalid UTF-8 in an error body",
         {{{"status", 404}, {"bodyBase64", "YWL/wyjigkHwn5g="}}},  // a b FF C3 ( E2 82 A F0 9F 98
         failure("HTTP 404: ab\uFFFD\uFFFD(\uFFFDA\uFFFD"),
         1},
        {"a status line the client rejects", {{{"raw", "HTTP/1.1 2OO OK\r\n\r\n"}}}, kSendFailure, 4},
        {"no HTTP at all", {{{"raw", "\x01\x02garbage\r\n\r\n"}}}, kSendFailure, 4},
        {"a 2xx body that breaks off",
         {{{"body", R"({"a":"0123456789"})"}, {"resetAfter", 5}}},
         Json(nullptr),
         1},
        {"an error body that breaks off",
         {{{"status", 404}, {"body", "not here, not anywhere"}, {"resetAfter", 5}}},
         failure("HTTP 404: "),
         1},
        {"silence, then an answer", {{{"hang", true}}, reply(200, {{"ok", true}})}, kOk, 2},
        {"silence every time", {{{"hang", true}}}, kSendFailure, 4},
    };
    expect_results(cases);
}

// Counts the process's threads as the entries of /proc/self/task, a Linux interface.
std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
}

// Each of the 200 exchanges gets a delayed reply and uses default limits rather than kQuick's. All
// of them must be logged while still unanswered, with no new threads. That shows the waiting
// happens on the threads that already exist, not on one thread per exchange.
TEST(SendWithRetry, TwoHundredExchangesWaitTogetherWithoutMoreThreads) {
    constexpr std::size_t kExchanges = 200;
    FakeService fake;
    ASSERT_TRUE(run_exchange("GET", fake.url() + "/v1/api/users/current"));  // the runtime and the I/O thread
    const std::size_t threads_before = thread_count();
    fake.reset();
    answer(fake, "/v1/slow", {{{"delay", 3000}, {"body", {{"ok", true}}}}});

    std::vector<std::future<Result<Json>>> results;
    for (std::size_t i = 0; i < kExchanges; ++i) {
        results.push_back(asio::co_spawn(
            trellis::runtime(),
            kavrino::send_with_retry("GET", fake.url() + "/v1/slow", kToken, std::nullopt,
                                     kavrino::ExchangeTiming{.first_pause = 1ms, .limits = {}}),
            asio::use_future));
    }
    // Every request has reached the service while none has been answered yet.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls every 50 ms, for up to 30 seconds, until all 200 requests have arrived.
    while (fake.log().size() < kExchanges && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.log().size(), kExchanges);
    EXPECT_EQ(thread_count(), threads_before);
    for (auto& result : results)
        EXPECT_EQ(describe(result.get()), describe(kOk));
}

// Pause n is the first pause doubled n times, capped at five times the first: 800, 1600 and 3200
// ms, then 6400 capped to 4000. With a 1 ms first pause, pause 3 is 8 capped to 5.
TEST(SendWithRetry, PausesGrowAndStopGrowingAtFiveTimesTheFirst) {
    using std::chrono::milliseconds;
    EXPECT_EQ(kavrino::retry_pause_length(0), milliseconds(800));
    EXPECT_EQ(kavrino::retry_pause_length(1), milliseconds(1600));
    EXPECT_EQ(kavrino::retry_pause_length(2), milliseconds(3200));
    EXPECT_EQ(kavrino::retry_pause_length(3), milliseconds(4000));
    EXPECT_EQ(kavrino::retry_pause_length(3, milliseconds(1)), milliseconds(5));
}

// The widget's own schedule, on real timers: the exchange waits at least each pause after a failed attempt,
// the fourth one included. How much longer a busy machine takes is for the benchmarks, not for a verdict
// here.
TEST(SendWithRetry, WaitsEachPauseAfterAFailedAttempt) {
    // Default timing is used, so the real pauses apply. The two paths run at once, so their waits
    // overlap rather than add up.
    FakeService fake;
    answer(fake, "/v1/busy", {reply(503)});
    answer(fake, "/v1/flaky", {reply(503), reply(200, {{"ok", true}})});
    const auto started = std::chrono::steady_clock::now();
    auto busy = asio::co_spawn(trellis::runtime(),
                               kavrino::send_with_retry("GET", fake.url() + "/v1/busy", kToken, std::nullopt),
                               asio::use_future);
    auto flaky = asio::co_spawn(
        trellis::runtime(), kavrino::send_with_retry("GET", fake.url() + "/v1/flaky", kToken, std::nullopt),
        asio::use_future);
    EXPECT_EQ(describe(flaky.get()), describe(kOk));
    EXPECT_EQ(describe(busy.get()), describe(failure("HTTP 503")));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();

    std::vector<long> busy_at, flaky_at;
    for (const auto& request : fake.log())
        (request["path"] == "/v1/busy" ? busy_at : flaky_at).push_back(request["at"].get<long>());
    ASSERT_EQ(flaky_at.size(), 2u);
    ASSERT_EQ(busy_at.size(), 4u);
    const auto gap = [](const std::vector<long>& at, std::size_t i) { return at[i + 1] - at[i]; };
    // flaky is retried once, after at least the first pause of 800 ms.
    EXPECT_GE(gap(flaky_at, 0), 800);
    // Consecutive busy attempts must be at least pauses 0, 1 and 2 apart.
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_GE(gap(busy_at, i), kavrino::retry_pause_length(i).count()) << "pause " << i;
    // The fourth pause follows the last attempt, before the exchange gives up.
    EXPECT_GE(elapsed - (busy_at[3] - busy_at[0]), kavrino::retry_pause_length(3).count());
}

}  // namespace
