#pragma once
// The shell's plugins: the page reaches them as "plugin:process|..." and "plugin:updater|...".
#include <memory>

#include "trellis/app.h"

namespace trellis {

// Restarts (re-executes) the running program with the same arguments, or exits it.
std::unique_ptr<Plugin> make_process_plugin();

// Checks an update manifest and installs signed updates; its settings come from the configuration.
std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace trellis
