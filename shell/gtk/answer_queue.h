#pragma once
// The way back from the native side to the main loop for the answers to the page's calls. A responder may be
// used on any thread; its answer is queued and handed to the receiver on the thread that runs the default
// main context, in a later turn of the loop, never on the thread that gave it: only that thread may touch a
// webview. Once the queue is closed (the application has begun to exit) answers are dropped, because the
// pages they were meant for are going away.
#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "trellis/app.h"

namespace trellis::gtk {

class AnswerQueue {
  public:
    using Receiver = std::function<void(std::uint64_t call, Result<Json> answer)>;

    // Attaches the queue to the default main context.
    explicit AnswerQueue(Receiver receiver);
    ~AnswerQueue();
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    // The responder of one call, named by the caller's number for it. It may outlive the queue.
    Responder responder(std::uint64_t call);
    // Drops the answers still queued and every answer that arrives from now on.
    void close();

  private:
    struct Inbox;
    static gboolean deliver(gpointer self);

    std::shared_ptr<Inbox> inbox_;
    Receiver receiver_;
};

}  // namespace trellis::gtk
