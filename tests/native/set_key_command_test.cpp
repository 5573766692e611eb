// The command set_key against the fake service and a real keyring of its own: a key is stored only after
// the service accepted it, and a failing sign-in leaves the earlier token in place.
#include "set_key_command.h"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// kPrefixText is the whole refusal that every key failing the local prefix check gets.
const std::string kPrefix(kavrino::TOKEN_PREFIX);
const std::string kPrefixText =
    "Klic musi zacinat " + kPrefix + ". Starsi klic je potreba v Kavrino resetovat.";

// Swaps upper and lower case letter by letter; the cast to unsigned char keeps isupper defined for
// bytes above 127.
std::string other_letter_case(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                          : std::toupper(c));
    return text;
}

// Surrounding whitespace, the no-break space and the ideographic space included, is trimmed before
// the check; the service sees one GET carrying the trimmed token, and that is what gets stored.
TEST(SetKey, StoresTheTrimmedKeyTheServiceAccepted) {
    FakeService fake;
    const auto user = run_set_key(fake, Json{{"key", " \t" + kFakeToken + "\r\n\u00a0\u3000"}});
    ASSERT_TRUE(user.has_value()) << user.error().text;
    EXPECT_EQ((*user)["user"]["id"], 42);
    EXPECT_TRUE(stored_token_is(kFakeToken));
    const Json log = fake.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], "/v1/api/users/current");
    EXPECT_TRUE(carried_token(log[0], kFakeToken));
}

// Rejected keys: empty, whitespace only (empty once trimmed), the prefix cut short, the prefix in
// the other letter case, the prefix not at the start, and the prefix split by a space.
TEST(SetKey, TheFormTestRefusesWithoutARequestAndKeepsTheEarlierToken) {
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kEarlierFakeToken));
    for (const std::string& key :
         {std::string(), std::string(" \n\u00a0 "), kPrefix.substr(0, 7), other_letter_case(kPrefix) + "fake",
          "x" + kPrefix + "fake", kPrefix.substr(0, 4) + " " + kPrefix.substr(4) + "fake"}) {
        // Only the key's length goes into the trace, so the key text never appears in the failure
        // output.
        SCOPED_TRACE(key.size());
        EXPECT_EQ(describe(run_set_key(fake, Json{{"key", key}})), describe(failure(kPrefixText)));
    }
    EXPECT_TRUE(fake.log().empty());
    EXPECT_TRUE(stored_token_is(kEarlierFakeToken));
}

// A key that is exactly the prefix passes the local check, so only the service's answer decides;
// the fake accepts it and it is stored.
TEST(SetKey, ExactlyThePrefixIsLeftToTheService) {
    FakeService fake;
    EXPECT_TRUE(run_set_key(fake, Json{{"key", kPrefix}}).has_value());
    EXPECT_EQ(fake.log().size(), 1u);
    EXPECT_TRUE(stored_token_is(kPrefix));
}

// Each failing reply keeps the earlier token: 401 gets its own text, other statuses "HTTP
// <status>" plus ": body" when there is one, a non-JSON 200 the parser's text, a dropped
// connection the connection text with the URL.
TEST(SetKey, AFailedCheckStoresNothingAndKeepsTheEarlierToken) {
    FakeService fake;
    // Needed only for the expected text of the dropped connection.
    const std::string check_url = fake.url() + "/v1/api/users/current";
    struct Case {
        Json reply;
        std::string expected;
    };
    const Case cases[] = {
        {{{"status", 401}}, "Klic nefunguje. Zkontroluj ho v Kavrino."},
        {{{"status", 403}, {"body", "forbidden"}}, "HTTP 403: forbidden"},
        {{{"status", 503}}, "HTTP 503"},
        {{{"status", 200}, {"body", "<html>"}}, "expected value at line 1 column 1"},
        {{{"drop", true}}, "Nelze se spojit s Kavrino (error sending request for url (" + check_url + "))"},
    };
    ASSERT_TRUE(kavrino::key_entry().write(kEarlierFakeToken));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Reset and script for each case, so the scripted reply is the only one on that path.
        fake.reset();
        fake.script(Json::array({{{"path", "/v1/api/users/current"}, {"replies", {c.reply}}}}));
        EXPECT_EQ(describe(run_set_key(fake, Json{{"key", kFakeToken}})), describe(failure(c.expected)));
        EXPECT_TRUE(stored_token_is(kEarlierFakeToken));
    }
}

// A 200 whose body is only whitespace counts as acceptance and resolves with null, and the key is
// stored.
TEST(SetKey, ABlankReplyIsAcceptanceAndResolvesWithNull) {
    FakeService fake;
    fake.script(Json::array(
        {{{"path", "/v1/api/users/current"}, {"replies", {{{"status", 200}, {"body", " \n"}}}}}}));
    EXPECT_EQ(describe(run_set_key(fake, Json{{"key", kFakeToken}})), describe(Json(nullptr)));
    EXPECT_TRUE(stored_token_is(kFakeToken));
}

// Here the service accepted (one request logged) and the store's write failed; the earlier token
// can be read back only after the collection is unlocked from outside.
TEST(SetKey, AWriteThatTheUserDismissedIsReportedAndKeepsTheEarlierToken) {
    FakeService fake;
    ASSERT_TRUE(kavrino::key_entry().write(kEarlierFakeToken));
    // The keyring asks to be unlocked; without a display for its prompt, it takes the prompt as dismissed.
    ASSERT_TRUE(keyring::prompts_cannot_show());
    ASSERT_TRUE(keyring::lock_default_collection());
    EXPECT_EQ(describe(run_set_key(fake, Json{{"key", kFakeToken}})),
              describe(failure("Couldn't access platform secure storage: the request was dismissed")));
    EXPECT_EQ(fake.log().size(), 1u);
    ASSERT_TRUE(keyring::unlock_default_collection_elsewhere());
    EXPECT_TRUE(stored_token_is(kEarlierFakeToken));
}

// Starts a sign-in on the runtime, as the dispatcher does, and leaves it running.
struct SignIn {
    // The call and the future for its answer live in one heap object, which start_sign_in hands
    // back.
    trellis::CommandCall call;
    std::future<trellis::Result<Json>> answer;
};

// Spawns set_key on the shared runtime and returns at once; answer becomes ready when the sign-in
// ends.
std::unique_ptr<SignIn> start_sign_in(const FakeService& fake) {
    auto sign_in = std::make_unique<SignIn>(SignIn{make_call("set_key", Json{{"key", kFakeToken}}), {}});
    sign_in->answer = asio::co_spawn(
        trellis::runtime(),
        kavrino::set_key(sign_in->call, {.root = fake.url() + "/v1", .timing = quick_timing()}),
        asio::use_future);
    return sign_in;
}

// Two sign-ins left waiting on a store prompt must not delay has_key or api: both answer within 5
// s while the sign-ins are still pending.
TEST(SetKey, WritesWaitingOnTheStoresPromptHoldUpNeitherReadsNorNetworkCommands) {
    FakeService fake;
    // Without a default collection a write has the store create one, which first asks the user for its
    // password: gcr's prompter shows its dialog, and the write waits for the user.
    ASSERT_TRUE(keyring::delete_default_collection());
    std::vector<std::unique_ptr<SignIn>> sign_ins;
    for (int i = 0; i < 2; ++i)  // as many as the runtime has workers
        sign_ins.push_back(start_sign_in(fake));
    // Polls for at most 500 × 10 ms = 5 s, until both checks reached the fake and the prompter
    // holds its bus name.
    for (int i = 0; i < 500 && (fake.log().size() < 2 || keyring::owner_pid(keyring::kPrompter) == 0); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(keyring::owner_pid(keyring::kPrompter), 0) << "the store asked nobody";

    ScriptedApp app;
    auto has_key = dispatch(app, "has_key", Json::object());
    auto api = dispatch(app, "api", Json{{"method", "GET"}, {"path", "/api/issues"}});
    ASSERT_EQ(has_key.answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(describe(has_key.answer.get()), describe(Json(false)));
    ASSERT_EQ(api.answer.wait_for(5s), std::future_status::ready);
    // With no token readable, api fails with "401" rather than waiting behind the sign-ins.
    EXPECT_EQ(describe(api.answer.get()), describe(failure("401")));
    for (const auto& sign_in : sign_ins)
        EXPECT_NE(sign_in->answer.wait_for(0s), std::future_status::ready);

    // Once the prompter is gone (and its dialog with it), the store gives each prompt up: the sign-ins end
    // with its failure, one after the other.
    for (const auto& sign_in : sign_ins) {
        // Up to 3000 × 10 ms = 30 s for each sign-in; every pass ends whatever prompter holds the
        // name, so a prompt shown later for the next sign-in is ended too.
        for (int i = 0; i < 3000 && sign_in->answer.wait_for(0s) != std::future_status::ready; ++i) {
            if (const pid_t prompter = keyring::owner_pid(keyring::kPrompter); prompter > 0)
                kill(prompter, SIGTERM);
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(sign_in->answer.wait_for(0s), std::future_status::ready);
        // Each ends with the store's failure, not with a value.
        EXPECT_FALSE(sign_in->answer.get().has_value());
    }
}

// Runs once connected to the store and once after secret_service_disconnect; each time a stopped
// store must fail the sign-in within 15 s, and a sign-in after it resumes must succeed.
TEST(SetKey, AStoreThatHangsFailsTheSignInBeforeItGoesOnAndASignInAfterItsReturnWorks) {
    FakeService fake;
    // With the connection to the store open, and as in a fresh process, before it was made.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not yet connected");
        ASSERT_TRUE(kavrino::key_entry().write(kEarlierFakeToken));
        if (!connected)
            secret_service_disconnect();
        keyring::StoppedKeyring stopped;
        ASSERT_TRUE(stopped.stopped());
        const auto sign_in = start_sign_in(fake);
        // The wait ends before resume, so a result that came only after the store resumed shows up
        // as a timeout.
        const auto answered = sign_in->answer.wait_for(15s);
        stopped.resume();
        EXPECT_EQ(answered, std::future_status::ready) << "the sign-in waited for the store to go on";
        EXPECT_EQ(describe(sign_in->answer.get()),
                  describe(failure("Couldn't access platform secure storage: Timeout was reached")));

        EXPECT_TRUE(run_set_key(fake, Json{{"key", kFakeToken}}).has_value());
        EXPECT_TRUE(stored_token_is(kFakeToken));
    }
}

// A wrongly typed key and a key named in the wrong case each fail with the argument text, and
// neither sends a request.
TEST(SetKey, BadArgumentsAreTheArgumentTexts) {
    FakeService fake;
    EXPECT_EQ(describe(run_set_key(fake, Json{{"key", 5}})),
              describe(failure(
                  "invalid args `key` for command `set_key`: invalid type: integer `5`, expected a string")));
    EXPECT_EQ(describe(run_set_key(fake, Json{{"Key", kFakeToken}})),
              describe(failure(
                  "invalid args `key` for command `set_key`: command set_key missing required key key")));
    EXPECT_TRUE(fake.log().empty());
}

}  // namespace

// Each run gets a private session with a keyring, so stored tokens reach no other session.
int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithKeyring);
}
