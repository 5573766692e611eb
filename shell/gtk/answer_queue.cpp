#include "answer_queue.h"

#include <mutex>
#include <utility>
#include <vector>

namespace trellis::gtk {
namespace {

// A source that is ready only when a ready time has been set, which any thread may do.
gboolean dispatch_wakeup(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback(data);
}

GSourceFuncs wakeup_funcs{.prepare = nullptr,
                          .check = nullptr,
                          .dispatch = dispatch_wakeup,
                          .finalize = nullptr,
                          .closure_callback = nullptr,
                          .closure_marshal = nullptr};

}  // namespace

// Shared with the responders, which may be used after the queue is gone: it holds nothing that a worker
// thread must not release.
struct AnswerQueue::Inbox {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Result<Json>>> answers;
    GSource* wakeup = nullptr;  // null once closed

    void post(std::uint64_t call, Result<Json> answer) {
        std::lock_guard lock(mutex);
        if (!wakeup)
            return;
        answers.emplace_back(call, std::move(answer));
        g_source_set_ready_time(wakeup, 0);
    }
};

AnswerQueue::AnswerQueue(Receiver receiver)
    : inbox_(std::make_shared<Inbox>()), receiver_(std::move(receiver)) {
    GSource* wakeup = g_source_new(&wakeup_funcs, sizeof(GSource));
    g_source_set_callback(wakeup, deliver, this, nullptr);
    g_source_attach(wakeup, nullptr);
    inbox_->wakeup = wakeup;
}

AnswerQueue::~AnswerQueue() {
    close();
}

Responder AnswerQueue::responder(std::uint64_t call) {
    return Responder([inbox = inbox_, call](Result<Json> answer) { inbox->post(call, std::move(answer)); });
}

void AnswerQueue::close() {
    GSource* wakeup = nullptr;
    {
        std::lock_guard lock(inbox_->mutex);
        wakeup = std::exchange(inbox_->wakeup, nullptr);
        inbox_->answers.clear();
    }
    if (wakeup) {
        g_source_destroy(wakeup);
        g_source_unref(wakeup);
    }
}

gboolean AnswerQueue::deliver(gpointer self) {
    auto& queue = *static_cast<AnswerQueue*>(self);
    decltype(Inbox::answers) answers;
    {
        std::lock_guard lock(queue.inbox_->mutex);
        answers.swap(queue.inbox_->answers);
    }
    for (auto& [call, answer] : answers)
        queue.receiver_(call, std::move(answer));
    return G_SOURCE_CONTINUE;
}

}  // namespace trellis::gtk
