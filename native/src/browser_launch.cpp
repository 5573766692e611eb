#include "browser_launch.h"

#include <glib.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <system_error>

extern char** environ;

namespace kavrino {
namespace {

void forget_child(GPid pid, gint /*status*/, gpointer /*data*/) {
    g_spawn_close_pid(pid);
}

}  // namespace

trellis::Status open_in_browser(const std::string& url) {
    char program[] = "xdg-open";
    std::array<char*, 3> argv{program, const_cast<char*>(url.c_str()), nullptr};
    // The browser gets standard input, output and error and nothing else of ours: not every library marks its
    // descriptors close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    if (error == 0)
        error = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return trellis::fail(std::system_category().message(error));
    // Nobody waits for the browser; the main loop collects the exited child so that no zombie stays behind.
    g_child_watch_add(pid, forget_child, nullptr);
    return {};
}

}  // namespace kavrino
