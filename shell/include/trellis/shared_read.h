#pragma once
// A blocking read that concurrent tasks share without ever taking a stale value: a task that asks while a
// read runs waits for the next one, which starts when the current one ends and answers everybody who asked in
// the meantime. A store that serves one request at a time then costs two reads per burst, not one per task.
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "trellis/async.h"

namespace trellis {

template <class T>
class SharedRead {
  public:
    // `read` blocks; it runs on a worker of the runtime.
    explicit SharedRead(std::function<T()> read) : state_(std::make_shared<State>(std::move(read))) {}

    // Completes with the value of a read that started after this call.
    Task<T> next() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
            [state = state_](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                asio::post(state->strand, [state, shared] {
                    state->waiting.push_back([shared](T value) {
                        auto executor = asio::get_associated_executor(*shared, runtime().get_executor());
                        asio::post(executor, [shared, value = std::move(value)]() mutable {
                            (*shared)(std::move(value));
                        });
                    });
                    if (!state->reading)
                        start_read(state);
                });
            },
            asio::use_awaitable);
    }

  private:
    // Shared with the work in flight, so that it may outlive the SharedRead that started it.
    struct State {
        explicit State(std::function<T()> r) : read(std::move(r)), strand(asio::make_strand(runtime())) {}
        std::function<T()> read;
        asio::strand<asio::thread_pool::executor_type> strand;
        bool reading = false;                         // guarded by the strand
        std::vector<std::function<void(T)>> waiting;  // guarded by the strand
    };

    // Runs on the strand.
    static void start_read(const std::shared_ptr<State>& state) {
        state->reading = true;
        asio::post(runtime(), [state, batch = std::exchange(state->waiting, {})] {
            const T value = state->read();
            for (const auto& waiter : batch)
                waiter(value);
            asio::post(state->strand, [state] {
                state->reading = false;
                if (!state->waiting.empty())
                    start_read(state);
            });
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace trellis
