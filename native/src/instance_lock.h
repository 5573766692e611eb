#pragma once
// The data directory's lock: one widget at a time works on the page's stored data. Each page reads its stored
// record once and writes it whole at every change, so two widgets on one directory would undo each other's
// changes, send the same waiting time entry twice, and write one user's time with another user's token.
#include <filesystem>
#include <optional>
#include <utility>

#include "trellis/result.h"

namespace kavrino {

// Held while it lives. Its descriptor is closed on exec: WebKit's processes never inherit it (a widget killed
// with SIGKILL leaves the lock free, whatever its web process still does), and a program that replaces this
// one (an update's restart) takes the lock afresh.
class InstanceLock {
  public:
    explicit InstanceLock(int fd) : fd_(fd) {}
    InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    int fd_;
};

// Takes the lock of the directory's file "instance.lock" without waiting, making the directory when it is
// missing. Nothing while another process holds it; a failure when the directory or the file cannot be made or
// opened.
trellis::Result<std::optional<InstanceLock>> try_instance_lock(const std::filesystem::path& data_dir);

}  // namespace kavrino
