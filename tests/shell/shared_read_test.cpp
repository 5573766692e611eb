// Concurrent readers share reads, but none takes a value read before it asked; the reads hold no worker of
// the runtime.
#include "trellis/shared_read.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "trellis/blocking_thread.h"

namespace {

using namespace std::chrono_literals;

trellis::BlockingThread& reads_thread() {
    static trellis::BlockingThread thread;
    return thread;
}

std::future<int> ask(trellis::SharedRead<int>& reads) {
    return asio::co_spawn(trellis::runtime(), reads.next(), asio::use_future);
}

TEST(SharedRead, AskersDuringAReadGetTheNextReadTogether) {
    std::atomic<int> reads_started = 0;
    std::promise<void> release_first;
    auto first_may_end = release_first.get_future().share();
    trellis::SharedRead<int> reads(
        [&] {
            const int number = ++reads_started;
            if (number == 1)
                first_may_end.wait();
            return number;
        },
        reads_thread().executor());

    auto first = ask(reads);
    while (reads_started == 0)
        std::this_thread::sleep_for(1ms);
    // These ask while the first read runs: its value may be older than their question.
    auto second = ask(reads);
    auto third = ask(reads);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reads_started, 1);
    release_first.set_value();

    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 2);
    EXPECT_EQ(third.get(), 2);
    EXPECT_EQ(reads_started, 2);
}

TEST(SharedRead, AnAskerAfterAReadEndedStartsAFreshOne) {
    std::atomic<int> reads_started = 0;
    trellis::SharedRead<int> reads([&] { return ++reads_started; }, reads_thread().executor());
    EXPECT_EQ(ask(reads).get(), 1);
    EXPECT_EQ(ask(reads).get(), 2);
}

TEST(SharedRead, AReadThatBlocksLeavesEveryWorkerOfTheRuntimeFree) {
    std::promise<void> release_read;
    auto read_may_end = release_read.get_future().share();
    std::atomic<bool> read_started = false;
    trellis::SharedRead<int> reads(
        [&] {
            read_started = true;
            read_may_end.wait();
            return 1;
        },
        reads_thread().executor());
    auto value = ask(reads);
    while (!read_started)
        std::this_thread::sleep_for(1ms);

    // Both workers are needed at once: a read that held one would keep the other waiting for good.
    auto both_workers = std::make_shared<std::latch>(2);
    std::vector<std::future<void>> workers;
    for (int i = 0; i < 2; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        workers.push_back(done->get_future());
        asio::post(trellis::runtime(), [both_workers, done] {
            both_workers->arrive_and_wait();
            done->set_value();
        });
    }
    for (auto& worker : workers)
        EXPECT_EQ(worker.wait_for(30s), std::future_status::ready);
    release_read.set_value();
    EXPECT_EQ(value.get(), 1);
}

}  // namespace
