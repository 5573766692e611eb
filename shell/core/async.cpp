#include "trellis/async.h"

#include <cstdio>
#include <exception>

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
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        }
        std::terminate();
    });
}

}  // namespace trellis
