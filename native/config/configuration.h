#pragma once
// The widget's configuration record, built once at start on the start-up thread.
#include "trellis/config.h"

namespace kavrino {

trellis::AppConfiguration build_configuration(trellis::AssetTable assets);

// The embedded web files, generated from src/ at build time.
trellis::AssetTable embedded_assets();

}  // namespace kavrino
