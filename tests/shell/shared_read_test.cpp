// Concurrent readers share reads, but none takes a value read before it asked.
#include "trellis/shared_read.h"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::future<int> ask(trellis::SharedRead<int>& reads) {
    return asio::co_spawn(trellis::runtime(), reads.next(), asio::use_future);
}

TEST(SharedRead, AskersDuringAReadGetTheNextReadTogether) {
    std::atomic<int> reads_started = 0;
    std::promise<void> release_first;
    auto first_may_end = release_first.get_future().share();
    trellis::SharedRead<int> reads([&] {
        const int number = ++reads_started;
        if (number == 1)
            first_may_end.wait();
        return number;
    });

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
    trellis::SharedRead<int> reads([&] { return ++reads_started; });
    EXPECT_EQ(ask(reads).get(), 1);
    EXPECT_EQ(ask(reads).get(), 2);
}

}  // namespace
