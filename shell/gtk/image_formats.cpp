/*
 * Converts an Image's packed 8-bit RGBA pixels into the two forms desktop interfaces take: a
 * GdkPixbuf that holds its own copy, or a byte vector in A, R, G, B order. Both first check the
 * size with pixels_match_size and return null or empty when it fails.
 */
#include "image_formats.h"

namespace trellis::gtk {
namespace {

// Both formats count rows and widths in signed ints.
bool pixels_match_size(const Image& image) {
    // Widened to 64 bits so a large width cannot wrap: a width of 600000000 gives a row of
    // 2400000000 bytes, which is above G_MAXINT.
    const std::uint64_t row = std::uint64_t{image.width} * 4;
    return image.width != 0 && image.height != 0 && row <= G_MAXINT && image.height <= G_MAXINT &&
           image.rgba.size() == row * image.height;
}

}  // namespace

GdkPixbuf* pixbuf_from_image(const Image& image) {
    if (!pixels_match_size(image))
        return nullptr;
    // GdkPixbuf's RGBA is the image's layout: 8 bits per channel, alpha not premultiplied.
    GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(pixels);
    return pixbuf;
}

std::vector<std::uint8_t> argb_from_image(const Image& image) {
    if (!pixels_match_size(image))
        return {};
    std::vector<std::uint8_t> argb(image.rgba.size());
    for (std::size_t i = 0; i < argb.size(); i += 4) {
        // Each pixel's bytes rotate right by one, so R, G, B, A at i to i+3 become A, R, G, B.
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    return argb;
}

}  // namespace trellis::gtk
