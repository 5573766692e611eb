#pragma once
// An image in the pixel formats that the desktop's interfaces take.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "trellis/config.h"

namespace trellis::gtk {

// A pixbuf holding its own copy of the image's pixels, or null when the pixels do not match the size.
GdkPixbuf* pixbuf_from_image(const Image& image);

// The pixels as 32-bit ARGB in network byte order (A, R, G, B bytes), alpha not premultiplied, as
// StatusNotifierItem icons carry them; empty when the pixels do not match the size.
std::vector<std::uint8_t> argb_from_image(const Image& image);

}  // namespace trellis::gtk
