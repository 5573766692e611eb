#pragma once
// The executable inside an update archive (.tar.gz). The archive is unpacked in memory and only the one
// member is taken, so nothing but that file's bytes ever leaves it.
#include <cstddef>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace trellis {

// The content of `member` (such as "bin/kavrino-widget"; "./bin/kavrino-widget" names it too). Refuses the
// archive when it is damaged, when any entry has an absolute path or a ".." step, is a link, a device or
// another special file, or when `member` is missing, not a regular file, more than once there or larger
// than `max_size` bytes.
Result<std::string> executable_from_archive(std::string_view archive, std::string_view member,
                                            std::size_t max_size);

}  // namespace trellis
