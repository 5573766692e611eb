/*
 * Wraps the 32 x 32 RGBA pixel table compiled in from an include file as the windows' default
 * image.
 */
#include "default_icon.h"

#include <cstdint>

namespace kavrino {
namespace {

constexpr std::uint8_t kPixels[] = {
#include "kavrino/default_icon_pixels.inc"
};
// Checks at compile time that the table holds exactly 32 * 32 * 4 = 4096 bytes.
static_assert(sizeof kPixels == 32 * 32 * 4, "the default icon must be 32 x 32 RGBA");

}  // namespace

trellis::Image default_window_icon() {
    return {32, 32, kPixels};
}

}  // namespace kavrino
