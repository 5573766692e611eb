/*
 * Connects a webview's script messages to command handling and returns each answer to the page.
 * on_message turns a message into a CommandCall whose responder comes from PendingCalls and routes
 * it under the app's guard: remote pages are refused, platform operations must pass the permission
 * table, and any other call goes to the application's command handler. PendingCalls keeps each
 * call's reply and JavaScript context under a running number until the AnswerQueue brings the
 * answer back on the main loop, where send wraps it in an envelope and returns it.
 */
#include "bridge.h"

#include <memory>
#include <string>

#include "asset_scheme.h"
#include "bridge_message.h"
#include "gtk_app.h"
#include "platform_operations.h"

namespace trellis::gtk {
namespace {

struct BridgeContext {
    GtkApp* app;
    GtkWindowHost* window;
};

// Script messages do not say which page sent them; the address of the view's page does.
ExecutionContext context_of(GtkWindowHost& window) {
    const char* uri = webkit_web_view_get_uri(window.webview());
    // A view without an address yet counts as remote, so its calls are refused.
    return uri && is_asset_url(uri) ? ExecutionContext::Local : ExecutionContext::Remote;
}

std::string not_allowed(const CommandCall& call, const GtkWindowHost& window, ExecutionContext context) {
    return call.name + " not allowed on window \"" + std::string(window.label()) + "\"" +
           (context == ExecutionContext::Remote ? " for a remote page" : "");
}

void route(GtkApp& app, GtkWindowHost& window, CommandCall& call) {
    // A page of another origin, should one ever get into the view, reaches nothing: neither the application's
    // commands (the stored credentials stay out of its reach) nor the platform's operations.
    const ExecutionContext context = context_of(window);
    if (context == ExecutionContext::Remote) {
        call.responder.reject(not_allowed(call, window, context));
        return;
    }
    if (const auto operation = parse_plugin_call(call.name)) {
        // The permission check comes before the operation runs, so a refused call never reaches
        // the platform.
        if (!permission_admits(app.config().permission_table, call.name, window.label(), context))
            call.responder.reject(not_allowed(call, window, context));
        else if (!invoke_platform_operation(app, window, *operation, call))
            call.responder.reject(call.name + " is not supported");
        return;
    }
    // Having no handler and a handler that returns false are both reported as an unknown command.
    if (!app.command_handler() || !app.command_handler()(app, call))
        call.responder.reject("Command " + call.name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& ctx = *static_cast<BridgeContext*>(data);
    // The responder is made before the message is checked, so malformed messages are answered
    // through the same queue as every other call.
    Responder responder = ctx.app->pending_calls().responder_for(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        responder.reject("malformed call: the message is not a text");
        return TRUE;
    }
    g_autofree char* text = jsc_value_to_string(value);
    auto message = parse_bridge_message(text);
    if (!message) {
        responder.reject(message.error().text);
        return TRUE;
    }
    CommandCall call{std::move(message->name), std::move(message->payload), std::move(responder)};
    // call outlives the guarded lambda; if route leaves its responder unused, the responder's
    // destructor rejects when call goes out of scope.
    ctx.app->guarded([&] { route(*ctx.app, *ctx.window, call); });
    return TRUE;
}

}  // namespace

PendingCalls::PendingCalls()
    : answers_([this](std::uint64_t call, Result<Json> answer) { send(call, std::move(answer)); }) {}

PendingCalls::~PendingCalls() {
    // The queue is closed first so that no queued answer reaches send while the waiting entries
    // are released; those calls never get an answer.
    answers_.close();
    for (auto& [call, waiting] : waiting_) {
        g_object_unref(waiting.js);
        webkit_script_message_reply_unref(waiting.reply);
    }
}

Responder PendingCalls::responder_for(WebKitScriptMessageReply* reply, JSCContext* js) {
    // Numbers only grow from 0, so no number is reused while an earlier call waits.
    const std::uint64_t call = next_call_++;
    // The reply and the context each get a reference here, and send or the destructor releases
    // both.
    waiting_.emplace(call, Waiting{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))});
    return answers_.responder(call);
}

// The page's invoke() unwraps {"ok": value} or {"err": text}, so a rejection reaches it as the text itself.
void PendingCalls::send(std::uint64_t call, Result<Json> answer) {
    const auto it = waiting_.find(call);
    if (it == waiting_.end())
        return;
    // The entry is copied and erased before replying, so a second answer for the same number finds
    // nothing and is dropped.
    const Waiting waiting = it->second;
    waiting_.erase(it);
    Json envelope = Json::object();
    if (answer)
        envelope["ok"] = std::move(*answer);
    else
        envelope["err"] = std::move(answer.error().text);
    // A resolved value 5 goes out as an object holding ok: 5, and a rejection as one holding err
    // with its text, both serialized as compact JSON.
    const std::string text = to_compact_json(envelope);
    JSCValue* value = jsc_value_new_string(waiting.js, text.c_str());
    webkit_script_message_reply_return_value(waiting.reply, value);
    g_object_unref(value);
    g_object_unref(waiting.js);
    webkit_script_message_reply_unref(waiting.reply);
}

void attach_bridge(GtkApp& app, GtkWindowHost& window, WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
    // The BridgeContext is deleted by the closure's destroy notify once the handler is
    // disconnected or the content manager is finalized.
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(on_message), new BridgeContext{&app, &window},
        [](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); }, GConnectFlags(0));
}

}  // namespace trellis::gtk
