#pragma once
// The shell's plugins: the page reaches them as "plugin:process|..." and "plugin:updater|...".
#include <memory>
#include <string>

#include "trellis/app.h"

namespace trellis {

// Restarts the installed program in place of the running one (AppHandle::restart), or exits it.
std::unique_ptr<Plugin> make_process_plugin();

struct UpdaterOptions {
    // A PEM file of the only certificate authorities that vouch for the update host, in place of the
    // system's; empty (the default): the system's.
    std::string ca_file;
};

// Checks an update manifest and installs signed updates over the executable this process started from; its
// settings come from the configuration: {"endpoints": [the manifest's https address], "pubkey": base64 of a
// minisign public-key file}.
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options = {});

}  // namespace trellis
