#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "trellis/config.h"

namespace trellis::gtk {

// A pixbuf holding its own copy of the image's pixels, or null when the pixels do not match the size.
GdkPixbuf* pixbuf_from_image(const Image& image);

}  // namespace trellis::gtk
