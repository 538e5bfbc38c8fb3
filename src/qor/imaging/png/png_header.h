// The IHDR fields and the size rules every stage derives from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::png {

/// IHDR as read: no field is validated here (the decoder validates before decoding).
struct PngHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitDepth = 0;
  int32_t ColourType = 0;
  int32_t CompressionMethod = 0;
  int32_t FilterMethod = 0;
  int32_t InterlaceMethod = 0;
};

/// Samples per pixel of a colour type; 0 for a type PNG does not define.
int SamplesPerPixel(int32_t colour_type);

/// Bits per pixel: the sample size (`sample_size_override` when not 0, else the bit depth)
/// times the samples per pixel.
int64_t BitsPerPixel(const PngHeader& header, int32_t sample_size_override = 0);

/// Bytes of one filtered scanline of `width` pixels, including its filter-type byte.
int64_t RowBytes(int64_t width, int64_t bits_per_pixel);
int64_t RowBytes(const PngHeader& header, int32_t sample_size_override = 0);

/// Distance in bytes to the corresponding byte of the previous pixel (at least 1).
int FilterStep(int64_t bits_per_pixel);

/// True for the colour type and bit depth pairs ISO/IEC 15948 §11.2.2 allows.
bool IsStandardFormat(int32_t colour_type, int32_t bit_depth);

/// A header that passed validation, with every size the stages derive from it. Built once
/// per decode (CheckHeader) and handed to each stage, which trust it; every product is
/// 64-bit or size_t, since the header comes from the file.
struct ImageGeometry {
  PngHeader header;
  int64_t width = 0;
  int64_t height = 0;
  bool interlaced = false;
  int64_t bits_per_pixel = 0;
  int filter_step = 1;
  size_t row_bytes = 0;       // one filtered row of the whole image, without its filter byte
  size_t pixel_bytes = 0;     // one pixel after de-interlacing: 1 below 8 bits per pixel
  size_t inflated_bytes = 0;  // the filtered image (rows or passes, with their filter bytes)
  size_t packed_bytes = 0;    // the unfiltered image the conversion reads
};

enum class HeaderCheck {
  kOk,
  kUnsupported,  // a colour type, bit depth or method PNG does not define, or a zero or negative size
  kTooLarge,     // width × height × 4 above the caller's limit
};

/// Validates `header` and fills `geometry` from it.
[[nodiscard]] HeaderCheck CheckHeader(const PngHeader& header, int64_t max_bitmap_bytes, ImageGeometry& geometry);

}  // namespace qor::png
