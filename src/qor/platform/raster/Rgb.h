// A colour-table entry, laid out as a device-independent bitmap stores it. The graphics calls
// take it as RgbQuad; the raster names it Rgb.
#pragma once

#include <cstdint>

namespace qor {

struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

namespace raster {
using Rgb = RgbQuad;
}  // namespace raster

}  // namespace qor
