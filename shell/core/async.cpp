#include "trellis/async.h"

#include <exception>

#include "trellis/fatal.h"

namespace trellis {

asio::thread_pool& runtime() {
    // Never destroyed: worker threads may still be finishing when static destructors run at exit.
    static auto* pool = new asio::thread_pool(2);
    return *pool;
}

void spawn(Task<void> task) {
    asio::co_spawn(runtime(), std::move(task), [](std::exception_ptr error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            exit_fatally("task failed: " + current_exception_text());
        }
    });
}

}  // namespace trellis
