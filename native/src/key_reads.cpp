#include "key_reads.h"

#include "token_store.h"
#include "trellis/blocking_thread.h"
#include "trellis/shared_read.h"

namespace kavrino {

trellis::Task<std::optional<std::string>> read_key() {
    // One per process, like the store they read; never destroyed, as tasks may still wait on them at exit.
    static auto* thread = new trellis::BlockingThread();
    static auto* reads = new trellis::SharedRead<std::optional<std::string>>(get_key, thread->executor());
    return reads->next();
}

}  // namespace kavrino
