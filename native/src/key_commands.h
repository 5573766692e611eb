#pragma once
// The page's questions about the stored access token that need no network: is there one, and forget it. Both
// run as tasks: the store may hang, and the page awaits their answers anyway.
#include "trellis/async.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// true or false; the token itself never leaves the native side.
trellis::Task<trellis::Result<trellis::Json>> has_key();

// null, also when nothing was stored; otherwise the store's failure text.
trellis::Task<trellis::Result<trellis::Json>> clear_key();

}  // namespace kavrino
