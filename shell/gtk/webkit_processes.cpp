#include "webkit_processes.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

void wait_for_webkit_processes(std::chrono::milliseconds bound) {
    // A process descriptor becomes readable when its process ends; one that already ended opens no more.
    std::vector<pollfd> running;
    for (const int pid : webkit_children()) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0)
            running.push_back({.fd = fd, .events = POLLIN, .revents = 0});
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!running.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int ready = poll(running.data(), running.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        std::erase_if(running, [](const pollfd& p) {
            if (p.revents == 0)
                return false;
            close(p.fd);
            return true;
        });
    }
    for (const auto& p : running)
        close(p.fd);
}

}  // namespace trellis::gtk
