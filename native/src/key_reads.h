#pragma once
// The token for a command, read from the store for this command (never a value read before it asked), with
// concurrent commands sharing reads: the Secret Service answers one request at a time. The reads run on a
// thread of their own, so that a store that hangs or a read that waits for the user's answer to the keyring's
// prompt holds up no network command, and a write that waits on the prompt holds up no read of an unlocked
// keyring.
#include <optional>
#include <string>

#include "trellis/async.h"

namespace kavrino {

trellis::Task<std::optional<std::string>> read_key();

}  // namespace kavrino
