/*
 * Reports a fatal error on standard error and ends the process, and gives the text of the
 * exception being handled.
 */
#include "trellis/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace trellis {

void exit_fatally(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // _Exit runs no static destructors or atexit handlers, which is why the stream is flushed by
    // hand just before it.
    std::_Exit(101);
}

std::string current_exception_text() {
    if (!std::current_exception())
        return "unknown error";
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace trellis
