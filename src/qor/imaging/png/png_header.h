// The IHDR fields and the size rules every stage derives from them.
#pragma once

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

}  // namespace qor::png
