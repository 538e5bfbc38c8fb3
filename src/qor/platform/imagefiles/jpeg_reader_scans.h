// The entropy-coded scans of a progressive JPEG file, decoded into whole-image coefficient
// arrays: DC and AC bands, first passes and refinements (successive approximation), restart
// intervals. Only what the file format requires is taken, and only a file that sends every
// coefficient whole; anything else (a table, marker, progression or code the format does not
// allow, data that ends early, coefficients left incomplete) is left to the general decoder,
// which then reads the whole file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qor/platform/imagefiles/jpeg_zigzag.h"

namespace qor::platform::jpeg {

inline constexpr int kBlockCoefficients = 64;

/// One component of the frame and its coefficient array (rows of blocks of 64 coefficients in
/// natural order, rounded up to whole MCUs as the output stage reads them).
struct ScanComponent {
  int id = 0;
  int h = 1, v = 1;                                    // sampling factors
  uint32_t width_in_blocks = 0, height_in_blocks = 0;  // the blocks holding picture
  uint32_t array_columns = 0, array_rows = 0;          // the blocks of the array
  int16_t* const* rows = nullptr;                      // array_rows rows of array_columns blocks, zero
};

struct ScanFrame {
  uint32_t width = 0, height = 0;
  int max_h = 1, max_v = 1;
  int count = 0;
  ScanComponent components[4];
};

enum class ScanResult {
  kDecoded,      // every scan up to the end of the picture, into the arrays
  kNotTaken,     // something only the general decoder reads (the arrays may be part written)
  kTooManyScans  // more than the limit: the file is refused
};

/// Where a decode may stop early: asked after each scan with the low bits each coefficient
/// still lacks (coef_bits[component][k], k in scan order; -1 for none sent yet), true stops
/// the decode there.
struct ScanStop {
  bool (*enough)(const void* context, const int (*coef_bits)[kBlockCoefficients]) = nullptr;
  const void* context = nullptr;
};

/// Decodes every scan of `file` (a whole progressive JPEG file whose frame is `frame`) into
/// the frame's arrays, which must be zero. `max_scans` bounds the scans read. With a `stop`,
/// the decode ends where it says, or at the end of the picture whatever it holds; without,
/// only a file that sends every coefficient whole is taken.
ScanResult DecodeProgressiveScans(std::span<const uint8_t> file, const ScanFrame& frame, int max_scans,
                                  ScanStop stop = {});

}  // namespace qor::platform::jpeg
