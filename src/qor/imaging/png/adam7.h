// Adam7 interlace (ISO/IEC 15948 §8.2): pass geometry and de-interlacing.
#pragma once

#include <array>
#include <cstdint>

#include "qor/imaging/png/png_buffer.h"
#include "qor/imaging/png/png_header.h"

namespace qor::png {

struct PassGeometry {
  int64_t width = 0;                      // pixels per pass row
  int64_t rows = 0;                       // image rows the pass covers
  int64_t row_bytes = 0;                  // bytes per pass row, without the filter byte
  int column_start = 0, column_step = 1;  // the image columns of its pixels
  int row_start = 0, row_step = 1;        // the image rows of its rows
  /// True when the pass carries data: a pass with no columns or no rows consumes nothing.
  bool HasData() const { return width > 0 && rows > 0 && row_bytes > 0; }
};

/// The seven passes of an image of `width` × `height` pixels at `bits_per_pixel`.
std::array<PassGeometry, 7> Adam7Passes(int64_t width, int64_t height, int64_t bits_per_pixel);

/// Inflated size of an interlaced image: over the passes with data, (row bytes + 1) × rows.
int64_t InterlacedDataSize(int64_t width, int64_t height, int64_t bits_per_pixel);

/// Replaces `buffer` (the inflated passes) by Height rows of Width × P bytes, top row first,
/// where P is 1 below 8 bits per pixel (one sample value per byte) and bpp / 8 otherwise.
/// Returns false when the buffer ends before the last pass row.
[[nodiscard]] bool DeinterlaceImage(Bytes& buffer, const ImageGeometry& image);

}  // namespace qor::png
