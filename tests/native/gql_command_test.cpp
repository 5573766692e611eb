// The command gql against the fake service and a real keyring of its own.
#include "gql_command.h"

#include <gtest/gtest.h>

#include "attempt_judgement.h"
#include "network_command_harness.h"
#include "private_session.h"
#include "result_text.h"

namespace {

using namespace network_commands;
using testing_support::describe;
using testing_support::failure;
using testing_support::FakeService;
using trellis::Json;

// Scripts the fake service so that requests to /graphql get this one reply.
void reply_to_graphql(FakeService& fake, const Json& reply) {
    fake.script(Json::array({{{"path", "/graphql"}, {"replies", {reply}}}}));
}

// Only query is validated. A payload with variables alone is a missing-key error, a map for query
// is a type error, and a byte payload fails on query too. The token is stored first, so none of
// these failures can come from a missing key. The empty log shows that none of them reaches the
// network.
TEST(Gql, ReadsQueryThenVariables) {
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    struct Case {
        trellis::Payload args;
        std::string expected;
    };
    const Case cases[] = {
        {Json{{"variables", 1}},
         "invalid args `query` for command `gql`: command gql missing required key query"},
        {Json{{"query", {{"a", 1}}}},
         "invalid args `query` for command `gql`: invalid type: map, expected a string"},
        {std::vector<std::uint8_t>{1},
         "invalid args `query` for command `gql`: command gql expected a value for key query but the IPC "
         "call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe(run_gql(fake, c.args)), describe(failure(c.expected)));
    }
    EXPECT_TRUE(fake.log().empty());
}

// No token is written here, and the test expects the unauthorized failure with nothing logged, so
// the token lookup comes before any request.
TEST(Gql, WithoutAStoredTokenIsUnauthorizedWithoutARequest) {
    FakeService fake;
    EXPECT_EQ(describe(run_gql(fake, Json{{"query", "{ pins { id } }"}})),
              describe(failure(kavrino::unauthorized())));
    EXPECT_TRUE(fake.log().empty());
}

// variables is re-serialized compactly with object keys sorted ("a" before "z", nested "b" before
// "y"), and non-ASCII text is kept as written. A missing variables key and an explicit null both
// go out as null. An empty query is sent unchanged, and an array passes through.
TEST(Gql, PostsTheQueryAndTheVariablesWithTheToken) {
    struct Case {
        Json args;
        const char* body;
    };
    const Case cases[] = {
        {{{"query", "query P($b: Int) { pins }"}, {"variables", {{"z", 1}, {"a", {{"y", 2}, {"b", "č"}}}}}},
         R"({"query":"query P($b: Int) { pins }","variables":{"a":{"b":"č","y":2},"z":1}})"},
        {{{"query", ""}}, R"({"query":"","variables":null})"},
        {{{"query", "q"}, {"variables", nullptr}}, R"({"query":"q","variables":null})"},
        {{{"query", "q"}, {"variables", {1, "two"}}}, R"({"query":"q","variables":[1,"two"]})"},
    };
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Resetting per case leaves exactly this case's one POST in the log.
        fake.reset();
        reply_to_graphql(fake, {{"body", {{"data", {{"ok", true}}}}}});
        // The answer is the reply's data object, not the whole body.
        EXPECT_EQ(describe(run_gql(fake, c.args)), describe(Json{{"ok", true}}));
        const Json log = fake.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["method"], "POST");
        EXPECT_EQ(log[0]["path"], "/graphql");
        EXPECT_EQ(log[0]["body"], c.body);
        EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
        EXPECT_EQ(log[0]["headers"]["accept"], "application/json");
        EXPECT_TRUE(carried_token(log[0], kFakeToken));
    }
}

// The first error's message wins even when data is present, and an UNAUTHORIZED code becomes the
// unauthorized failure. Transport results pass through from the exchange: a 401 is unauthorized, a
// 400 gives the HTTP text with its body, an empty 200 body answers null, and text after the JSON
// gives the parser's error.
TEST(Gql, ReducesTheReplyAndPassesTransportFailuresOn) {
    struct Case {
        Json reply;
        trellis::Result<Json> expected;
    };
    const Case cases[] = {
        {{{"body", {{"errors", {{{"message", "Pin not found"}}}}, {"data", {{"pins", 1}}}}}},
         failure("Pin not found")},
        {{{"body", {{"errors", {{{"message", "x"}, {"extensions", {{"code", "UNAUTHORIZED"}}}}}}}}},
         failure(kavrino::unauthorized())},
        {{{"status", 401}}, failure(kavrino::unauthorized())},
        {{{"status", 400}, {"body", "bad query"}}, failure("HTTP 400: bad query")},
        {{{"status", 200}, {"body", ""}}, Json(nullptr)},
        {{{"status", 200}, {"body", "{} x"}}, failure("trailing characters at line 1 column 4")},
    };
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kFakeToken));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        fake.reset();
        reply_to_graphql(fake, c.reply);
        EXPECT_EQ(describe(run_gql(fake, Json{{"query", "q"}})), describe(c.expected));
    }
}

}  // namespace

// main hands the run to run_in_private_session and asks for a session with a keyring, which the
// key_entry writes above rely on.
int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithKeyring);
}
