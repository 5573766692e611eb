#pragma once
// What the page gets from a GraphQL reply: its data, or one error text.
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// A non-empty "errors" list fails with its first error's "message" ("chyba GraphQL" when there is no text),
// or with "401" when that error's "/extensions/code" holds UNAUTHORIZED anywhere in its JSON text. Otherwise
// the reply's "data", or null when there is none.
trellis::Result<trellis::Json> graphql_result(trellis::Json reply);

}  // namespace kavrino
