/*
 * Takes an exclusive, non-blocking flock on the data directory's instance.lock and wraps the
 * descriptor in an InstanceLock. Its destructor closes the descriptor and so frees the lock; a
 * moved-from lock holds -1 and closes nothing.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace kavrino {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        close(fd_);
}

trellis::Result<std::optional<InstanceLock>> try_instance_lock(const std::filesystem::path& data_dir) {
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return trellis::fail("cannot make the data directory " + data_dir.string() + ": " + error.message());
    const std::filesystem::path file = data_dir / "instance.lock";
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return trellis::fail("cannot open the data directory's lock " + file.string() + ": " +
                             std::strerror(errno));
    // The lock owns the descriptor from here on, so each return below closes it unless the lock
    // itself is handed to the caller.
    InstanceLock lock(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::optional<InstanceLock>(std::move(lock));
    if (errno == EWOULDBLOCK)
        return std::nullopt;
    return trellis::fail("cannot lock " + file.string() + ": " + std::strerror(errno));
}

}  // namespace kavrino
