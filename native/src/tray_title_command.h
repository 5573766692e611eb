#pragma once
// The running stopwatch beside the tray icon.
#include "trellis/app.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// Argument "title": shown as the title and tooltip of the tray icon "main"; the empty text removes the title
// and restores the tooltip "Kavrino". Without the icon nothing happens. null.
trellis::Result<trellis::Json> set_tray_title(trellis::AppHandle& app, trellis::CommandCall& call);

}  // namespace kavrino
