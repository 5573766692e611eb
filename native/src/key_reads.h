#pragma once
// The token for a network command, read from the store for this command (never a value read before it
// asked), with concurrent commands sharing reads: the Secret Service answers one request at a time.
#include <optional>
#include <string>

#include "trellis/async.h"

namespace kavrino {

trellis::Task<std::optional<std::string>> read_key();

}  // namespace kavrino
