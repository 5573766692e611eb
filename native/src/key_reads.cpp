#include "key_reads.h"

#include "token_store.h"
#include "trellis/shared_read.h"

namespace kavrino {

trellis::Task<std::optional<std::string>> read_key() {
    // One per process, like the store it reads; never destroyed, as tasks may still wait on it at exit.
    static auto* reads = new trellis::SharedRead<std::optional<std::string>>(get_key);
    return reads->next();
}

}  // namespace kavrino
