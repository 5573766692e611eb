#include "command_dispatch.h"

#include "key_commands.h"
#include "open_url.h"
#include "tray_title.h"

namespace kavrino {
namespace {

void answer(trellis::Responder& responder, trellis::Result<trellis::Json> result) {
    if (result)
        responder.resolve(std::move(*result));
    else
        responder.reject(std::move(result.error()));
}

}  // namespace

bool dispatch_command(trellis::AppHandle& app, trellis::CommandCall& call) {
    const std::string& name = call.name;
    if (name == "has_key")
        answer(call.responder, has_key());
    else if (name == "clear_key")
        answer(call.responder, clear_key());
    else if (name == "open_url")
        answer(call.responder, open_url(call));
    else if (name == "set_tray_title")
        answer(call.responder, set_tray_title(app, call));
    else
        return false;
    return true;
}

}  // namespace kavrino
