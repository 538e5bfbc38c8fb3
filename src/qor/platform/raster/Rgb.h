// A colour-table entry, laid out as a device-independent bitmap stores it. The graphics calls
// take it as RgbQuad; the raster names it Rgb.
#pragma once

#include <cstdint>

namespace qor {

/// One colour-table entry or 32-bit pixel, in memory order: blue, green, red, reserved.
struct RgbQuad {
  uint8_t blue = 0;      ///< blue, 0 to 255
  uint8_t green = 0;     ///< green, 0 to 255
  uint8_t red = 0;       ///< red, 0 to 255
  uint8_t reserved = 0;  ///< 0 in colour tables
  /// Entries are equal when all four bytes are.
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

namespace raster {
/// The raster layer's name for a colour-table entry.
using Rgb = RgbQuad;
}  // namespace raster

}  // namespace qor
