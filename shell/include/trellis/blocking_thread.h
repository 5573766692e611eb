#pragma once
// A thread of its own for calls that block: a service that may hang, or that waits on the user. Such calls
// never hold a worker of the runtime, so the runtime's tasks go on while they wait. The calls run one after
// another, in the order in which they were made.
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "trellis/async.h"

namespace trellis {

class BlockingThread {
  public:
    using Executor = asio::thread_pool::executor_type;

    Executor executor() { return thread_.get_executor(); }

    // Runs `call` on this thread; the awaiting task goes on with its result on its own executor.
    template <class Call>
    Task<std::invoke_result_t<Call&>> run(Call call) {
        using Value = std::invoke_result_t<Call&>;
        return asio::co_spawn(
            executor(), [call = std::move(call)]() mutable -> Task<Value> { co_return call(); },
            asio::use_awaitable);
    }

  private:
    asio::thread_pool thread_{1};
};

}  // namespace trellis
