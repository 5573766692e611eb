// Answers on their way from other threads to the main loop: they reach the receiver on the thread that turns
// the loop, in a later turn of it, never on the thread that gave them, and none arrives once the queue is
// closed. Needs no display, so ThreadSanitizer watches it too.
#include "answer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using trellis::Json;

struct Received {
    std::uint64_t call;
    Json answer;  // the value, or {"rejected": text}
    std::thread::id thread;
    bool operator==(const Received&) const = default;
};

void PrintTo(const Received& r, std::ostream* out) {
    *out << r.call << ": " << r.answer.dump()
         << (r.thread == std::this_thread::get_id() ? "" : " on another thread");
}

class AnswerQueueTest : public testing::Test {
  protected:
    static void turn_loop() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Stands for the webview, which only the main thread may touch.
    int webview_state = 0;
    std::vector<Received> received;
    std::unique_ptr<trellis::gtk::AnswerQueue> queue =
        std::make_unique<trellis::gtk::AnswerQueue>([this](std::uint64_t call, trellis::Result<Json> answer) {
            ++webview_state;
            received.push_back({call, answer ? *answer : Json{{"rejected", answer.error().text}},
                                std::this_thread::get_id()});
        });
};

TEST_F(AnswerQueueTest, AnswersFromAnotherThreadReachTheReceiverOnTheLoopsThreadInOrder) {
    trellis::Responder resolved = queue->responder(1);
    trellis::Responder rejected = queue->responder(2);
    trellis::Responder dropped = queue->responder(3);
    std::atomic<bool> done = false;
    std::thread worker([&, resolved = std::move(resolved), rejected = std::move(rejected),
                        dropped = std::move(dropped)]() mutable {
        resolved.resolve(Json{{"a", 1}});
        rejected.reject("kaput");
        { auto gone = std::move(dropped); }
        done = true;
    });
    // The main thread goes on with the webview meanwhile, as it does when no loop runs (after the loop has
    // ended for an exit or a restart, say).
    while (!done)
        ++webview_state;
    worker.join();
    EXPECT_EQ(received.size(), 0u) << "an answer was handed over on the thread that gave it";

    turn_loop();
    const auto main = std::this_thread::get_id();
    EXPECT_EQ(received,
              (std::vector<Received>{{1, Json{{"a", 1}}, main},
                                     {2, Json{{"rejected", "kaput"}}, main},
                                     {3, Json{{"rejected", "command ended without an answer"}}, main}}));
}

TEST_F(AnswerQueueTest, NoAnswerArrivesOnceTheQueueIsClosed) {
    trellis::Responder queued = queue->responder(1);
    trellis::Responder late = queue->responder(2);
    trellis::Responder after_the_queue = queue->responder(3);
    queued.resolve(true);
    queue->close();
    std::thread([late = std::move(late)]() mutable { late.resolve(true); }).join();
    turn_loop();
    queue.reset();
    std::thread([r = std::move(after_the_queue)]() mutable { r.resolve(true); }).join();
    turn_loop();
    EXPECT_EQ(received, std::vector<Received>{});
}

}  // namespace
