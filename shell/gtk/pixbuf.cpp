/*
 * Copies an Image's RGBA pixels into a GdkPixbuf. It first checks that width times four and height
 * fit in an int and that the byte count equals row times height, and returns null otherwise.
 */
#include "pixbuf.h"

#include <cstdint>

namespace trellis::gtk {

GdkPixbuf* pixbuf_from_image(const Image& image) {
    const std::uint64_t row = std::uint64_t{image.width} * 4;
    if (image.width == 0 || image.height == 0 || row > G_MAXINT || image.height > G_MAXINT ||
        image.rgba.size() != row * image.height)
        return nullptr;
    // GdkPixbuf's RGBA is the image's layout: 8 bits per channel, alpha not premultiplied.
    GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(row));
    g_bytes_unref(pixels);
    return pixbuf;
}

}  // namespace trellis::gtk
