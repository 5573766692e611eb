#pragma once
// A blocking read that concurrent tasks share without ever taking a stale value: a task that asks while a
// read runs waits for the next one, which starts when the current one ends and answers everybody who asked in
// the meantime. A store that serves one request at a time then costs two reads per burst, not one per task.
// A task that asks while no read runs does the read itself, on its own thread: a lone request pays for no
// hand-over between threads.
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
    // `read` blocks; it runs on a worker of the runtime.
    explicit SharedRead(std::function<T()> read) : state_(std::make_shared<State>(std::move(read))) {}

    // Completes with the value of a read that started after this call.
    Task<T> next() {
        if (state_->begin_read()) {
            T value = state_->read();
            State::end_read(state_);
            co_return value;
        }
        co_return co_await wait_for_next_read();
    }

  private:
    using Waiter = std::function<void(const T&)>;

    // Shared with the work in flight, so that it may outlive the SharedRead that started it.
    struct State {
        explicit State(std::function<T()> r) : read(std::move(r)) {}
        std::function<T()> read;
        std::mutex mutex;
        bool reading = false;         // guarded by mutex
        std::vector<Waiter> waiting;  // guarded by mutex

        bool begin_read() {
            std::lock_guard lock(mutex);
            return !std::exchange(reading, true);
        }

        // Whoever asked during the read that just ended gets a read of its own, started at once.
        static void end_read(const std::shared_ptr<State>& state) {
            std::lock_guard lock(state->mutex);
            if (state->waiting.empty())
                state->reading = false;
            else
                asio::post(runtime(), [state] { serve_waiting(state); });
        }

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
    };

    Task<T> wait_for_next_read() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
            [state = state_](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                std::lock_guard lock(state->mutex);
                state->waiting.push_back([shared](const T& value) {
                    auto executor = asio::get_associated_executor(*shared, runtime().get_executor());
                    asio::post(executor, [shared, value]() mutable { (*shared)(std::move(value)); });
                });
                // The read that made this task wait may have ended in the meantime.
                if (!std::exchange(state->reading, true))
                    asio::post(runtime(), [state] { State::serve_waiting(state); });
            },
            asio::use_awaitable);
    }

    std::shared_ptr<State> state_;
};

}  // namespace trellis
