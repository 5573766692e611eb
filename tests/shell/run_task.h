#pragma once
// Runs a task on the runtime's workers and waits for its result, as a test needs it.
#include <asio/use_future.hpp>

#include "trellis/async.h"

namespace testing_support {

template <class T>
T run_task(trellis::Task<T> task) {
    return asio::co_spawn(trellis::runtime(), std::move(task), asio::use_future).get();
}

}  // namespace testing_support
