// Size rules derived from IHDR. All arithmetic is 64-bit: the header is untrusted.
#include "qor/imaging/png/png_header.h"

#include "qor/imaging/png/adam7.h"

namespace qor::png {

// Turns IHDR fields into the sizes the decode stages work with. CheckHeader rejects a bad header
// before computing any size, then fills the geometry through the small helpers: samples per pixel
// give bits per pixel, which give row bytes and filter step. The helpers validate nothing, so an
// undefined colour type yields 0 bits per pixel, not an error.
int SamplesPerPixel(int32_t colour_type) {
  switch (colour_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

int64_t BitsPerPixel(const PngHeader& header, int32_t sample_size_override) {
  const int64_t base = sample_size_override != 0 ? sample_size_override : header.BitDepth;
  return base * SamplesPerPixel(header.ColourType);
}

// Rounds up to whole bytes, then adds the filter byte: 10 pixels at 1 bit give 17 / 8 + 1 = 3.
int64_t RowBytes(int64_t width, int64_t bits_per_pixel) { return (width * bits_per_pixel + 7) / 8 + 1; }

int64_t RowBytes(const PngHeader& header, int32_t sample_size_override) {
  return RowBytes(header.Width, BitsPerPixel(header, sample_size_override));
}

int FilterStep(int64_t bits_per_pixel) {
  // Below 8 bits this divides to 0, hence the floor of 1; 48 bits give 6.
  const int64_t step = bits_per_pixel / 8;
  return step == 0 ? 1 : static_cast<int>(step);
}

bool IsStandardFormat(int32_t colour_type, int32_t bit_depth) {
  switch (colour_type) {
    case 0:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
    case 3:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case 2:
    case 4:
    case 6:
      return bit_depth == 8 || bit_depth == 16;
    default:
      return false;
  }
}

HeaderCheck CheckHeader(const PngHeader& h, int64_t max_bitmap_bytes, ImageGeometry& g) {
  if (h.Width <= 0 || h.Height <= 0 || !IsStandardFormat(h.ColourType, h.BitDepth) || h.CompressionMethod != 0 ||
      (h.InterlaceMethod != 0 && h.InterlaceMethod != 1)) {
    return HeaderCheck::kUnsupported;
  }
  // Width and height are below 2^31 each, so their 64-bit product fits; the × 4 is a division.
  const int64_t pixels = int64_t{h.Width} * int64_t{h.Height};
  if (pixels > max_bitmap_bytes / 4) return HeaderCheck::kTooLarge;
  // Written only once the checks pass, so a rejected header leaves the caller's geometry
  // untouched.
  g = ImageGeometry{};
  g.header = h;
  g.width = h.Width;
  g.height = h.Height;
  g.interlaced = h.InterlaceMethod == 1;
  g.bits_per_pixel = BitsPerPixel(h);
  g.filter_step = FilterStep(g.bits_per_pixel);
  g.row_bytes = static_cast<size_t>(RowBytes(h) - 1);
  g.pixel_bytes = static_cast<size_t>(g.bits_per_pixel < 8 ? 1 : g.bits_per_pixel / 8);
  const size_t rows = static_cast<size_t>(g.height);
  g.inflated_bytes = g.interlaced ? static_cast<size_t>(InterlacedDataSize(g.width, g.height, g.bits_per_pixel))
                                  : (g.row_bytes + 1) * rows;
  // De-interlaced pixels take at least a byte each: 10 × 10 at 1 bit needs 100 bytes interlaced,
  // otherwise 2 × 10 = 20.
  g.packed_bytes = g.interlaced ? static_cast<size_t>(pixels) * g.pixel_bytes : g.row_bytes * rows;
  return HeaderCheck::kOk;
}

}  // namespace qor::png
