// BMP files and packed device-independent bitmaps (the form icons store their images in).
//
// Reads the 12-, 40-, 52-, 56-, 108- and 124-byte headers; 1, 4, 8, 16, 24 and 32 bits;
// uncompressed, RLE8, RLE4 and bit-field masks (with or without alpha); bottom-up and
// top-down rows. Every size and offset is checked against the data before use, and the
// size against the pixel limit before anything is allocated: a file that does not hold what
// its header promises gives no bitmap rather than a partial one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qor/platform/imagefiles/background.h"
#include "qor/platform/memory/UninitialisedVector.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// A BMP file (starting "BM"); null when it is not one this reader can use. Pixels with
/// alpha (32 bits with a fourth byte that is not all zero, or an alpha bit field) are
/// composited over `background` (0x00BBGGRR or a system colour) into a 24-bit bitmap.
raster::BitmapPtr ReadBmp(std::span<const uint8_t> file, uint32_t background = kDefaultBackground);

/// The same for a file read into a buffer the caller gives up: rows stored as the bitmap
/// stores them (no compression, masks or alpha, 16 bits or more) stay where they are, moved
/// to the front of the buffer, which becomes the bitmap's memory; no second copy of the
/// picture is made. The pixels are those of ReadBmp; `file` is consumed.
raster::BitmapPtr ReadBmp(UninitialisedVector<uint8_t>&& file, uint32_t background = kDefaultBackground);

/// Where the rows of a BMP file of 24 bits per pixel without compression lie, for reading
/// them a band at a time; they are the rows ReadBmp gives the bitmap.
struct Bmp24Rows {
  int64_t width = 0, height = 0;  // both positive
  bool top_down = false;          // the file's first row is the top one
  uint64_t offset = 0;            // of the first row in the file
  size_t stride = 0;              // bytes from one row to the next
};

/// The rows of a BMP file of `size` bytes whose first bytes are `head` (its headers at
/// least); nothing for any other file, nor for one ReadBmp would refuse.
std::optional<Bmp24Rows> FindBmp24Rows(std::span<const uint8_t> head, uint64_t size);

/// How a packed bitmap is read.
struct DibRead {
  size_t pixel_offset = 0;                   // from the start of the header; 0: right after the colour table
  bool icon = false;                         // an icon image: the height counts the mask rows, alpha is kept
  uint32_t background = kDefaultBackground;  // under pixels with alpha (not icons)
  size_t* colour_end = nullptr;              // receives the offset past the colour rows (0 when compressed)
  // The buffer the packed bitmap lies in, when its rows may become the bitmap's memory.
  UninitialisedVector<uint8_t>* adopt = nullptr;
};

/// A packed bitmap: header, colour table, then the pixels.
raster::BitmapPtr ReadPackedDib(std::span<const uint8_t> dib, const DibRead& how);

}  // namespace qor::platform
