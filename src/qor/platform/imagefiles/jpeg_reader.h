// JPEG files through libjpeg-turbo: baseline and progressive, grey, colour and CMYK, as
// 24-bit pixels (the EXIF orientation tag is not applied). A file of more than 100 scans is
// refused as unreadable: valid progressive files have a few dozen at most.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// A 24-bit top-down bitmap; null when the data is not a readable JPEG.
raster::BitmapPtr ReadJpeg(std::span<const uint8_t> file);

}  // namespace qor::platform
