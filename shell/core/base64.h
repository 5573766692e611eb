#pragma once
// Standard base64 (RFC 4648 with padding), as the page's bytes and minisign's files write it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trellis {

// The decoded bytes, or nothing when `text` is not base64 throughout (white space included).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace trellis
