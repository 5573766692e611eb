#include "key_commands.h"

#include "token_store.h"

namespace kavrino {

trellis::Result<trellis::Json> has_key() {
    return get_key().has_value();
}

trellis::Result<trellis::Json> clear_key() {
    // Signing out of a widget that holds no token has nothing left to do.
    if (auto removed = key_entry().remove(); !removed && removed.error().kind != trellis::ErrorKind::NotFound)
        return trellis::fail(std::move(removed.error()));
    return nullptr;
}

}  // namespace kavrino
