// BMP files and packed device-independent bitmaps (the form icons store their images in).
//
// Reads the 12-, 40-, 108- and 124-byte headers; 1, 4, 8, 16, 24 and 32 bits; uncompressed,
// RLE8, RLE4 and bit-field masks; bottom-up and top-down rows. Every size and offset is
// checked against the data before use: a file that does not hold what its header promises
// gives no bitmap rather than a partial one.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// A BMP file (starting "BM"); null when it is not one this reader can use.
raster::BitmapPtr ReadBmp(std::span<const uint8_t> file);

/// A packed bitmap: header, colour table, then the pixels at `pixel_offset` from the start
/// (0: right after the colour table). For icon images `icon_height` halves the header's
/// height, which counts the mask rows too.
raster::BitmapPtr ReadPackedDib(std::span<const uint8_t> dib, size_t pixel_offset, bool icon_height);

}  // namespace qor::platform
