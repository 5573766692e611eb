/*
 * Routes each page command by name. Network and token-store commands are spawned as tasks that own
 * their call and answer when done. open_url and set_tray_title are answered synchronously. Unknown
 * names are reported back to the caller with the call untouched.
 */
#include "command_dispatch.h"

#include "api_command.h"
#include "gql_command.h"
#include "key_commands.h"
#include "open_url_command.h"
#include "set_key_command.h"
#include "tray_title_command.h"
#include "trellis/async.h"

namespace kavrino {
namespace {

// A rejection carries only the error text; the error's kind is not passed to the page.
void answer(trellis::Responder& responder, trellis::Result<trellis::Json> result) {
    if (result)
        responder.resolve(std::move(*result));
    else
        responder.reject(std::move(result.error().text));
}

using TaskCommand = trellis::Task<trellis::Result<trellis::Json>> (*)(trellis::CommandCall&);

// Owns the call while its command runs on the runtime, and answers it when the command completes.
trellis::Task<void> answer_when_done(trellis::CommandCall call, TaskCommand command) {
    // The call lives in this coroutine's frame, so the reference the command receives stays valid
    // across every suspension, as api and gql require.
    answer(call.responder, co_await command(call));
}

// Moves the caller's call into the task, so the caller's CommandCall is moved-from once this
// returns. The task is spawned and not awaited.
void start(trellis::CommandCall& call, TaskCommand command) {
    trellis::spawn(answer_when_done(std::move(call), command));
}

}  // namespace

// The lambdas capture nothing, so each converts to a TaskCommand pointer; the services passed as
// {} are default-constructed.
bool dispatch_command(trellis::AppHandle& app, trellis::CommandCall& call) {
    const std::string& name = call.name;
    if (name == "api")
        start(call, [](trellis::CommandCall& c) { return api(c, {}); });
    else if (name == "gql")
        start(call, [](trellis::CommandCall& c) { return gql(c, {}); });
    else if (name == "set_key")
        start(call, [](trellis::CommandCall& c) { return set_key(c, {}); });
    else if (name == "has_key")
        start(call, [](trellis::CommandCall&) { return has_key(); });
    else if (name == "clear_key")
        start(call, [](trellis::CommandCall&) { return clear_key(); });
    else if (name == "open_url")
        answer(call.responder, open_url(call));
    else if (name == "set_tray_title")
        answer(call.responder, set_tray_title(app, call));
    else
        return false;
    // Reached for every matched name, whether the answer was given already or will come from a
    // task.
    return true;
}

}  // namespace kavrino
