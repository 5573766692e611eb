#pragma once
// Sign-in: the key the user typed is stored only after the service accepted it.
#include "rest_call.h"
#include "trellis/app.h"
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// Argument "key". Trims Unicode white space, requires TOKEN_PREFIX, checks the key with the service's current
// user and stores it; resolves with the service's reply, whole. On any failure the stored token stays as it
// was. The call must outlive the task.
trellis::Task<trellis::Result<trellis::Json>> set_key(trellis::CommandCall& call, RestService service);

}  // namespace kavrino
