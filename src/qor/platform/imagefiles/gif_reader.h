// GIF files through giflib: the first frame on the logical screen, transparent pixels
// (and the screen outside the frame) in the screen's background colour.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// An 8-bit bitmap with the GIF's colour table; null when the data is not a readable GIF.
raster::BitmapPtr ReadGif(std::span<const uint8_t> file);

}  // namespace qor::platform
