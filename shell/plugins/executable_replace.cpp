/*
 * Replaces the installed executable with new content so that a later start finds either the old
 * file or the new one. check_replaceable refuses system-owned paths and directories the process
 * cannot write. replace_executable writes the new content to a hidden temporary file beside the
 * target and gives it the old file's mode bits. It then flushes the file, renames it over the
 * target and flushes the directory. The failure helper reads errno, so it has to run straight
 * after the call that failed.
 */
#include "executable_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace trellis {
namespace {

// Example: "cannot open /opt/app: No such file or directory". Any call made between the failing
// call and this one could overwrite errno.
std::string failure(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// write may accept fewer bytes than asked, so the loop drops what was written and goes on; a write
// interrupted by a signal (EINTR) is simply retried.
Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(std::strerror(errno));
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The rename is only durable once the directory entry itself is on disk.
Status sync_directory(const std::filesystem::path& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(failure("cannot open", dir));
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (!synced)
        return fail(failure("cannot flush", dir));
    return {};
}

// Fills the new file and gives it `mode`; the caller removes it when this fails.
Status fill_new_file(int fd, std::string_view content, mode_t mode, const std::filesystem::path& path) {
    if (auto written = write_all(fd, content); !written)
        return fail("cannot write " + path.string() + ": " + written.error().text);
    if (fchmod(fd, mode) != 0)
        return fail(failure("cannot set the permissions of", path));
    if (fsync(fd) != 0)
        return fail(failure("cannot flush", path));
    return {};
}

}  // namespace

// "/usr/local/bin/app" passes the prefix test, "/usr/bin/app" does not. Only the directory's write
// access is checked, because creating the temporary and renaming need that, not write access to
// the file.
Status check_replaceable(const std::filesystem::path& target) {
    const std::string path = target.string();
    if (path.starts_with("/usr/") && !path.starts_with("/usr/local/"))
        return fail(
            "this installation belongs to the system's package manager: update it through the "
            "package manager");
    if (access(target.parent_path().c_str(), W_OK) != 0)
        return fail(failure("cannot write to", target.parent_path()));
    return {};
}

Status replace_executable(const std::filesystem::path& target, std::string_view content) {
    struct stat old_file;
    if (stat(target.c_str(), &old_file) != 0)
        return fail(failure("cannot read", target));
    // A hidden name beside the target; mkostemp fills in the X's.
    std::string hidden_name(".");
    hidden_name.append(target.filename().native()).append(".XXXXXX");
    std::string temporary = (target.parent_path() / hidden_name).native();
    // mkostemp creates and opens a new file under a unique name, writing the chosen name into
    // `temporary` in place.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(failure("cannot create a file in", target.parent_path()));
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    auto filled = fill_new_file(fd, content, old_file.st_mode & 07777, temporary);
    close(fd);
    // The temporary lies in the target's directory, so the rename stays on one file system and
    // swaps the name in a single step.
    if (filled && rename(temporary.c_str(), target.c_str()) != 0)
        filled = fail(failure("cannot rename the new file over", target));
    // Whichever step failed, the temporary is unlinked, so no hidden file is left behind.
    if (!filled) {
        unlink(temporary.c_str());
        return filled;
    }
    // By now the new file is in place; a failure here only reports that the directory entry may
    // not yet be on disk.
    return sync_directory(target.parent_path());
}

}  // namespace trellis
