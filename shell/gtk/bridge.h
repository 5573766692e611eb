#pragma once
// The page's calls into the native side: one script-message handler with replies per webview. Only the
// application's own pages are heard; of their calls, platform operations ("plugin:<plugin>|<command>") pass
// the permission check first, and every other call goes to the application's command handler.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <unordered_map>

#include "answer_queue.h"
#include "gtk_window.h"

namespace trellis::gtk {

class GtkApp;

inline constexpr const char* kBridgeChannel = "trellis";

// The calls of the application's pages that wait for their answers. Used on the main thread only; the
// responders it gives out may travel to any thread.
class PendingCalls {
  public:
    PendingCalls();
    ~PendingCalls();
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;

    // Keeps the call's reply until the responder is used.
    Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* js);
    // The application has begun to exit: no answer reaches a page any more.
    void close() { answers_.close(); }

  private:
    struct Waiting {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    void send(std::uint64_t call, Result<Json> answer);

    std::unordered_map<std::uint64_t, Waiting> waiting_;
    std::uint64_t next_call_ = 0;
    AnswerQueue answers_;
};

// Registers the channel on the content manager of the window's webview and routes its calls.
void attach_bridge(GtkApp& app, GtkWindowHost& window, WebKitUserContentManager* content);

}  // namespace trellis::gtk
