#include "key_changes.h"

#include <string>

#include "token_store.h"
#include "trellis/blocking_thread.h"

namespace kavrino {
namespace {

// Never destroyed, as tasks may still wait on it at exit.
trellis::BlockingThread& changes_thread() {
    static auto* thread = new trellis::BlockingThread();
    return *thread;
}

}  // namespace

trellis::Task<trellis::Status> store_key(std::string_view token) {
    return changes_thread().run([token = std::string(token)] { return key_entry().write(token); });
}

trellis::Task<trellis::Status> remove_key() {
    return changes_thread().run([] { return key_entry().remove(); });
}

}  // namespace kavrino
