/*
 * Helpers for running the network commands in tests. Each run_ helper wraps its arguments in a
 * call named for its command and points the command at the fake service: under /v1 for api and
 * set_key, and at /graphql for gql. It uses quick_timing and runs the task until it gives its
 * result. stored_token_is reads through kavrino::get_key, so it sees the token that set_key
 * stored.
 */
#pragma once
// Runs the network commands directly against a fake service, with short pauses between attempts, and keeps
// fake tokens at hand. Tokens are compared, never printed.
#include <chrono>
#include <string>

#include "api_command.h"
#include "command_harness.h"
#include "fake_service.h"
#include "gql_command.h"
#include "kavrino/build_settings.h"
#include "run_task.h"
#include "set_key_command.h"
#include "token_store.h"

namespace network_commands {

using namespace std::chrono_literals;

// Both fake tokens start with the build's TOKEN_PREFIX, so they have the form of real tokens. They
// differ from each other, so a test can tell whether the earlier token was replaced.
inline const std::string kFakeToken = std::string(kavrino::TOKEN_PREFIX) + "fake-token-for-tests";
inline const std::string kEarlierFakeToken = std::string(kavrino::TOKEN_PREFIX) + "fake-earlier-token";

// Only the first pause is shortened to 1 ms; the limits keep their defaults.
inline kavrino::ExchangeTiming quick_timing() {
    return {.first_pause = 1ms, .limits = {}};
}

inline trellis::Result<trellis::Json> run_api(const testing_support::FakeService& fake,
                                              trellis::Payload args) {
    auto call = make_call("api", std::move(args));
    return testing_support::run_task(
        kavrino::api(call, {.root = fake.url() + "/v1", .timing = quick_timing()}));
}

inline trellis::Result<trellis::Json> run_set_key(const testing_support::FakeService& fake,
                                                  trellis::Payload args) {
    auto call = make_call("set_key", std::move(args));
    return testing_support::run_task(
        kavrino::set_key(call, {.root = fake.url() + "/v1", .timing = quick_timing()}));
}

inline trellis::Result<trellis::Json> run_gql(const testing_support::FakeService& fake,
                                              trellis::Payload args) {
    auto call = make_call("gql", std::move(args));
    return testing_support::run_task(
        kavrino::gql(call, {.endpoint = fake.url() + "/graphql", .timing = quick_timing()}));
}

// Returns false both when no token is stored and when the stored token differs.
inline bool stored_token_is(const std::string& expected) {
    const auto stored = kavrino::get_key();
    return stored.has_value() && *stored == expected;
}

// The token a logged request carried, compared without showing it.
inline bool carried_token(const trellis::Json& request, const std::string& token) {
    // A request with no authorization header reads as an empty string, so it matches no token.
    return request["headers"].value("authorization", "") == "Bearer " + token;
}

}  // namespace network_commands
