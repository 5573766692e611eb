#pragma once
// The page's questions about the stored access token that need no network: is there one, and forget it.
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// true or false; the token itself never leaves the native side.
trellis::Result<trellis::Json> has_key();

// null, also when nothing was stored; otherwise the store's failure text.
trellis::Result<trellis::Json> clear_key();

}  // namespace kavrino
