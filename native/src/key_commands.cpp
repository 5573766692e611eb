#include "key_commands.h"

#include "key_changes.h"
#include "key_reads.h"

namespace kavrino {

trellis::Task<trellis::Result<trellis::Json>> has_key() {
    co_return (co_await read_key()).has_value();
}

trellis::Task<trellis::Result<trellis::Json>> clear_key() {
    // Signing out of a widget that holds no token has nothing left to do.
    if (auto removed = co_await remove_key();
        !removed && removed.error().kind != trellis::ErrorKind::NotFound)
        co_return trellis::fail(std::move(removed.error()));
    co_return nullptr;
}

}  // namespace kavrino
