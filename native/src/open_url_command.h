#pragma once
// The page's request to show one of the service's pages in the browser.
#include "trellis/app.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// Argument "url". Only addresses under the service's origin are opened ("nepovolena adresa" otherwise).
trellis::Result<trellis::Json> open_url(trellis::CommandCall& call);

}  // namespace kavrino
