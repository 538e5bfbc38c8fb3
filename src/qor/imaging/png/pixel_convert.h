// Turning packed PNG rows into the rows of a device-independent bitmap: 1, 4 or 8 bits with a
// colour table, or 24 bits, with transparency composited over a background colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "qor/imaging/png/png_buffer.h"
#include "qor/imaging/png/png_header.h"

namespace qor::png {

/// A colour-table entry as bitmaps store it: blue, green, red, 0.
using BgrQuad = std::array<uint8_t, 4>;

struct Bgr {
  uint8_t blue = 0, green = 0, red = 0;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

/// The colour tables a decoder keeps from load to load; a load writes the entries it uses.
struct ColourTables {
  std::array<BgrQuad, 2> two{};
  std::array<BgrQuad, 16> sixteen{};
  std::array<BgrQuad, 256> full{};
};

/// The bitmap a decode produces.
struct BitmapRows {
  int64_t width = 0;
  int64_t height = 0;
  int bits = 0;                  // 1, 4, 8 or 24
  bool top_down = true;          // false: the bottom image row comes first
  std::vector<BgrQuad> colours;  // 2^bits entries for 1, 4 and 8 bits
  Bytes rows;                    // rows padded to a multiple of 4 bytes

  size_t Stride() const;
  /// Blue, green, red of image pixel (x, y), y counted from the top.
  Bgr Pixel(int64_t x, int64_t y) const;
};

/// What the conversion reads of the decoder state, and what it updates there.
struct ConversionContext {
  const ImageGeometry& geometry;  // the validated header and its sizes
  std::vector<uint8_t>& palette;  // PLTE as read; grey images with tRNS replace it
  bool trns_seen = false;
  std::span<const uint8_t> trns;
  ColourTables& tables;
  int32_t& sample_size_override;  // set to 8 once samples are whole bytes
  /// Gives the colour under transparent pixels; asked once, and only when the image has any.
  std::function<Bgr()> background;
};

enum class ConvertResult { kOk, kBadPaletteIndex, kShortData, kUnsupported };

/// Bytes per row of a bitmap `width` pixels wide at `bits` per pixel, padded to 4 bytes.
int64_t AlignedRowBytes(int64_t width, int bits);

/// Makes `out` a 24-bit bitmap of the given size, its row padding zeroed.
void NewBitmap24(BitmapRows& out, int64_t width, int64_t height, bool top_down);

/// Grey levels of a bit depth: 2^d entries (256 for 16), level i × round(255 / (entries − 1)).
std::vector<Bgr> GreyPalette(int depth);

/// Composites one channel: the source at alpha 255, the background at alpha 0, otherwise
/// (s × a + b × (255 − a) + 255) / 256 rounded down.
inline uint8_t BlendChannel(uint8_t s, uint8_t b, uint8_t a) {
  if (a == 255) return s;
  if (a == 0) return b;
  return static_cast<uint8_t>((s * a + b * (255 - a) + 255) >> 8);
}

/// Converts `packed` (the unfiltered image: non-interlaced rows as in the file, or interlaced
/// rows of one sample value or one whole pixel per byte group) into `out`. `packed` is consumed.
[[nodiscard]] ConvertResult ConvertImage(ConversionContext& context, Bytes& packed, BitmapRows& out);

/// Converts the rows of one image, as they come out of unfiltering, to 24-bit blue, green, red
/// pixels (the layout of a screen bitmap and of a BMP file): the same pixels `ConvertImage`
/// gives, grey and palette images expanded through the colour table their bitmap would have.
class RowConverter {
 public:
  /// Plans the conversion of the context's image, making the changes to the context that
  /// `ConvertImage` makes (palette, colour tables, sample size), and asking for the
  /// background if the image has transparency.
  static RowConverter For(ConversionContext& context);

  /// Converts `count` pixels of one unfiltered row (a whole row, or an Adam7 pass row, with
  /// its samples as the file packs them) into 3 bytes each at `out`. False when an index
  /// passes the palette of a transparent palette image (the row is then left incomplete).
  bool Convert(const uint8_t* row, int64_t count, uint8_t* out) const;

 private:
  enum class Kind { kLookup, kGrey16Key, kRgb, kRgbKey, kAlpha };
  Kind kind_ = Kind::kRgb;
  int sample_bits_ = 8;   // kLookup: 1, 2, 4, 8 or 16 (the high byte is the index)
  int sample_bytes_ = 1;  // kRgb, kRgbKey, kAlpha: 1 or 2
  int channels_ = 3;      // kAlpha: 2 or 4
  size_t entries_ = 256;  // kLookup: indices from here on are refused
  std::array<Bgr, 256> colours_{};
  std::array<uint16_t, 3> key_{};
  Bgr background_;
};

/// Converts `packed` into straight (not composited) blue, green, red, alpha pixels, top row
/// first, for images that keep their transparency (icons). Transparency keys give alpha 0.
[[nodiscard]] ConvertResult ConvertToBgra(ConversionContext& context, const Bytes& packed, std::vector<uint8_t>& bgra);

}  // namespace qor::png
