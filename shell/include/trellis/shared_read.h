#pragma once
// A blocking read that concurrent tasks share without ever taking a stale value: a task that asks while a
// read runs waits for the next one, which starts when the current one ends and answers everybody who asked in
// the meantime. A store that serves one request at a time then costs two reads per burst, not one per task.
// The reads run on an executor of their own (a BlockingThread), never on a worker of the runtime, so a read
// that hangs holds up no other task.
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "trellis/async.h"

namespace trellis {

template <class T>
class SharedRead {
  public:
    // `read` blocks; it runs on `reads_on`.
    SharedRead(std::function<T()> read, asio::any_io_executor reads_on)
        : state_(std::make_shared<State>(std::move(read), std::move(reads_on))) {}

    // Completes with the value of a read that started after this call.
    Task<T> next() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
            [state = state_](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                std::lock_guard lock(state->mutex);
                state->waiting.push_back([shared](const T& value) {
                    auto executor = asio::get_associated_executor(*shared, runtime().get_executor());
                    asio::post(executor, [shared, value]() mutable { (*shared)(std::move(value)); });
                });
                if (!std::exchange(state->reading, true))
                    State::start_read(state);
            },
            asio::use_awaitable);
    }

  private:
    using Waiter = std::function<void(const T&)>;

    // Shared with the work in flight, so that it may outlive the SharedRead that started it.
    struct State {
        State(std::function<T()> r, asio::any_io_executor e) : read(std::move(r)), reads_on(std::move(e)) {}
        std::function<T()> read;
        asio::any_io_executor reads_on;
        std::mutex mutex;
        bool reading = false;         // guarded by mutex
        std::vector<Waiter> waiting;  // guarded by mutex

        static void start_read(const std::shared_ptr<State>& state) {
            asio::post(state->reads_on, [state] { serve_waiting(state); });
        }

        // Everybody who asked before this read started gets its value.
        static void serve_waiting(const std::shared_ptr<State>& state) {
            std::vector<Waiter> batch;
            {
                std::lock_guard lock(state->mutex);
                batch.swap(state->waiting);
            }
            const T value = state->read();
            for (const auto& waiter : batch)
                waiter(value);
            end_read(state);
        }

        // Whoever asked during the read that just ended gets a read of its own, started at once.
        static void end_read(const std::shared_ptr<State>& state) {
            std::lock_guard lock(state->mutex);
            if (state->waiting.empty())
                state->reading = false;
            else
                start_read(state);
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace trellis
