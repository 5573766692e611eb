#pragma once
#include <string_view>

namespace trellis {

// The shell's own version, reported to pages by "plugin:app|trellis_version".
inline constexpr std::string_view kTrellisVersion = "0.1.0";

}  // namespace trellis
