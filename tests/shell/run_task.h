#pragma once
// Runs a task on the runtime's workers and waits for its result, as a test needs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <utility>

#include "trellis/async.h"

namespace testing_support {

// The result is handed over on the runtime's own worker. asio::use_future would hand it over through asio's
// system context, whose threads the process's exit tears down while a worker may still be waking one.
// A task that has not finished within two minutes fails the test and ends the process at once: the task may
// still use what the test would leave behind as it unwinds.
template <class T>
T run_task(trellis::Task<T> task) {
    std::promise<T> promise;
    std::future<T> result = promise.get_future();
    asio::co_spawn(trellis::runtime(), std::move(task),
                   [promise = std::move(promise)](std::exception_ptr error, T value) mutable {
                       if (error)
                           promise.set_exception(error);
                       else
                           promise.set_value(std::move(value));
                   });
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the task did not finish within 2 minutes";
        std::_Exit(1);
    }
    return result.get();
}

}  // namespace testing_support
