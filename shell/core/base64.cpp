/*
 * Decodes standard padded base64 through libsodium.
 */
#include "base64.h"

#include <sodium.h>

namespace trellis {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Room for every full group of four characters plus one spare group's output; the size is then
    // cut to what was decoded.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

}  // namespace trellis
