#pragma once
// Writing and removing the stored token for a command. A change may wait on the store's prompt for as long as
// the user takes, so changes run on a thread of their own, one after another: token reads and the network
// commands go on meanwhile.
#include <string_view>

#include "trellis/async.h"
#include "trellis/result.h"

namespace kavrino {

// The write of the token store; the token is kept no longer than the write takes.
trellis::Task<trellis::Status> store_key(std::string_view token);

// The removal of the token store.
trellis::Task<trellis::Status> remove_key();

}  // namespace kavrino
