// Limits and checks shared by the picture-reader fuzz targets: pictures of a few megapixels at
// most, so the fuzzers find faults rather than exhaust memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/imaging/io/picture_size.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::fuzz {

inline void SetPictureLimits() {
  SetMaxPixels(uint64_t{1} << 22);
  raster::SetMaxBitmapBytes(size_t{16} << 20);
}

/// The replay's memory budget for one picture input: `per_pixel` bytes for each pixel its
/// header declares (the limit above when it declares none it can be read for), `copies` of the input, and 8 MiB
/// besides. What a file's other contents (metadata, extra scans, runs past the end) may cost stays in that.
inline size_t PictureBudget(std::span<const uint8_t> file, size_t per_pixel, size_t copies) {
  uint64_t pixels = uint64_t{1} << 22;  // a header not found (a reader may still find one): the limit
  if (const auto s = io::DeclaredSizeOf(file); s && s->width > 0 && s->height > 0) {
    pixels = std::min<uint64_t>(static_cast<uint64_t>(s->width) * static_cast<uint64_t>(s->height), pixels);
  }
  return static_cast<size_t>(pixels) * per_pixel + copies * file.size() + (size_t{8} << 20);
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
