// The platform's picture loading and saving.
//
// LoadPicture recognises the file by its content: BMP, GIF (first frame), JPEG and icon
// files. It raises 53 when the file does not exist (76 when its folder does not), and 481
// when the file is not a picture it can read or is larger than the pixel limit
// (qor::MaxPixels); an empty path gives no picture (null). Transparent pixels of GIF files
// and of 32-bit BMP files with alpha are composited over `background` (0x00BBGGRR, or a
// system colour; the button face by default); icons keep their transparency.
// SavePicture writes a 24-bit BMP and raises 481 for no picture, 75 when it cannot write.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/memory/UninitialisedVector.h"
#include "qor/platform/pictures/Picture.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

PicturePtr LoadPicture(TextView path, gdi::ColorRef background = gdi::kButtonFace);
/// LoadPicture for a picture about to be drawn fitted into a box of fit_width x fit_height: a
/// JPEG file may come reduced by 1/2, 1/4 or 1/8, in the same proportions (ReducedJpegScale).
PicturePtr LoadPictureToFit(TextView path, int32_t fit_width, int32_t fit_height,
                            gdi::ColorRef background = gdi::kButtonFace);
/// A picture from bytes already read (the same formats); null when unreadable.
PicturePtr PictureFromBytes(std::span<const uint8_t> data, gdi::ColorRef background = gdi::kButtonFace);
/// The same for bytes read into a buffer the caller gives up (consumed): an uncompressed BMP
/// file's rows become the picture's memory where they lie, with no second copy.
PicturePtr PictureFromBuffer(UninitialisedVector<uint8_t>&& data, gdi::ColorRef background = gdi::kButtonFace);
/// Registers a bitmap in this thread's table and wraps it as a picture.
PicturePtr PictureFromBitmap(raster::BitmapPtr bitmap);

void SavePicture(const Picture& picture, TextView path);
/// Writes a bitmap handle's pixels as a 24-bit BMP; the errors of SavePicture.
void SaveBitmapAsBmp(gdi::HBITMAP bitmap, TextView path);

/// A 24-bit bottom-up BMP file of the picture's pixels (icons drawn over black).
std::vector<uint8_t> EncodeBmp24(const Picture& picture);
/// A bitmap as the two pieces of a 24-bit BMP file: the header, then the rows, which are the
/// bitmap's own memory for a 24-bit bottom-up bitmap (no copy) and otherwise converted into
/// `converted`. `ok` is false when the file would pass 4 GiB. The rows are valid while the
/// bitmap is not written.
struct Bmp24File {
  static constexpr size_t kHeaderBytes = 54;
  std::array<uint8_t, kHeaderBytes> header{};
  std::span<const uint8_t> rows;
  std::vector<uint8_t> converted;
  bool ok = false;
};
Bmp24File Bmp24Pieces(const raster::Bitmap& bitmap);
/// Writes a bitmap as a 24-bit BMP file (atomically): a 24-bit bottom-up bitmap straight from
/// its rows, any other converted. False when the file would pass 4 GiB.
bool WriteBmp24(const raster::Bitmap& bitmap, const std::string& native);
/// A 24-bit bottom-up BMP file of a bitmap's pixels, converted as needed.
std::vector<uint8_t> EncodeBmp24(const raster::Bitmap& bitmap);

/// Decodes a JPEG file straight into a 24-bit BMP file at `native` (written atomically, as
/// WriteFileAtomically does), a band of rows at a time: the whole picture is never in memory.
/// The pixels and bytes are those of ReadJpeg's bitmap saved with WriteBmp24. False, with
/// nothing written, when the data is not a readable JPEG or the file would pass 4 GiB; a file
/// error raises as WriteFileAtomically's do.
bool WriteJpegAsBmp24(std::span<const uint8_t> jpeg, const std::string& native, Existing existing);
/// The decode of WriteJpegAsBmp24 into an open file (from offset 0, rows written in place in
/// any order); kWriteFailed leaves errno set. The file may hold a part of the picture after a failure.
enum class JpegToBmp { kWritten, kUnreadable, kWriteFailed };
JpegToBmp DecodeJpegIntoBmp24(std::span<const uint8_t> jpeg, int fd);

}  // namespace qor::platform
