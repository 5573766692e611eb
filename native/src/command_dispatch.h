#pragma once
// The one entry of the page's seven commands, installed as the shell's command handler.
#include "trellis/app.h"

namespace kavrino {

// Matches the command name exactly (case-sensitive). The commands that reach the network or the token store
// (api, gql, set_key, has_key, clear_key) are started as tasks on the async runtime and answer later, so
// the thread that delivers the page's calls never waits for either; open_url and set_tray_title are answered
// before this returns. Any other name: false, and the call is left untouched.
bool dispatch_command(trellis::AppHandle& app, trellis::CommandCall& call);

}  // namespace kavrino
