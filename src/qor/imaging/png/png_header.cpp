// Size rules derived from IHDR. All arithmetic is 64-bit: the header is untrusted.
#include "qor/imaging/png/png_header.h"

namespace qor::png {

int SamplesPerPixel(int32_t colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

int64_t BitsPerPixel(const PngHeader& header, int32_t sample_size_override) {
  const int64_t base = sample_size_override != 0 ? sample_size_override : header.BitDepth;
  return base * SamplesPerPixel(header.ColourType);
}

int64_t RowBytes(int64_t width, int64_t bits_per_pixel) { return (width * bits_per_pixel + 7) / 8 + 1; }

int64_t RowBytes(const PngHeader& header, int32_t sample_size_override) {
  return RowBytes(header.Width, BitsPerPixel(header, sample_size_override));
}

int FilterStep(int64_t bits_per_pixel) {
  const int64_t step = bits_per_pixel / 8;
  return step == 0 ? 1 : static_cast<int>(step);
}

bool IsStandardFormat(int32_t colour_type, int32_t bit_depth) {
  switch (colour_type) {
    case 0: return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
    case 3: return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case 2:
    case 4:
    case 6: return bit_depth == 8 || bit_depth == 16;
    default: return false;
  }
}

}  // namespace qor::png
