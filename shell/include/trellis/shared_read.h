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
    explicit SharedRead(std::function<T()> read)
        : read_(std::move(read)), strand_(asio::make_strand(runtime())) {}

    // Completes with the value of a read that started after this call.
    Task<T> next() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
            [this](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                asio::post(strand_, [this, shared] {
                    waiting_.push_back([shared](T value) {
                        auto executor = asio::get_associated_executor(*shared, runtime().get_executor());
                        asio::post(executor, [shared, value = std::move(value)]() mutable {
                            (*shared)(std::move(value));
                        });
                    });
                    if (!reading_)
                        start_read();
                });
            },
            asio::use_awaitable);
    }

  private:
    using Waiter = std::function<void(T)>;

    // Runs on the strand.
    void start_read() {
        reading_ = true;
        asio::post(runtime(), [this, batch = std::exchange(waiting_, {})] {
            const T value = read_();
            for (const auto& waiter : batch)
                waiter(value);
            asio::post(strand_, [this] {
                reading_ = false;
                if (!waiting_.empty())
                    start_read();
            });
        });
    }

    std::function<T()> read_;
    asio::strand<asio::thread_pool::executor_type> strand_;
    bool reading_ = false;         // guarded by the strand
    std::vector<Waiter> waiting_;  // guarded by the strand
};

}  // namespace trellis
