#pragma once
// Replacing the installed executable with a new version while it runs.
#include <filesystem>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

// Fails when the updater must not or cannot replace `target`: a system install (a file under /usr, outside
// /usr/local) belongs to the package manager; otherwise the directory must be writable.
Status check_replaceable(const std::filesystem::path& target);

// Writes `content` to a new file beside `target`, flushes it to disk with the old file's permissions, renames
// it over `target` and flushes the directory: whoever starts `target` afterwards finds either the old or the
// new file, never a part of one, and the running process keeps its old file.
Status replace_executable(const std::filesystem::path& target, std::string_view content);

}  // namespace trellis
