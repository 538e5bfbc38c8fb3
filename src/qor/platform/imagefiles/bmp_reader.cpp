#include "qor/platform/imagefiles/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/imagefiles/little_endian.h"
#include "qor/platform/raster/Screen.h"

namespace qor::platform {

namespace {

using raster::Bitmap;
using raster::BitmapKind;
using raster::BitmapPtr;

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // signed as stored
  int bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colours_used = 0;
  size_t size = 0;                   // header bytes
  size_t colour_entry = 4;           // 3 for the 12-byte header
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t masks_after = 0;            // bytes of masks following a 40-byte header
};

bool ParseHeader(std::span<const uint8_t> d, Header& h) {
  if (d.size() < 4) return false;
  h.size = U32(d, 0);
  if (h.size == 12) {
    if (d.size() < 12) return false;
    h.width = U16(d, 4);
    h.height = static_cast<int16_t>(U16(d, 6));
    h.bpp = U16(d, 10);
    h.colour_entry = 3;
    return U16(d, 8) == 1;
  }
  if (h.size < 40 || h.size > d.size()) return false;
  h.width = static_cast<int32_t>(U32(d, 4));
  h.height = static_cast<int32_t>(U32(d, 8));
  if (U16(d, 12) != 1) return false;
  h.bpp = U16(d, 14);
  h.compression = U32(d, 16);
  h.colours_used = U32(d, 32);
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // Headers of 52 bytes and more hold the masks (56 and more the alpha mask too); a
    // 40-byte header is followed by them.
    const size_t count = h.compression == kAlphaBitFields ? 4 : 3;
    if (h.size >= 52) {
      for (size_t i = 0; i < 3; ++i) h.masks[i] = U32(d, 40 + 4 * i);
      if (h.size >= 56) h.masks[3] = U32(d, 52);
    } else {
      if (d.size() < h.size + 4 * count) return false;
      for (size_t i = 0; i < count; ++i) h.masks[i] = U32(d, h.size + 4 * i);
      h.masks_after = 4 * count;
    }
  }
  return true;
}

// Bits below and width of a channel mask.
void MaskShape(uint32_t mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (mask == 0) return;
  while (!((mask >> shift) & 1)) ++shift;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
}

uint8_t Channel(uint32_t v, int shift, int bits) {
  if (bits == 0) return 0;
  uint32_t c = (v >> shift) & ((bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1));
  if (bits >= 8) return static_cast<uint8_t>(c >> (bits - 8));
  const uint32_t top = (1u << bits) - 1;
  return static_cast<uint8_t>((c * 255 + top / 2) / top);
}

// RLE-compressed pixels into a bottom-up 4- or 8-bit bitmap. Runs that leave the image are
// cut off at its edge; the stream ends at its end-of-bitmap code or when the data runs out.
void DecodeRle(std::span<const uint8_t> s, Bitmap& b, bool four) {
  size_t i = 0;
  int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](uint8_t index) {
    if (x >= 0 && x < b.width && y >= 0 && y < b.height) {
      uint8_t* row = b.RowPtr(static_cast<int>(b.height - 1 - y));
      if (four) {
        uint8_t& cell = row[x >> 1];
        cell = (x & 1) ? static_cast<uint8_t>((cell & 0xF0) | (index & 0x0F))
                       : static_cast<uint8_t>((cell & 0x0F) | (index << 4));
      } else {
        row[x] = index;
      }
    }
    ++x;
  };
  while (i + 1 < s.size()) {
    const uint8_t count = s[i], value = s[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (i + 1 >= s.size()) return;
      x += s[i];
      y += s[i + 1];
      i += 2;
    } else {  // literal run of `value` pixels, padded to a whole 16-bit word
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (i + bytes > s.size()) return;
      for (int k = 0; k < value; ++k) put(four ? ((k & 1) ? (s[i + k / 2] & 0x0F) : (s[i + k / 2] >> 4)) : s[i + k]);
      i += (bytes + 1) & ~size_t{1};
    }
    if (y >= b.height) return;
  }
}

// One stored pixel of 16 or 32 bits.
uint32_t PixelValue(const uint8_t* row, int64_t x, int bpp) {
  if (bpp == 16) return uint32_t{row[2 * x]} | (uint32_t{row[2 * x + 1]} << 8);
  const uint8_t* p = row + 4 * x;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// True when some pixel has alpha bits set: a picture whose alpha is all zero was written
// without transparency in mind, and is shown opaque.
bool AnyAlpha(std::span<const uint8_t> pixels, size_t stride, int64_t width, int64_t height, int bpp, uint32_t mask) {
  if (mask == 0) return false;
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* in = pixels.data() + static_cast<size_t>(r) * stride;
    for (int64_t x = 0; x < width; ++x) {
      if (PixelValue(in, x, bpp) & mask) return true;
    }
  }
  return false;
}

// One channel over the background: the source at alpha 255, the background at alpha 0, as
// PNG transparency is composited.
uint8_t Over(uint8_t s, uint8_t b, uint8_t a) {
  if (a == 255) return s;
  if (a == 0) return b;
  return static_cast<uint8_t>((s * a + b * (255 - a) + 255) >> 8);
}

// Bit-field (or 32-bit with alpha) rows into a 24-bit bitmap, composited over `background`
// when the alpha mask is not 0.
void ConvertMasked(std::span<const uint8_t> pixels, size_t stride, int64_t width, int64_t height, int bpp,
                   const uint32_t (&masks)[4], uint32_t background, Bitmap& b) {
  int shift[4], bits[4];
  for (int c = 0; c < 4; ++c) MaskShape(masks[c], shift[c], bits[c]);
  const uint8_t back[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                           static_cast<uint8_t>(background)};
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* in = pixels.data() + static_cast<size_t>(r) * stride;
    uint8_t* out = b.pixels.data() + static_cast<size_t>(r) * b.stride;
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t v = PixelValue(in, x, bpp);
      const uint8_t c[3] = {Channel(v, shift[2], bits[2]), Channel(v, shift[1], bits[1]),
                            Channel(v, shift[0], bits[0])};
      if (bits[3] == 0) {
        std::memcpy(out + 3 * x, c, 3);
      } else {
        const uint8_t a = Channel(v, shift[3], bits[3]);
        for (int k = 0; k < 3; ++k) out[3 * x + k] = Over(c[k], back[k], a);
      }
    }
  }
}

// The rows of an uncompressed file of 16 bits or more (no colour table to read) moved to the
// front of the buffer they were read into, which becomes the bitmap's memory.
BitmapPtr AdoptRows(std::span<const uint8_t> pixels, size_t stride, const Header& h, int64_t height, bool top_down,
                    UninitialisedVector<uint8_t>& buffer) {
  const size_t image = stride * static_cast<size_t>(height);
  if (pixels.data() < buffer.data() || static_cast<size_t>(pixels.data() - buffer.data()) + image > buffer.size())
    return nullptr;
  std::memmove(buffer.data(), pixels.data(), image);
  buffer.resize(image);
  return raster::AdoptPixels(h.width, height, h.bpp, top_down, BitmapKind::kDibSection, std::move(buffer));
}

}  // namespace

BitmapPtr ReadPackedDib(std::span<const uint8_t> d, const DibRead& how) {
  if (how.colour_end) *how.colour_end = 0;
  Header h;
  if (!ParseHeader(d, h)) return nullptr;
  int64_t height = h.height;
  if (how.icon) height /= 2;
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (h.width <= 0 || height <= 0) return nullptr;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (rle && (top_down || (h.compression == kRle8 ? h.bpp != 8 : h.bpp != 4))) return nullptr;
  const bool masked = h.compression == kBitFields || h.compression == kAlphaBitFields;
  if (masked && h.bpp != 16 && h.bpp != 32) return nullptr;
  if (h.compression > kBitFields && h.compression != kAlphaBitFields) return nullptr;
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return nullptr;
  if (!WithinPixelLimit(h.width, height)) return nullptr;

  // Colour table.
  size_t table = 0;
  if (h.bpp <= 8) {
    table = h.colours_used == 0 ? size_t{1} << h.bpp : std::min<size_t>(h.colours_used, size_t{1} << h.bpp);
  } else if (h.colours_used > 0 && h.colours_used <= 256) {
    table = h.colours_used;  // an optional table for 16 to 32 bits, skipped
  }
  const size_t table_at = h.size + h.masks_after;
  if (table_at + table * h.colour_entry > d.size()) return nullptr;
  size_t pixel_offset = how.pixel_offset;
  if (pixel_offset == 0) pixel_offset = table_at + table * h.colour_entry;
  if (pixel_offset > d.size()) return nullptr;
  std::span<const uint8_t> pixels = d.subspan(pixel_offset);

  // Uncompressed rows must all be there before anything is allocated for them.
  const size_t stride = raster::StrideFor(h.width, h.bpp);
  if (!rle && (stride == 0 || pixels.size() / stride < static_cast<uint64_t>(height))) return nullptr;
  if (!rle && how.colour_end) *how.colour_end = pixel_offset + stride * static_cast<size_t>(height);

  // 32-bit pixels whose fourth byte is used are alpha: composited here, unless the caller
  // keeps it (icons, which blend when drawn).
  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  bool composite = false;
  if (!how.icon && h.bpp == 32 && h.compression == kRgb) {
    composite = AnyAlpha(pixels, stride, h.width, height, 32, 0xFF000000u);
    if (composite) {
      static constexpr uint32_t kArgb[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
      std::copy(kArgb, kArgb + 4, masks);
    }
  }
  if (masked && (how.icon || !AnyAlpha(pixels, stride, h.width, height, h.bpp, masks[3]))) masks[3] = 0;

  // Bit-field and composited images become 24-bit.
  const int out_bpp = masked || composite ? 24 : h.bpp;
  // Rows stored as ours, with no colour table, may stay where they were read.
  if (!rle && !masked && !composite && how.adopt && h.bpp >= 16) {
    return AdoptRows(pixels, stride, h, height, top_down, *how.adopt);
  }
  BitmapPtr b = raster::MakeBitmap(h.width, height, out_bpp, top_down, BitmapKind::kDibSection);
  if (!b) return nullptr;
  if (h.bpp <= 8) {
    for (size_t k = 0; k < table; ++k) {
      const size_t at = table_at + k * h.colour_entry;
      b->colours[k] = raster::Rgb{d[at], d[at + 1], d[at + 2], 0};
    }
  }
  if (rle) {
    DecodeRle(pixels, *b, h.compression == kRle4);
  } else if (masked || composite) {
    ConvertMasked(pixels, stride, h.width, height, h.bpp, masks, raster::ResolveColor(how.background), *b);
  } else {
    // File rows are stored in the same order and padding as ours.
    std::memcpy(b->pixels.data(), pixels.data(), b->pixels.size());
  }
  return b;
}

namespace {

BitmapPtr ReadBmpFile(std::span<const uint8_t> file, uint32_t background, UninitialisedVector<uint8_t>* adopt) {
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return nullptr;
  const uint32_t offset = U32(file, 10);
  if (offset < 14 || offset > file.size()) return nullptr;
  DibRead how;
  how.pixel_offset = offset - 14;
  how.background = background;
  how.adopt = adopt;
  return ReadPackedDib(file.subspan(14), how);
}

}  // namespace

BitmapPtr ReadBmp(std::span<const uint8_t> file, uint32_t background) { return ReadBmpFile(file, background, nullptr); }

std::optional<Bmp24Rows> FindBmp24Rows(std::span<const uint8_t> head, uint64_t size) {
  // The checks of ReadBmpFile and ReadPackedDib for this kind, against the file's size.
  if (head.size() < 14 + 12 || size < head.size() || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  const uint32_t offset = U32(head, 10);
  if (offset < 14 || offset > size) return std::nullopt;
  Header h;
  if (!ParseHeader(head.subspan(14), h) || h.bpp != 24 || h.compression != kRgb) return std::nullopt;
  const bool top_down = h.height < 0;
  const int64_t height = top_down ? -h.height : h.height;
  if (h.width <= 0 || height <= 0 || !WithinPixelLimit(h.width, height)) return std::nullopt;
  const uint64_t dib = size - 14;
  const size_t table = h.colours_used > 0 && h.colours_used <= 256 ? h.colours_used : 0;
  const uint64_t table_end = h.size + h.masks_after + table * h.colour_entry;
  if (table_end > dib) return std::nullopt;
  const uint64_t pixel_offset = offset == 14 ? table_end : offset - 14;
  const size_t stride = raster::StrideFor(h.width, 24);
  if (stride == 0 || (dib - pixel_offset) / stride < static_cast<uint64_t>(height)) return std::nullopt;
  return Bmp24Rows{h.width, height, top_down, 14 + pixel_offset, stride};
}

BitmapPtr ReadBmp(UninitialisedVector<uint8_t>&& file, uint32_t background) {
  return ReadBmpFile(std::span<const uint8_t>(file.data(), file.size()), background, &file);
}

}  // namespace qor::platform
