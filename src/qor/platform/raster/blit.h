// The raster's drawing operations on bitmaps: plain blits with raster operations,
// stretching (halftone area averaging or colour-on-colour pixel dropping), parallelogram
// blits, solid fills and icon drawing. The call surface in core/Gdi resolves handles and
// calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qor/platform/raster/Bitmap.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/RasterOps.h"

namespace qor::raster {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

/// Stretch modes: 1 and 2 (and 3) drop pixels, 4 averages by area.
inline constexpr int kBlackOnWhite = 1;
inline constexpr int kWhiteOnBlack = 2;
inline constexpr int kColorOnColor = 3;
inline constexpr int kHalftone = 4;

/// True for a raster operation that does not depend on a brush.
bool RopSupported(uint32_t rop);
/// True when the operation reads the source.
bool RopReadsSource(uint32_t rop);

/// Copies w × h pixels from `src` at (sx, sy) to `dst` at (x, y), clipped to both bitmaps.
/// `src` may be null for an operation that does not read it. False for an unsupported operation.
bool Blit(Bitmap& dst, int x, int y, int w, int h, const Bitmap* src, int sx, int sy, uint32_t rop);

/// Scales the source rectangle onto the target rectangle. Equal sizes are a plain blit.
/// Source pixels outside the source bitmap read as black. False for negative extents.
bool Stretch(Bitmap& dst, int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, uint32_t rop,
             int mode);

/// 24-bit pixels (blue, green, red) in memory, rows counted from the top.
struct Pixels24 {
  const uint8_t* top = nullptr;
  ptrdiff_t pitch = 0;  // negative for rows stored bottom-up
  int32_t width = 0, height = 0;
  const uint8_t* Row(int y) const { return top + static_cast<ptrdiff_t>(y) * pitch; }
};

/// The rows of a bitmap of 24 bits.
Pixels24 PixelsOf(const Bitmap& b);

/// Target rows [first, last) (clipped to [0, h)) of the halftone stretch of the source
/// rectangle onto w x h targets: the bytes Stretch gives those rows on a 24-bit bitmap,
/// written to `out` (row `first` there, rows `out_pitch` bytes apart, w pixels each).
/// Source pixels outside `src` read as black. Any thread may call it on memory of its own:
/// bands of one stretch made apart give the bytes of the whole. False for extents that are
/// not positive or too large, as for Stretch.
bool HalftoneRows(const Pixels24& src, int sx, int sy, int sw, int sh, int w, int h, int first, int last, uint8_t* out,
                  ptrdiff_t out_pitch);

/// The source rows (relative to the rectangle's top) that target rows [first, last) of a
/// halftone stretch of sh rows onto h weigh: [first, second).
std::pair<int, int> HalftoneSourceRows(int sh, int h, int first, int last);

/// Maps the source rectangle onto the parallelogram whose corners p[0], p[1], p[2] receive
/// the source's upper-left, upper-right and lower-left corners (nearest pixel; mirrors and
/// quarter turns are exact). False for a degenerate parallelogram.
bool Parallelogram(Bitmap& dst, const Point p[3], const Bitmap& src, int sx, int sy, int w, int h);

/// Writes `n` unpacked pixels at (x, y), combined with the destination by `rop`
/// (`row` is overwritten; `scratch` is working memory kept by the caller).
void StoreRow(Bitmap& dst, int y, int x, int n, uint8_t* row, uint32_t rop, std::vector<uint8_t>& scratch);

/// Fills a rectangle, clipped, with a colour 0x00BBGGRR.
void Fill(Bitmap& dst, int x, int y, int w, int h, uint32_t colour);

/// Draws an icon at (x, y) scaled to w × h, blending by its alpha.
void DrawIcon(Bitmap& dst, int x, int y, int w, int h, const Icon& icon);

/// An icon resampled by area to w × h (alpha-weighted, so transparent pixels do not darken edges).
IconPtr ScaleIcon(const Icon& icon, int w, int h);

}  // namespace qor::raster
