// Parallelogram blits.
//
// A destination pixel takes the source pixel under its centre: with e1 = p1 − p0 and
// e2 = p2 − p0, the centre (X + ½, Y + ½) = p0 + a·e1 + b·e2 gives the source pixel
// (⌊a·w⌋, ⌊b·h⌋) when 0 ≤ a, b < 1. Everything is kept in whole numbers (coordinates
// doubled), so the result does not depend on rounding. When e1 and e2 lie along the axes
// with lengths w and h (the mirrors and quarter turns) the mapping is a pure index
// permutation, run as whole-row copies or, for the turns, in cache-sized blocks.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::raster {

namespace {

// Source pixels in the destination's unpacked form, addressed from the rectangle's corner.
struct SourceView {
  const uint8_t* top = nullptr;  // pixel (0, 0)
  ptrdiff_t pitch = 0;
  int bytes = 0;
  int width = 0;  // pixels in a row
  const uint8_t* At(int u, int v) const {
    return top + static_cast<ptrdiff_t>(v) * pitch + static_cast<ptrdiff_t>(u) * bytes;
  }
};

// u = cu + ux·X + uy·Y and v = cv + vx·X + vy·Y, with coefficients −1, 0 or 1.
struct AxisMap {
  int64_t cu, ux, uy, cv, vx, vy;
};

std::optional<AxisMap> AxisAligned(const Point p[3], int w, int h) {
  const int64_t e1x = int64_t{p[1].x} - p[0].x, e1y = int64_t{p[1].y} - p[0].y;
  const int64_t e2x = int64_t{p[2].x} - p[0].x, e2y = int64_t{p[2].y} - p[0].y;
  AxisMap m{};
  // u from e1: u = ⌊(2X + 1 − 2p0x)·sign / 2⌋, i.e. X − p0x, or p0x − 1 − X.
  if (e1y == 0 && (e1x == w || e1x == -w)) {
    if (e1x > 0) {
      m.cu = -p[0].x;
      m.ux = 1;
    } else {
      m.cu = p[0].x - 1;
      m.ux = -1;
    }
  } else if (e1x == 0 && (e1y == w || e1y == -w)) {
    if (e1y > 0) {
      m.cu = -p[0].y;
      m.uy = 1;
    } else {
      m.cu = p[0].y - 1;
      m.uy = -1;
    }
  } else {
    return std::nullopt;
  }
  if (e2y == 0 && (e2x == h || e2x == -h) && m.ux == 0) {
    if (e2x > 0) {
      m.cv = -p[0].x;
      m.vx = 1;
    } else {
      m.cv = p[0].x - 1;
      m.vx = -1;
    }
  } else if (e2x == 0 && (e2y == h || e2y == -h) && m.uy == 0) {
    if (e2y > 0) {
      m.cv = -p[0].y;
      m.vy = 1;
    } else {
      m.cv = p[0].y - 1;
      m.vy = -1;
    }
  } else {
    return std::nullopt;
  }
  return m;
}

// Blocks of a turn: 16 destination rows × 256 columns. The source rows a block reads (256
// runs of 48 bytes) and the destination rows it writes stay in the first-level cache, and each
// destination row is written front to back.
constexpr int kTurnRows = 16;
constexpr int kTurnColumns = 256;

// Copies destination row y, columns [xa, xb), one pixel at a time.
template <int B, class RowTarget>
inline void PermuteSpan(const SourceView& s, const AxisMap& m, int y, int xa, int xb, RowTarget& target) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(m.ux) * B + static_cast<ptrdiff_t>(m.vx) * s.pitch;
  const int64_t u = m.cu + m.ux * xa + m.uy * y;
  const int64_t v = m.cv + m.vx * xa + m.vy * y;
  const uint8_t* sp = s.At(static_cast<int>(u), static_cast<int>(v));
  uint8_t* dp = target(y, xa);
  for (int x = xa; x < xb; ++x, sp += step, dp += B) std::memcpy(dp, sp, B);
}

// A turn of 24-bit pixels, destination rows [y, y + 4) × columns [xa, xb), in tiles of 4 × 4:
// the 4 source pixels of a tile's column lie side by side in one source row, so each of the 4
// source rows is one 16-byte load, spread to 32-bit lanes, transposed with unpacks and packed
// back to 12 bytes per destination row. A 16-byte store spills 4 bytes into the next tile,
// which is written after it; near the row's end a tile stores exactly 12. The caller makes sure
// the 16-byte loads stay inside the source rows (4 pixels past the tile's leftmost source
// column exist).
template <class RowTarget>
__attribute__((target("ssse3"))) void TurnTiles24(const SourceView& s, const AxisMap& m, int y, int xa, int xb,
                                                  int x_end, RowTarget& target) {
  const int64_t u = m.cu + m.uy * y;  // source column of row y; row y + j reads u + uy·j
  const int64_t umin = m.uy > 0 ? u : u - 3;
  // Lane j of a loaded row takes the pixel for destination row y + j.
  const __m128i spread = m.uy > 0 ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                  : _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const ptrdiff_t step = static_cast<ptrdiff_t>(m.vx) * s.pitch;
  const uint8_t* sp = s.At(static_cast<int>(umin), static_cast<int>(m.cv + m.vx * xa));
  uint8_t* row[4];
  for (int j = 0; j < 4; ++j) row[j] = target(y + j, xa);
  int x = xa;
  for (; x + 4 <= xb; x += 4, sp += 4 * step) {
    const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp)), spread);
    const __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + step)), spread);
    const __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 2 * step)), spread);
    const __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 3 * step)), spread);
    const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), hi01 = _mm_unpackhi_epi32(r0, r1);
    const __m128i lo23 = _mm_unpacklo_epi32(r2, r3), hi23 = _mm_unpackhi_epi32(r2, r3);
    const __m128i out[4] = {
        _mm_shuffle_epi8(_mm_unpacklo_epi64(lo01, lo23), pack), _mm_shuffle_epi8(_mm_unpackhi_epi64(lo01, lo23), pack),
        _mm_shuffle_epi8(_mm_unpacklo_epi64(hi01, hi23), pack), _mm_shuffle_epi8(_mm_unpackhi_epi64(hi01, hi23), pack)};
    const size_t offset = static_cast<size_t>(x - xa) * 3;
    for (int j = 0; j < 4; ++j) {
      if (x + 6 <= x_end) {  // the 4 spilled bytes land on pixels x + 4 and x + 5
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row[j] + offset), out[j]);
      } else {
        alignas(16) uint8_t last[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), out[j]);
        std::memcpy(row[j] + offset, last, 12);
      }
    }
  }
  for (int j = 0; j < 4; ++j) PermuteSpan<3>(s, m, y + j, x, xb, target);
}

// Permutation copy into destination rows [y0, y1) × columns [x0, x1), writing through
// `target`. Mirrors copy whole rows; turns walk the source down its columns, so they run in
// blocks, 24-bit ones in tiles of 4 × 4 wherever the tiles' loads stay inside the source.
template <int B, class RowTarget>
void PermuteRows(const SourceView& s, const AxisMap& m, int x0, int x1, int y0, int y1, RowTarget target) {
  const bool transposed = m.vx != 0;
  const int block_w = transposed ? kTurnColumns : (x1 - x0);
  const int block_h = transposed ? kTurnRows : (y1 - y0);
  for (int by = y0; by < y1; by += block_h) {
    const int ey = std::min(y1, by + block_h);
    for (int bx = x0; bx < x1; bx += block_w) {
      const int ex = std::min(x1, bx + block_w);
      int y = by;
      if constexpr (B == 3) {
        for (; transposed && y + 4 <= ey; y += 4) {
          const int64_t umin = std::min(m.cu + m.uy * y, m.cu + m.uy * (y + 3));
          if (umin + 6 <= s.width) {
            TurnTiles24(s, m, y, bx, ex, x1, target);
          } else {
            for (int j = 0; j < 4; ++j) PermuteSpan<3>(s, m, y + j, bx, ex, target);
          }
        }
      }
      for (; y < ey; ++y) PermuteSpan<B>(s, m, y, bx, ex, target);
    }
  }
}

template <class RowTarget>
void Permute(int bytes, const SourceView& s, const AxisMap& m, int x0, int x1, int y0, int y1, RowTarget target) {
  switch (bytes) {
    case 1:
      PermuteRows<1>(s, m, x0, x1, y0, y1, target);
      break;
    case 2:
      PermuteRows<2>(s, m, x0, x1, y0, y1, target);
      break;
    case 3:
      PermuteRows<3>(s, m, x0, x1, y0, y1, target);
      break;
    default:
      PermuteRows<4>(s, m, x0, x1, y0, y1, target);
      break;
  }
}

}  // namespace

bool Parallelogram(Bitmap& dst, const Point p[3], const Bitmap& src, int sx, int sy, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  const __int128 e1x = int64_t{p[1].x} - p[0].x, e1y = int64_t{p[1].y} - p[0].y;
  const __int128 e2x = int64_t{p[2].x} - p[0].x, e2y = int64_t{p[2].y} - p[0].y;
  __int128 det = e1x * e2y - e1y * e2x;
  if (det == 0) return false;

  const int bytes = UnpackedBytes(dst.bpp);
  // The source rectangle in the destination's form; same-format sources inside their
  // bitmap are read in place.
  UninitialisedVector<uint8_t> converted;
  SourceView view;
  view.bytes = bytes;
  view.width = w;
  const bool inside =
      sx >= 0 && sy >= 0 && sx + static_cast<int64_t>(w) <= src.width && sy + static_cast<int64_t>(h) <= src.height;
  if (inside && src.bpp == dst.bpp && dst.bpp >= 8 && (!dst.Indexed() || SameColors(src, dst))) {
    view.top = src.TopRow() + static_cast<ptrdiff_t>(sy) * src.Pitch() + static_cast<ptrdiff_t>(sx) * bytes;
    view.pitch = src.Pitch();
  } else {
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * bytes > MaxBitmapBytes()) return false;
    converted.resize(static_cast<size_t>(w) * h * bytes);  // every pixel is written below
    std::optional<ColorMatcher> matcher;
    if (dst.Indexed() && !SameColors(src, dst)) matcher.emplace(dst.colors);
    uint8_t black[4];
    UnpackedColor(dst, 0, black);
    for (int v = 0; v < h; ++v) {
      ConvertRowClipped(src, sy + v, sx, w, dst, matcher ? &*matcher : nullptr, black,
                        &converted[static_cast<size_t>(v) * w * bytes]);
    }
    view.top = converted.data();
    view.pitch = static_cast<ptrdiff_t>(w) * bytes;
  }

  // Bounding box of the parallelogram, clipped to the destination.
  const int64_t xs[4] = {p[0].x, p[1].x, p[2].x, int64_t{p[1].x} + p[2].x - p[0].x};
  const int64_t ys[4] = {p[0].y, p[1].y, p[2].y, int64_t{p[1].y} + p[2].y - p[0].y};
  const int64_t bx0 = std::max<int64_t>(0, *std::min_element(xs, xs + 4));
  const int64_t bx1 = std::min<int64_t>(dst.width, *std::max_element(xs, xs + 4));
  const int64_t by0 = std::max<int64_t>(0, *std::min_element(ys, ys + 4));
  const int64_t by1 = std::min<int64_t>(dst.height, *std::max_element(ys, ys + 4));
  if (bx1 <= bx0 || by1 <= by0) return true;
  const int x0 = static_cast<int>(bx0), x1 = static_cast<int>(bx1);
  const int y0 = static_cast<int>(by0), y1 = static_cast<int>(by1);

  std::vector<uint8_t> row(static_cast<size_t>(x1 - x0) * bytes);
  const bool packed_direct = dst.bpp >= 8;

  if (std::optional<AxisMap> m = AxisAligned(p, w, h)) {
    if (packed_direct) {
      const View dv = dst.GetView();
      Permute(bytes, view, *m, x0, x1, y0, y1,
              [&](int y, int x) { return dv.Row(y) + static_cast<ptrdiff_t>(x) * bytes; });
    } else {
      for (int y = y0; y < y1; ++y) {
        Permute(bytes, view, *m, x0, x1, y, y + 1,
                [&](int, int x) { return &row[static_cast<size_t>(x - x0) * bytes]; });
        Pack(dst, y, x0, x1 - x0, row.data());
      }
    }
    return true;
  }

  // General parallelogram: exact inside test and index per pixel, in doubled coordinates.
  __int128 sgn = 1;
  if (det < 0) {
    det = -det;
    sgn = -1;
  }
  const __int128 two_det = 2 * det;
  for (int y = y0; y < y1; ++y) {
    int first = -1, last = -1;
    const __int128 qy = 2 * static_cast<__int128>(y) + 1 - 2 * static_cast<__int128>(p[0].y);
    for (int x = x0; x < x1; ++x) {
      const __int128 qx = 2 * static_cast<__int128>(x) + 1 - 2 * static_cast<__int128>(p[0].x);
      const __int128 an = sgn * (qx * e2y - qy * e2x);
      const __int128 bn = sgn * (e1x * qy - e1y * qx);
      if (an < 0 || an >= two_det || bn < 0 || bn >= two_det) continue;
      const int u = static_cast<int>(an * w / two_det);
      const int v = static_cast<int>(bn * h / two_det);
      std::memcpy(&row[static_cast<size_t>(x - x0) * bytes], view.At(u, v), bytes);
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) {
      Pack(dst, y, first, last - first + 1, &row[static_cast<size_t>(first - x0) * bytes]);
    }
  }
  return true;
}

}  // namespace qor::raster
