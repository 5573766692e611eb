// The REST call admits only paths under the REST root and hands everything else to the exchange unchanged.
#include "rest_call.h"

#include <gtest/gtest.h>

#include "fake_service.h"
#include "result_text.h"
#include "run_task.h"

namespace {

using namespace std::chrono_literals;
using testing_support::describe;
using testing_support::FakeService;
using testing_support::run_task;
using trellis::Json;

// A fixed token handed to every call; these cases compare paths and results, so its value plays no
// part in what they expect.
constexpr const char* kToken = "kvr_pat_fake-test-token";

// Runs one REST call to completion through run_task, with a root of the fake's URL plus "/v1",
// which is why every logged path below begins with "/v1".
trellis::Result<Json> call(const FakeService& fake, const std::string& method, const std::string& path) {
    // A 1 ms first pause keeps the timing short; the limits keep their defaults.
    const kavrino::RestService service{.root = fake.url() + "/v1",
                                       .timing = {.first_pause = 1ms, .limits = {}}};
    // No body is sent with any call.
    return run_task(kavrino::rest_call(kToken, method, path, std::nullopt, service));
}

// Every path here gets the same refusal: an empty one, one without a leading slash, and any
// holding "://", even inside its query.
TEST(RestCall, RefusesWhatIsNoPathBeforeSending) {
    FakeService fake;
    for (const char* path : {"", "api/issues", "/search/fast.json?q=https://example.com", "/a://b", "://x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(describe(call(fake, "GET", path)), describe(trellis::fail("neplatna cesta")));
    }
    // An empty log shows that each refusal came before any request was made.
    EXPECT_TRUE(fake.log().empty());
}

// The path is appended to the root as it stands, and the Host header stays the fake's own even for
// "//other.example/x".
TEST(RestCall, SendsThePathBehindTheRootOnItsHost) {
    struct Case {
        const char* path;
        const char* arrives_as;  // what must be encoded is, and nothing else
    };
    // A query that is already percent-encoded arrives unchanged, with no second encoding; raw
    // non-ASCII text, spaces and quotes arrive encoded; brackets and ampersands stay as written.
    const Case cases[] = {
        {"/", "/v1/"},
        {"//other.example/x", "/v1//other.example/x"},
        {"/time_entries.json?users[]=42&from=2024-05-06&to=2024-05-06&limit=1",
         "/v1/time_entries.json?users[]=42&from=2024-05-06&to=2024-05-06&limit=1"},
        {"/search/fast.json?q=%C4%8Daj%20a&limit=15", "/v1/search/fast.json?q=%C4%8Daj%20a&limit=15"},
        {"/search/fast.json?q=čaj \"a\"&limit=15", "/v1/search/fast.json?q=%C4%8Daj%20%22a%22&limit=15"},
    };
    FakeService fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Clearing the log makes log[0] this case's request.
        fake.reset();
        (void)call(fake, "GET", c.path);
        const Json log = fake.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["path"], c.arrives_as);
        EXPECT_EQ(log[0]["headers"]["host"], fake.url().substr(std::string("http://").size()));
    }
}

// An unscripted path gets the fake's default reply, a scripted 404 becomes "HTTP 404: nope", and a
// malformed method passes the path check and fails with the exchange's text.
TEST(RestCall, PassesTheExchangesResultOn) {
    FakeService fake;
    // The script names "/v1/gone", since the call's path "/gone" arrives behind the root.
    fake.script(Json::array({{{"path", "/v1/gone"}, {"replies", {{{"status", 404}, {"body", "nope"}}}}}}));
    EXPECT_EQ(
        describe(call(fake, "GET", "/api/users/current")),
        describe(Json{
            {"user",
             {{"id", 42}, {"firstname", "Jana"}, {"lastname", "Nováková"}, {"fmtLong", "Jana Nováková"}}}}));
    EXPECT_EQ(describe(call(fake, "GET", "/gone")), describe(trellis::fail("HTTP 404: nope")));
    EXPECT_EQ(describe(call(fake, "GE T", "/api/users/current")),
              describe(trellis::fail("invalid HTTP method")));
}

}  // namespace
