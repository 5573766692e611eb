// How the token's reads and changes share the keyring's prompt. The store's side is scripted here: an ask
// stands for the Unlock call and the user's answer to the prompt, which the test gives when it chooses (the
// token store's suites and the journeys run the real prompt).
#include "keyring_unlock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "result_text.h"

namespace {

using namespace std::chrono_literals;
using kavrino::KeyringUnlock;
using testing_support::describe_status;

const trellis::Error kDismissed{"Couldn't access platform secure storage: the request was dismissed",
                                trellis::ErrorKind::Dismissed};

// A prompt that waits for the test's answer, and how often it was asked for.
class ScriptedPrompt {
  public:
    KeyringUnlock::Ask ask() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++asked_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return answer_.has_value(); });
            return *answer_;
        };
    }

    void wait_until_asked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return asked_ > 0; });
    }

    void answer(trellis::Status answer) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
        changed_.notify_all();
    }

    int asked() {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    std::optional<trellis::Status> answer_;
};

// Returns once the thread sleeps: it waits for something (the kernel's state letter 'S').
void wait_until_sleeping(pid_t thread) {
    for (;;) {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto end_of_name = line.rfind(')');
        if (end_of_name != std::string::npos && line.substr(end_of_name + 2, 1) == "S")
            return;
        std::this_thread::sleep_for(1ms);
    }
}

TEST(KeyringUnlock, WhoeverMeetsTheOpenPromptWaitsForItsAnswerAndChangesGoOnAfterItsReads) {
    KeyringUnlock unlock;
    ScriptedPrompt prompt;
    std::promise<void> read_may_end;
    std::promise<void> read_began;
    std::atomic<bool> read_ended = false;
    auto read = std::async(std::launch::async, [&] {
        return unlock.read_unlocked(prompt.ask(), [&] {
            read_began.set_value();
            read_may_end.get_future().wait();
            read_ended = true;
            return std::optional<std::string>("token");
        });
    });
    prompt.wait_until_asked();

    std::promise<pid_t> change_thread;
    auto change = std::async(std::launch::async, [&] {
        change_thread.set_value(gettid());
        const auto changed = unlock.unlock_for_change(prompt.ask());
        return changed.has_value() && read_ended;
    });
    wait_until_sleeping(change_thread.get_future().get());
    prompt.answer({});

    // The read, held at its look-up after the answer, keeps the change waiting.
    read_began.get_future().wait();
    EXPECT_EQ(change.wait_for(200ms), std::future_status::timeout);
    read_may_end.set_value();
    EXPECT_EQ(read.get(), "token");
    EXPECT_TRUE(change.get()) << "the change went on before the read had its token";
    EXPECT_EQ(prompt.asked(), 1);
}

TEST(KeyringUnlock, AfterADismissalReadsNoLongerAskUntilASignInWhileChangesStillAsk) {
    KeyringUnlock unlock;
    int asked = 0;
    trellis::Status answer = trellis::fail(kDismissed);
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    const auto read = [] { return std::optional<std::string>("token"); };

    EXPECT_EQ(unlock.read_unlocked(ask, read), std::nullopt);
    EXPECT_EQ(unlock.read_unlocked(ask, read), std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(describe_status(unlock.unlock_for_change(ask)), describe_status(trellis::fail(kDismissed)));
    EXPECT_EQ(asked, 2);

    answer = {};
    EXPECT_TRUE(unlock.unlock_for_change(ask).has_value());
    EXPECT_EQ(unlock.read_unlocked(ask, read), std::nullopt);
    EXPECT_EQ(asked, 3);
    unlock.signed_in();
    EXPECT_EQ(unlock.read_unlocked(ask, read), "token");
    EXPECT_EQ(asked, 4);

    // A store that could not ask gave no answer of the user's: the next read asks again.
    answer = trellis::fail("Couldn't access platform secure storage: Timeout was reached");
    EXPECT_EQ(unlock.read_unlocked(ask, read), std::nullopt);
    EXPECT_EQ(unlock.read_unlocked(ask, read), std::nullopt);
    EXPECT_EQ(asked, 6);
}

}  // namespace
