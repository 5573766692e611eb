// The token store and the commands has_key and clear_key against a real gnome-keyring, a fresh one for every
// test case. Tokens are fake and never printed: values are compared, not shown.
#include "token_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "child_process.h"
#include "command_harness.h"
#include "keyring_helpers.h"
#include "private_session.h"
#include "result_text.h"

namespace {

using namespace std::chrono_literals;
using kavrino::get_key;
using kavrino::key_entry;
using testing_support::describe;
using testing_support::describe_status;
using testing_support::failure;

const std::string kFakeToken = "kvr_pat_fake-token-one";
const std::string kOtherFakeToken = "kvr_pat_fake-token-two";

bool holds(const std::optional<std::string>& key, const std::string& expected) {
    return key.has_value() && *key == expected;
}

TEST(TokenStore, WriteReadReplaceDelete) {
    EXPECT_FALSE(get_key().has_value());

    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    EXPECT_TRUE(holds(get_key(), kFakeToken));

    ASSERT_TRUE(key_entry().write(kOtherFakeToken).has_value());
    EXPECT_TRUE(holds(get_key(), kOtherFakeToken));
    EXPECT_EQ(keyring::count_token_items(), 1);

    ASSERT_TRUE(key_entry().remove().has_value());
    EXPECT_FALSE(get_key().has_value());
    EXPECT_EQ(keyring::count_token_items(), 0);
    const auto again = key_entry().remove();
    EXPECT_EQ(again.error().text, kavrino::NO_ENTRY_TEXT);
    EXPECT_EQ(again.error().kind, trellis::ErrorKind::NotFound);
}

TEST(TokenStore, OtherClientsFindTheWrittenItemByServiceAndAccount) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    EXPECT_TRUE(keyring::lookup_with_secret_tool() == kFakeToken);
}

TEST(TokenStore, ReplacesAnItemAnotherProgramWrote) {
    ASSERT_TRUE(keyring::plant_secret(kFakeToken));
    ASSERT_TRUE(key_entry().write(kOtherFakeToken).has_value());
    EXPECT_TRUE(holds(get_key(), kOtherFakeToken));
    EXPECT_EQ(keyring::count_token_items(), 1);
}

TEST(TokenStore, SeveralItemsBecomeOneOnAWriteAndNoneOnSignOut) {
    for (const auto& token : {kFakeToken, kOtherFakeToken, kFakeToken})
        ASSERT_TRUE(keyring::add_item(token));
    ASSERT_EQ(keyring::count_token_items(), 3);
    ASSERT_TRUE(key_entry().write(kOtherFakeToken).has_value());
    EXPECT_EQ(keyring::count_token_items(), 1);
    EXPECT_TRUE(holds(get_key(), kOtherFakeToken));
    EXPECT_TRUE(keyring::lookup_with_secret_tool() == kOtherFakeToken);

    for (const auto& token : {kFakeToken, kFakeToken})
        ASSERT_TRUE(keyring::add_item(token));
    EXPECT_EQ(call_command("clear_key", trellis::Json::object()), trellis::Json(nullptr));
    EXPECT_EQ(keyring::count_token_items(), 0);
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
}

TEST(TokenStore, TheTokenNeverCrossesTheBusInTheClear) {
    keyring::BusMonitor monitor;
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    ASSERT_TRUE(holds(get_key(), kFakeToken));
    monitor.wait_for_earlier_messages();
    EXPECT_TRUE(monitor.saw("GetSecrets"));
    EXPECT_FALSE(monitor.saw(kFakeToken));
}

TEST(TokenStore, StoredTextComesBackByteForByte) {
    const std::string spaced = " \tkvr_pat_fake-spaced \n";
    ASSERT_TRUE(keyring::plant_secret(spaced));
    EXPECT_TRUE(holds(get_key(), spaced));
}

TEST(TokenStore, DataThatIsNoTextCountsAsNoToken) {
    for (const std::string& data :
         {std::string(), std::string("kvr_pat_\xff\xfe"), std::string("kvr_pat_\xc3")}) {
        SCOPED_TRACE(data.size());
        ASSERT_TRUE(keyring::plant_secret(data));
        EXPECT_FALSE(get_key().has_value());
        EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
    }
}

// The calls of the widget's that the bus carries: the keyring's prompts, and the searches that every read and
// change begins with.
const std::string kPrompt = "org.freedesktop.Secret.Prompt.Prompt";
const std::string kSearch = "org.freedesktop.Secret.Collection.SearchItems";

const trellis::Error kDismissed{"Couldn't access platform secure storage: the request was dismissed",
                                trellis::ErrorKind::Dismissed};

// A keyring locked around the token, whose prompts the keyring takes as dismissed: these sessions have no
// display for gcr's prompter (the journeys answer it).
void lock_with_prompts_dismissed() {
    ASSERT_TRUE(keyring::prompts_cannot_show());
    ASSERT_TRUE(keyring::lock_default_collection());
}

TEST(TokenStore, ALockedKeyringIsAskedToUnlockAndADismissalChangesNothing) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    lock_with_prompts_dismissed();
    keyring::BusMonitor monitor;
    ASSERT_TRUE(monitor.started());

    EXPECT_FALSE(get_key().has_value());
    EXPECT_EQ(describe_status(key_entry().write(kOtherFakeToken)),
              describe_status(trellis::fail(kDismissed)));
    EXPECT_EQ(describe(call_command("clear_key", trellis::Json::object())),
              describe(failure(kDismissed.text)));
    monitor.wait_for_earlier_messages();
    EXPECT_EQ(monitor.calls(kPrompt), 3);

    ASSERT_TRUE(keyring::unlock_default_collection_elsewhere());
    EXPECT_EQ(keyring::count_token_items(), 1);
    EXPECT_TRUE(holds(get_key(), kFakeToken));
}

TEST(TokenStore, AfterADismissedPromptReadsStopAskingButTakeATokenUnlockedElsewhereUntilASignIn) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    lock_with_prompts_dismissed();
    keyring::BusMonitor monitor;
    ASSERT_TRUE(monitor.started());
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(get_key().has_value());
    monitor.wait_for_earlier_messages();
    EXPECT_EQ(monitor.calls(kPrompt), 1);
    EXPECT_EQ(monitor.calls(kSearch), 4);
    ASSERT_TRUE(keyring::unlock_default_collection_elsewhere());
    EXPECT_TRUE(holds(get_key(), kFakeToken));

    // The sign-in lets reads ask again.
    ASSERT_TRUE(key_entry().write(kOtherFakeToken).has_value());
    ASSERT_TRUE(keyring::lock_default_collection());
    EXPECT_FALSE(get_key().has_value());
    monitor.wait_for_earlier_messages();
    EXPECT_EQ(monitor.calls(kPrompt), 2);
}

TEST(TokenStore, FindsTheStoreAgainAfterItRestarted) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    keyring::RestartedKeyring restarted;
    ASSERT_TRUE(restarted.started());
    EXPECT_TRUE(holds(get_key(), kFakeToken));
    EXPECT_TRUE(key_entry().write(kOtherFakeToken).has_value());
    EXPECT_TRUE(holds(get_key(), kOtherFakeToken));
}

TEST(KeyCommands, HasKeyFollowsTheStore) {
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(true));
    // has_key reads nothing from its payload, not even a bytes payload.
    EXPECT_EQ(call_command("has_key", std::vector<std::uint8_t>{1, 2}), trellis::Json(true));
}

TEST(KeyCommands, ClearKeyRemovesTheTokenAndSucceedsWhenNothingIsStored) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    EXPECT_EQ(call_command("clear_key", trellis::Json::object()), trellis::Json(nullptr));
    EXPECT_FALSE(get_key().has_value());
    EXPECT_EQ(call_command("clear_key", trellis::Json::object()), trellis::Json(nullptr));
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
}

// Calls the command as the shell does while the store hangs: the dispatcher returns at once, the call open.
DispatchedCall dispatch_past_a_stopped_store(const char* name) {
    ScriptedApp app;
    auto call = dispatch(app, name, trellis::Json::object());
    EXPECT_TRUE(call.handled);
    EXPECT_FALSE(call.answered_on_return);
    return call;
}

TEST(KeyCommands, AStoreThatHangsCostsHasKeyFalseWithinFiveSecondsAndItsReturnTheNextReadSucceeds) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    // With the connection to the store open, and as in a fresh process, before it was made.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not yet connected");
        if (!connected)
            secret_service_disconnect();
        keyring::StoppedKeyring stopped;
        ASSERT_TRUE(stopped.stopped());
        auto call = dispatch_past_a_stopped_store("has_key");
        ASSERT_EQ(call.answer.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(call.answer.get(), trellis::Json(false));

        stopped.resume();
        EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(true));
    }
}

// What a key change gives when the store has not answered its calls in time.
const std::string kTimedOut = "Couldn't access platform secure storage: Timeout was reached";

TEST(KeyCommands, AStoreThatHangsFailsClearKeyBeforeItGoesOnAndItsReturnTheNextSignOutSucceeds) {
    // With the connection to the store open, and as in a fresh process, before it was made.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not yet connected");
        ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
        if (!connected)
            secret_service_disconnect();
        keyring::StoppedKeyring stopped;
        ASSERT_TRUE(stopped.stopped());
        auto call = dispatch_past_a_stopped_store("clear_key");
        const auto answered = call.answer.wait_for(15s);
        stopped.resume();
        EXPECT_EQ(answered, std::future_status::ready) << "clear_key waited for the store to go on";
        EXPECT_EQ(describe(call.answer.get()), describe(failure(kTimedOut)));

        EXPECT_EQ(call_command("clear_key", trellis::Json::object()), trellis::Json(nullptr));
        EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
    }
}

// In the language of the widget's users, GLib words its own texts in Czech, among them that a call ran out of
// time. A key change that the store leaves unanswered fails with the same English text in any language,
// whichever call met the hang: the sign-in's unlock, a call that may show a prompt and so has GDBus end it in
// time, or the sign-out's search, which the change's own deadline ends. In a process of its own, whose locale
// is Czech.
TEST(KeyCommands, AStoreThatHangsFailsEveryChangeWithOneEnglishTextInACzechSession) {
    const auto child = testing_support::run_in_child(
        [] {
            const auto stop = [](const char* why) {
                std::fprintf(stderr, "%s\n", why);
                std::_Exit(1);
            };
            std::setlocale(LC_ALL, "");
            if (std::string_view(g_dgettext("glib20", "Timeout was reached")) == "Timeout was reached")
                stop(
                    "GLib's texts are not in Czech here (its catalogue comes with libglib2.0-data): nothing "
                    "to test");
            // Connected to the store, as a widget is once it has read the token.
            if (!key_entry().write(kFakeToken))
                stop("the token was not stored");
            keyring::StoppedKeyring stopped;
            if (!stopped.stopped())
                stop("the keyring did not stop");
            const auto sign_in = key_entry().write(kOtherFakeToken);
            const auto sign_out = key_entry().remove();
            stopped.resume();
            std::printf("%s\n%s\n", describe_status(sign_in).c_str(), describe_status(sign_out).c_str());
            std::fflush(stdout);
        },
        std::chrono::seconds(60), {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "cs"}});
    ASSERT_EQ(child.status, 0) << child.stderr_text;
    // GoogleTest's own lines come first.
    const std::string timed_out = describe_status(trellis::fail(kTimedOut));
    EXPECT_TRUE(child.output.ends_with("\n" + timed_out + "\n" + timed_out + "\n")) << child.output;
}

// The keyring shows its prompt (gcr's prompter, on the session's display) for a call that waits on it, and
// nobody answers.
void wait_for_the_prompt() {
    for (int i = 0; i < 500 && keyring::owner_pid(keyring::kPrompter) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(keyring::owner_pid(keyring::kPrompter), 0) << "the keyring asked nobody";
}

// The keyring goes without a word: no Completed signal comes for its prompt.
void kill_the_keyring() {
    ASSERT_EQ(kill(keyring::secret_service_pid(), SIGKILL), 0);
}

// After the keyring left the bus with its prompt open: the bus starts it again for the next call, on its
// files, still locked, and its prompts cannot show from then on (it takes them as dismissed). The next read
// asks to unlock, as nobody dismissed the prompt that was open.
void expect_the_next_read_to_ask_again(keyring::BusMonitor& monitor) {
    for (int i = 0; i < 500; ++i) {
        const pid_t prompter = keyring::owner_pid(keyring::kPrompter);
        if (prompter == 0)
            break;
        kill(prompter, SIGTERM);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(keyring::prompts_cannot_show());
    ASSERT_TRUE(keyring::start_secret_service());
    monitor.wait_for_earlier_messages();
    const int asked = monitor.calls(kPrompt);

    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));
    monitor.wait_for_earlier_messages();
    EXPECT_EQ(monitor.calls(kPrompt), asked + 1);
}

TEST(KeyCommands, AKeyringThatLeavesTheBusWhileItsPromptIsOpenCostsTheReadItsTokenAndTheNextReadAsksAgain) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    ASSERT_TRUE(keyring::lock_default_collection());
    keyring::BusMonitor monitor;
    ASSERT_TRUE(monitor.started());
    ScriptedApp app;
    auto call = dispatch(app, "has_key", trellis::Json::object());
    wait_for_the_prompt();
    EXPECT_EQ(call.answer.wait_for(500ms), std::future_status::timeout);

    kill_the_keyring();
    ASSERT_EQ(call.answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(call.answer.get(), trellis::Json(false));
    expect_the_next_read_to_ask_again(monitor);
}

const std::string kLeftTheBus =
    "Couldn't access platform secure storage: the keyring left the bus before its prompt was answered";

TEST(TokenStore, AKeyringThatLeavesTheBusWhileItsPromptIsOpenFailsTheWriteWithoutADismissal) {
    ASSERT_TRUE(key_entry().write(kFakeToken).has_value());
    ASSERT_TRUE(keyring::lock_default_collection());
    keyring::BusMonitor monitor;
    ASSERT_TRUE(monitor.started());
    auto write = std::async(std::launch::async, [] { return key_entry().write(kOtherFakeToken); });
    wait_for_the_prompt();

    kill_the_keyring();
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(describe_status(write.get()), describe_status(trellis::fail(kLeftTheBus)));
    expect_the_next_read_to_ask_again(monitor);
}

}  // namespace

int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithKeyring);
}
