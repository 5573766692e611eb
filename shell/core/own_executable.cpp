/*
 * Reads the program path and argument list of the running process from Linux's /proc/self entries,
 * with no state kept between calls.
 */
#include "own_executable.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace trellis {

Result<std::filesystem::path> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("cannot find the program's own file: " + error.message());
    return path;
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // cmdline holds NUL-terminated arguments, so the final NUL ends the loop without adding an
    // empty entry. An empty or unreadable file gives no arguments.
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

}  // namespace trellis
