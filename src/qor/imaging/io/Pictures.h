// Picture files for C++ programs, in one call each: any supported picture file into a
// cImage, and a cImage (or rows of 24-bit pixels in memory) into a JPEG file or bytes.
//
//   auto image = qor::LoadImage(u"in.png");               // PNG, BMP, GIF, JPEG or ICO
//   qor::SaveJpeg(*image, u"out.jpg", {.quality = 85});  // a new file; ErrorInfo 58 if one exists
//
// No form, picture box or device context is needed, and nothing is ever asked of the user:
// failures are raised as ErrorInfo whose description names the file (and, for a picture
// larger than the pixel limit, the limit), never shown as prompts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor {

/// How LoadImage reads a picture.
struct ImageLoadOptions {
  /// The colour under transparent pixels (PNG alpha and keys, GIF transparency, 32-bit BMP
  /// alpha, icon masks): 0x00BBGGRR, or a system colour; the button face by default.
  gdi::ColorRef background = gdi::kButtonFace;
  /// 0: the picture's own depth (1, 4 or 8 bits with its colour table for palette and grey
  /// pictures, 24 for the others); 24: always 24 bits.
  int16_t bitCount = 0;
  /// Threads a large file is read on (LoadImage): 0 for as many as suit it, 1 for the
  /// caller's alone.
  int32_t threads = 0;
};

/// A picture larger than the pixel limit (qor::MaxPixels, QOR_MAX_PIXELS): error 481, whose
/// description names the file, its size and the limit.
class QOR_API PictureTooLarge : public ErrorInfo {
 public:
  /// Error 481 with `description`, for a picture of `width` × `height` pixels past `limit`.
  PictureTooLarge(Text description, int64_t width, int64_t height, uint64_t limit);
  /// The picture's width in pixels, as its file states it.
  int64_t Width() const noexcept { return width_; }
  /// The picture's height in pixels, as its file states it.
  int64_t Height() const noexcept { return height_; }
  /// The pixel limit it passed (width × height).
  uint64_t Limit() const noexcept { return limit_; }

 private:
  int64_t width_;
  int64_t height_;
  uint64_t limit_;
};

/// Reads a picture file, recognised by its first bytes whatever its name: PNG (the library's
/// own decoder), BMP, GIF (first frame), JPEG or ICO (the image nearest 32 × 32, drawn over
/// the background). Either separator is read in `path`. Raises 53 for a missing file, 76
/// for a missing folder, 75 for a folder or a file that cannot be read, 70 when access is
/// denied, 481 for data that is not a picture it reads (PictureTooLarge for one past the
/// pixel limit); every description names the file.
QOR_API std::shared_ptr<cImage> LoadImage(TextView path, const ImageLoadOptions& options = {});
/// The same for a picture file already in memory; descriptions name no file.
QOR_API std::shared_ptr<cImage> LoadImageBytes(std::span<const uint8_t> bytes, const ImageLoadOptions& options = {});

/// A 24-bit copy of the image in which every pixel is its luminance Y = 0.299 R + 0.587 G +
/// 0.114 B, rounded (cImage::Greyscale instead takes the nearest entry of an 8-bit grey ramp).
/// Raises 7 when the copy cannot be made.
QOR_API std::shared_ptr<cImage> LuminanceImage(const cImage& image);

/// The JPEG encoder's settings (those of cJpeg).
struct JpegSettings {
  /// 1 (smallest file) to 100 (best picture); any other value raises 5.
  int32_t quality = 75;
  /// H1, V1, H2, V2, H3, V3 for Y, Cb, Cr, each 1 to 4; H2 to V3 all 0 write one grey
  /// component (the luminance).
  std::array<int32_t, 6> sampling{2, 2, 1, 1, 1, 1};
  /// Written in the file's comment segment, in Windows-1252 (empty: none); a character
  /// outside it raises 6.
  Text comment{};
  /// Encoder threads: 0 for every core on a picture of a megapixel or more and one below
  /// (QOR_THREADS, when set, gives the number instead); a positive number for that many; a
  /// negative one raises 5. The file is the same whatever the number.
  int32_t threads = 0;
};

/// Sampling factors written "H1xV1,H2xV2,H3xV3" (each 1 to 4, such as "2x2,1x1,1x1"), or
/// "grey" for one component, as JpegSettings::sampling; nothing for any other text.
QOR_API std::optional<std::array<int32_t, 6>> ParseSamplingText(std::string_view text);

/// The byte order of a 24-bit pixel in memory.
enum class PixelOrder {
  Bgr,  ///< blue, green, red (as in a DIB)
  Rgb,  ///< red, green, blue
};

/// Rows of 24-bit pixels the encoder reads where they lie: `top` is the first byte of the
/// top row, and each next row starts `stride` bytes further (negative for memory that holds
/// the bottom row first).
struct PixelRows {
  const uint8_t* top = nullptr;        ///< the first byte of the top row
  int32_t width = 0;                   ///< pixels in a row
  int32_t height = 0;                  ///< the number of rows
  std::ptrdiff_t stride = 0;           ///< bytes from one row's start to the next one's (negative: upwards)
  PixelOrder order = PixelOrder::Bgr;  ///< the byte order of each pixel
};

/// The JPEG file of the image, in memory. Raises 1 for sampling factors the encoder refuses,
/// 5 for a quality or thread count out of range or an empty image, 6 for a side above 65535
/// pixels or a comment outside Windows-1252, 7 when memory runs out.
QOR_API std::vector<uint8_t> EncodeJpeg(const cImage& image, const JpegSettings& settings = {});
/// The same for pixel rows (5 as well for a stride shorter than a row).
QOR_API std::vector<uint8_t> EncodeJpeg(const PixelRows& rows, const JpegSettings& settings = {});

/// Whether SaveJpeg may replace an existing file.
enum class Overwrite {
  Never,    ///< an existing file is kept and the call raises 58
  Replace,  ///< an existing file is replaced
};

/// Writes the JPEG file of the image: the bytes go to a temporary file beside `path` that is
/// renamed into place, so no reader sees half a file. An existing file is kept (58) unless
/// `overwrite` is Replace; a missing folder is 76. Descriptions name the file.
QOR_API void SaveJpeg(const cImage& image, TextView path, const JpegSettings& settings = {},
                      Overwrite overwrite = Overwrite::Never);
/// The same for pixel rows (5 as well for a stride shorter than a row).
QOR_API void SaveJpeg(const PixelRows& rows, TextView path, const JpegSettings& settings = {},
                      Overwrite overwrite = Overwrite::Never);
/// Writes bytes made by EncodeJpeg (or any file) as SaveJpeg writes its files.
QOR_API void SaveFileBytes(std::span<const uint8_t> bytes, TextView path, Overwrite overwrite = Overwrite::Never);

}  // namespace qor
