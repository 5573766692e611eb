// The command api against the fake service and a real keyring of its own.
#include "api_command.h"

#include <gtest/gtest.h>

#include "attempt_judgement.h"
#include "keyring_helpers.h"
#include "network_command_harness.h"
#include "private_session.h"
#include "result_text.h"

namespace {

using namespace network_commands;
using testing_support::describe;
using testing_support::failure;
using testing_support::FakeService;
using trellis::Json;

// The arguments are read method first, then path, and the first bad one becomes the whole failure.
TEST(Api, ReadsItsArgumentsInOrderAndStopsAtTheFirstBadOne) {
    struct Case {
        trellis::Payload args;
        std::string expected;
    };
    // The case {"path": 1} still reports method, which shows method is read before path is looked
    // at.
    const Case cases[] = {
        {Json::object(), "invalid args `method` for command `api`: command api missing required key method"},
        {Json{{"path", 1}},
         "invalid args `method` for command `api`: command api missing required key method"},
        {Json{{"method", "GET"}},
         "invalid args `path` for command `api`: command api missing required key path"},
        {Json{{"method", 5}, {"path", 5}},
         "invalid args `method` for command `api`: invalid type: integer `5`, expected a string"},
        {Json{{"method", "GET"}, {"path", nullptr}},
         "invalid args `path` for command `api`: invalid type: null, expected a string"},
        {std::vector<std::uint8_t>{'{', '}'},
         "invalid args `method` for command `api`: command api expected a value for key method but the IPC "
         "call used a bytes payload"},
    };
    FakeService fake;
    // A token is stored so that every failure here comes from the arguments, not from
    // authorisation.
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe(run_api(fake, c.args)), describe(failure(c.expected)));
    }
    // An empty log shows that no bad argument set reached the service.
    EXPECT_TRUE(fake.log().empty());
}

// No token is written, so even an empty path, a foreign URL or a method with spaces ends as
// unauthorised: the token check comes before those values are judged.
TEST(Api, WithoutAUsableTokenIsUnauthorizedWithoutARequest) {
    FakeService fake;
    const Json requests[] = {
        {{"method", "GET"}, {"path", "/api/issues.json"}},
        {{"method", "GET"}, {"path", ""}},
        {{"method", "GET"}, {"path", "https://elsewhere.example/"}},
        {{"method", "G E T"}, {"path", "/x"}, {"body", {{"a", 1}}}},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.dump());
        EXPECT_EQ(describe(run_api(fake, request)), describe(failure(kavrino::unauthorized())));
    }
    // An empty stored secret counts as no usable token.
    ASSERT_TRUE(keyring::plant_secret(""));
    EXPECT_EQ(describe(run_api(fake, requests[0])), describe(failure(kavrino::unauthorized())));
    EXPECT_TRUE(fake.log().empty());
}

TEST(Api, SendsTheStoredTokenWithTheMethodPathAndBody) {
    FakeService fake;
    // The fake answers on "/v1/time_entries.json" while the page asks for
    // "/time_entries.json?x=1", so the service root supplies the "/v1" prefix and the query is
    // kept.
    fake.script(Json::array(
        {{{"path", "/v1/time_entries.json"}, {"replies", {{{"status", 201}, {"body", {{"id", 7}}}}}}}}));
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    const Json body = Json::parse(R"({"z":1,"time_entry":{"issue_id":42,"hours":0.25,"comments":"čaj"}})");
    EXPECT_EQ(
        describe(run_api(fake, Json{{"method", "POST"}, {"path", "/time_entries.json?x=1"}, {"body", body}})),
        describe(Json{{"id", 7}}));
    const Json log = fake.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/v1/time_entries.json?x=1");
    // The body is sent compact with sorted keys ("time_entry" before "z", "comments" before
    // "hours"), and "čaj" goes through unchanged.
    EXPECT_EQ(log[0]["body"], R"({"time_entry":{"comments":"čaj","hours":0.25,"issue_id":42},"z":1})");
    EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
    EXPECT_TRUE(carried_token(log[0], kFakeToken));
}

TEST(Api, AnAbsentAndANullBodyBothSendNoBody) {
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    for (const Json& request : {Json{{"method", "GET"}, {"path", "/api/users/current"}},
                                Json{{"method", "GET"}, {"path", "/api/users/current"}, {"body", nullptr}}}) {
        // The log is reset so that each request is judged alone.
        fake.reset();
        EXPECT_TRUE(run_api(fake, request).has_value());
        const Json log = fake.log();
        ASSERT_EQ(log.size(), 1u);
        // Both an absent and a null body give an empty body and no content-type header.
        EXPECT_EQ(log[0]["body"], "");
        EXPECT_FALSE(log[0]["headers"].contains("content-type"));
    }
}

TEST(Api, PassesRepliesAndFailuresOnUnchanged) {
    FakeService fake;
    fake.script(Json::array({
        {{"path", "/v1/empty"}, {"replies", {{{"status", 204}}}}},
        {{"path", "/v1/refused"}, {"replies", {{{"status", 401}}}}},
        {{"path", "/v1/missing"}, {"replies", {{{"status", 404}, {"body", "nope"}}}}},
        {{"path", "/v1/busy"}, {"replies", {{{"status", 503}}}}},
    }));
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    struct Case {
        const char* path;
        trellis::Result<Json> expected;
    };
    // 204 becomes null, 401 the unauthorised failure, 404 the status with the body excerpt, 503
    // just "HTTP 503"; an empty path or one holding "://" is refused before any request.
    const Case cases[] = {
        {"/empty", Json(nullptr)},
        {"/refused", failure(kavrino::unauthorized())},
        {"/missing", failure("HTTP 404: nope")},
        {"/busy", failure("HTTP 503")},
        {"", failure("neplatna cesta")},
        {"/search?q=https://example.com", failure("neplatna cesta")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(describe(run_api(fake, Json{{"method", "GET"}, {"path", c.path}})), describe(c.expected));
    }
}

}  // namespace

// The tests run inside run_in_private_session with Bus::WithKeyring, since they write and plant
// secrets in a keyring of their own.
int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithKeyring);
}
