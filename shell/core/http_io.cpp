#include "http_io.h"

#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trellis {

namespace {

class IoThread {
  public:
    using Completion = std::move_only_function<void(CURLcode)>;

    IoThread() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        if (multi_)
            std::thread([this] { run(); }).detach();
    }

    // Any thread may hand in a transfer; the I/O thread picks it up at once.
    void submit(CURL* easy, Completion done) {
        if (!multi_)
            return done(CURLE_FAILED_INIT);  // curl could not set up: fail rather than wait forever
        {
            std::lock_guard lock(mutex_);
            incoming_.emplace_back(easy, std::move(done));
        }
        curl_multi_wakeup(multi_);
    }

  private:
    // An upper bound only: curl shortens the wait to its own next timeout, and submit() wakes it. With no
    // transfer in flight nothing else can end the wait, so an idle process never wakes this thread.
    static constexpr int kIdleWaitMs = std::numeric_limits<int>::max();

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<std::pair<CURL*, Completion>> incoming_;  // guarded by mutex_
    std::unordered_map<CURL*, Completion> active_;        // touched by the I/O thread only

    void run() {
        for (;;) {
            adopt_incoming();
            int running = 0;
            curl_multi_perform(multi_, &running);
            complete_finished();
            curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
        }
    }

    void adopt_incoming() {
        std::vector<std::pair<CURL*, Completion>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(incoming_);
        }
        for (auto& [easy, done] : batch) {
            if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
                done(CURLE_FAILED_INIT);
            else
                active_.emplace(easy, std::move(done));
        }
    }

    void complete_finished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;  // the message dies with the removal below
            curl_multi_remove_handle(multi_, easy);
            auto finished = active_.extract(easy);
            finished.mapped()(result);
        }
    }
};

IoThread& io_thread() {
    // Never destroyed: transfers may still be running when static destructors run at exit.
    static auto* thread = new IoThread;
    return *thread;
}

}  // namespace

void start_http_io() {
    io_thread();
}

Task<CURLcode> perform_transfer(CURL* easy) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(CURLcode)>(
        [easy](auto handler) {
            // The task resumes on its own executor, never on the I/O thread.
            auto executor = asio::prefer(asio::get_associated_executor(handler),
                                         asio::execution::outstanding_work.tracked);
            io_thread().submit(easy, [handler = std::move(handler), executor](CURLcode result) mutable {
                asio::post(executor,
                           [handler = std::move(handler), result]() mutable { std::move(handler)(result); });
            });
        },
        asio::use_awaitable);
}

}  // namespace trellis
