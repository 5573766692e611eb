#pragma once
#include "trellis/json.h"

namespace kavrino {

// The update plugin's settings: the manifest address, the signature key and the Windows install mode.
trellis::Json updater_settings();

}  // namespace kavrino
