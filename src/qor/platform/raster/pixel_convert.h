// Row conversion between the raster's pixel formats.
//
// Every blit works on rows in the destination's "unpacked" form: one byte per pixel (the
// colour index) for 1-, 4- and 8-bit bitmaps, otherwise the stored bytes of the pixel
// (2, 3 or 4). Converting into an indexed format picks the nearest colour-table entry
// (smallest squared distance in red, green and blue; the lowest index on a tie).
#pragma once

#include <cstdint>
#include <vector>

#include "qor/platform/raster/Bitmap.h"

namespace qor::raster {

/// Bytes per pixel of the unpacked form.
inline int UnpackedBytes(int bpp) { return bpp <= 8 ? 1 : bpp / 8; }

/// Nearest colour-table entry. Grey tables (every entry grey) are answered from a table
/// over the sum of the channels; other tables search the entries behind a small cache.
class ColourMatcher {
 public:
  explicit ColourMatcher(const std::vector<Rgb>& table);
  uint8_t Nearest(uint8_t blue, uint8_t green, uint8_t red);
  /// Nearest entries for `n` pixels of `bytes` (3 or 4) bytes each, blue first.
  void MatchRow(const uint8_t* pixels, int bytes, int n, uint8_t* out);

 private:
  uint8_t Search(uint8_t blue, uint8_t green, uint8_t red) const;

  std::vector<Rgb> table_;
  bool grey_ = false;
  bool ramp_ = false;            // entry i is grey level i for all 256 entries
  std::vector<uint8_t> by_sum_;  // grey tables: index for blue + green + red (0..765)
  std::vector<uint32_t> cache_;  // other tables: (colour << 8 | index) + 1 << 32 marker
  std::vector<uint8_t> cache_valid_;
};

/// True when two tables hold the same colours for every index a `bpp` pixel can take.
bool SameColours(const Bitmap& a, const Bitmap& b);

/// Reads `n` pixels of row `y` (from the top) from column `x` as blue, green, red, alpha.
void ReadBgra(const Bitmap& b, int y, int x, int n, uint8_t* out);
/// Turns blue, green, red, alpha pixels into `dst`'s unpacked form.
void FromBgra(const uint8_t* bgra, int n, const Bitmap& dst, ColourMatcher* matcher, uint8_t* out);
/// Reads `n` pixels of `src` into `dst`'s unpacked form (indices kept when both tables agree).
/// `matcher` must be given when `dst` is indexed.
void ConvertRow(const Bitmap& src, int y, int x, int n, const Bitmap& dst, ColourMatcher* matcher, uint8_t* out);
/// A colour 0x00BBGGRR as one pixel of `dst`'s unpacked form (for an indexed bitmap, its
/// nearest entry); black is 0.
void UnpackedColour(const Bitmap& dst, uint32_t colour, uint8_t out[4]);
/// ConvertRow for a span that may reach outside `src`: pixels outside it take `outside`
/// (one pixel of `dst`'s unpacked form).
void ConvertRowClipped(const Bitmap& src, int y, int x, int n, const Bitmap& dst, ColourMatcher* matcher,
                       const uint8_t* outside, uint8_t* out);
/// Reads a bitmap's own pixels in its unpacked form.
void Unpack(const Bitmap& b, int y, int x, int n, uint8_t* out);
/// Writes unpacked pixels into row `y` from column `x` (indices masked to the depth).
void Pack(Bitmap& b, int y, int x, int n, const uint8_t* in);

}  // namespace qor::raster
