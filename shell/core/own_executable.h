#pragma once
// The program file this process runs from and the arguments it was started with, as the kernel keeps them.
#include <filesystem>
#include <string>
#include <vector>

#include "trellis/result.h"

namespace trellis {

// The path the process was started from, links resolved. Read it at start-up: once the file is replaced, the
// kernel names the old, deleted file.
Result<std::filesystem::path> own_executable();

std::vector<std::string> own_arguments();

}  // namespace trellis
