#include "webkit_processes.h"

#include <dirent.h>
#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trellis::gtk {
namespace {

// WebKit names its helpers "WebKitWebProcess" and "WebKitNetworkProcess"; the kernel keeps 15 characters.
bool is_webkit_child(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses; what follows the
    // last ")" is fixed.
    const std::size_t name_start = line.find('(');
    const std::size_t name_end = line.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos || name_end < name_start)
        return false;
    std::istringstream rest(line.substr(name_end + 1));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    return parent == getpid() && state != "Z" &&
           std::string_view(line).substr(name_start + 1).starts_with("WebKit");
}

std::vector<int> webkit_children() {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0 && is_webkit_child(pid))
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

struct Waiting {
    GMainLoop* loop;
    int running = 0;
};

gboolean on_ended(gint fd, GIOCondition, gpointer data) {
    auto& waiting = *static_cast<Waiting*>(data);
    close(fd);
    if (--waiting.running == 0)
        g_main_loop_quit(waiting.loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

void wait_for_webkit_processes(std::chrono::milliseconds bound) {
    Waiting waiting{g_main_loop_new(nullptr, FALSE)};
    std::vector<std::pair<guint, int>> watches;
    // A process descriptor becomes readable when its process ends; one that has already ended opens no more.
    for (const int pid : webkit_children()) {
        // The system call itself: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            continue;
        ++waiting.running;
        watches.emplace_back(g_unix_fd_add(fd, G_IO_IN, on_ended, &waiting), fd);
    }
    if (waiting.running > 0) {
        // WebKit releases its processes from the main loop, so the loop runs while they end.
        const guint timer = g_timeout_add(
            static_cast<guint>(bound.count()),
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            waiting.loop);
        g_main_loop_run(waiting.loop);
        if (waiting.running == 0)
            g_source_remove(timer);
    }
    for (const auto& [watch, fd] : watches) {
        if (GSource* source = g_main_context_find_source_by_id(nullptr, watch)) {
            g_source_destroy(source);
            close(fd);
        }
    }
    g_main_loop_unref(waiting.loop);
}

}  // namespace trellis::gtk
