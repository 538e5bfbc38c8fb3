// JPEG files through libjpeg-turbo: baseline and progressive, grey, colour and CMYK, as
// 24-bit pixels (the EXIF orientation tag is not applied). A file of more than 100 scans is
// refused as unreadable: valid progressive files have a few dozen at most.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// Where a picture is to be drawn reduced: fitted (in proportion) into a box of this size.
/// The decoder may then work at a reduced scale of its transform, which costs a fraction of
/// a full decode, as long as the result keeps enough detail for the reduction that follows.
struct JpegFit {
  int32_t width = 0, height = 0;  // 0: the picture at its own size
};

/// Who decodes the entropy-coded scans of a progressive file: our own decoder (falling back on
/// the library for anything it does not take), or the library throughout (the reference the
/// own decoder is checked against).
enum class JpegScans { kOwn, kLibrary };

/// A 24-bit top-down bitmap; null when the data is not a readable JPEG. With a fit, the
/// bitmap may be the picture scaled by 1/2, 1/4 or 1/8 (ReducedJpegScale), and a progressive
/// file's then drawn before its last scans where they would change it by less than 1.5 levels
/// RMS (by an estimate from the quantisers of the coefficients still incomplete).
raster::BitmapPtr ReadJpeg(std::span<const uint8_t> file, JpegFit fit = {}, JpegScans scans = JpegScans::kOwn);

/// Receives the rows of a decode (DecodeJpeg) as they come, so a caller can put them where
/// it wants them (a bitmap, the bands of a file being written) without a whole-picture copy.
class JpegRows {
 public:
  virtual ~JpegRows() = default;
  /// The size of the output, before any row; false refuses the picture.
  virtual bool Start(uint32_t width, uint32_t height) = 0;
  /// Where row y (from the top: 3 * width bytes of blue, green, red) is to be decoded. Rows
  /// are asked for in order, and asking for row y means the rows before it are complete.
  /// Null stops the decode, which then fails. Must not throw.
  virtual uint8_t* Row(uint32_t y) = 0;
};

/// Decodes `file` into `rows`, as ReadJpeg does; false when the data is not a readable JPEG
/// (or `rows` refused it). The last row is complete when it returns true.
bool DecodeJpeg(std::span<const uint8_t> file, JpegFit fit, JpegRows& rows, JpegScans scans = JpegScans::kOwn);

/// The denominator (1, 2, 4 or 8) a picture of width x height is decoded at for `fit`: the
/// largest one that divides both sides exactly (so the proportions, and the drawn size, stay
/// those of the whole picture) and leaves at least kJpegFitMargin times the fitted size.
inline constexpr int32_t kJpegFitMargin = 2;
int32_t ReducedJpegScale(uint32_t width, uint32_t height, JpegFit fit);

}  // namespace qor::platform
