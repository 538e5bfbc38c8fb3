// Limits and checks shared by the picture-reader fuzz targets: pictures of a few megapixels at
// most, so the fuzzers find faults rather than exhaust memory.
#pragma once

#include <cstdint>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::fuzz {

inline void SetPictureLimits() {
  SetMaxPixels(uint64_t{1} << 22);
  raster::SetMaxBitmapBytes(size_t{16} << 20);
}

/// Reads every byte of a bitmap's rows, so a short buffer shows under the sanitizers; a bitmap
/// must hold the bytes its size says.
inline unsigned TouchPixels(const raster::Bitmap& b) {
  if (b.pixels.size() != b.stride * static_cast<size_t>(b.height)) __builtin_trap();
  unsigned sum = 0;
  for (uint8_t v : b.pixels) sum += v;
  return sum;
}

}  // namespace qor::fuzz
