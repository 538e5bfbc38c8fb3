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

// One source coordinate from an edge d along a destination axis starting at p0:
// ⌊(2X + 1 − 2p0)·sign(d) / 2⌋, i.e. X − p0, or p0 − 1 − X.
void FromEdge(int64_t d, int64_t p0, int64_t& c, int64_t& k) {
  c = d > 0 ? -p0 : p0 - 1;
  k = d > 0 ? 1 : -1;
}

std::optional<AxisMap> AxisAligned(const Point p[3], int w, int h) {
  const int64_t e1x = int64_t{p[1].x} - p[0].x, e1y = int64_t{p[1].y} - p[0].y;
  const int64_t e2x = int64_t{p[2].x} - p[0].x, e2y = int64_t{p[2].y} - p[0].y;
  AxisMap m{};
  if (e1y == 0 && (e1x == w || e1x == -w)) {  // u from e1
    FromEdge(e1x, p[0].x, m.cu, m.ux);
  } else if (e1x == 0 && (e1y == w || e1y == -w)) {
    FromEdge(e1y, p[0].y, m.cu, m.uy);
  } else {
    return std::nullopt;
  }
  if (e2y == 0 && (e2x == h || e2x == -h) && m.ux == 0) {  // v from e2, along the other axis
    FromEdge(e2x, p[0].x, m.cv, m.vx);
  } else if (e2x == 0 && (e2y == h || e2y == -h) && m.uy == 0) {
    FromEdge(e2y, p[0].y, m.cv, m.vy);
  } else {
    return std::nullopt;
  }
  return m;
}

// Destination pixels, addressed like the source: rows `pitch` bytes apart from pixel (x0, y0).
// Rows of one row buffer have pitch 0.
struct TargetRows {
  uint8_t* first = nullptr;  // pixel (x0, y0)
  ptrdiff_t pitch = 0;
  int x0 = 0, y0 = 0, bytes = 0;
  uint8_t* At(int y, int x) const {
    return first + static_cast<ptrdiff_t>(y - y0) * pitch + static_cast<ptrdiff_t>(x - x0) * bytes;
  }
};

// Blocks of a turn of 1-, 2- and 4-byte pixels: 16 destination rows × 256 columns, so the
// source rows a block reads (256 runs of 16 pixels) stay in the first-level cache.
constexpr int kTurnRows = 16;
constexpr int kTurnColumns = 256;

// Copies destination row y, columns [xa, xb), one pixel at a time.
template <int B>
inline void PermuteSpan(const SourceView& s, const AxisMap& m, int y, int xa, int xb, const TargetRows& t) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(m.ux) * B + static_cast<ptrdiff_t>(m.vx) * s.pitch;
  const int64_t u = m.cu + m.ux * xa + m.uy * y;
  const int64_t v = m.cv + m.vx * xa + m.vy * y;
  const uint8_t* sp = s.At(static_cast<int>(u), static_cast<int>(v));
  uint8_t* dp = t.At(y, xa);
  for (int x = xa; x < xb; ++x, sp += step, dp += B) std::memcpy(dp, sp, B);
}

// Turns of 3- and 4-byte pixels run in strips of destination rows across the whole width, made
// of tiles of 4 × 4 pixels. The 4 pixels of a tile's column lie side by side in one source row,
// so each source row is one 16-byte load (3-byte pixels spread to 32-bit lanes), transposed with
// unpacks (and packed back to 12 bytes per destination row). A step takes 4 source rows (4
// destination columns) and does the strip's tiles above each other: every load and store then
// advances by a fixed stride through the whole strip, which the hardware prefetchers follow, and
// each source row's bytes are read from the highest address down (read upwards, the prefetchers
// fetch lines of later strips and push out ones this strip still needs).
//
// The kernels take `sp`, the strip's leftmost source pixel for the first destination column;
// `step`, the bytes from one destination column's source row to the next; `dp`, the first
// destination pixel and `pitch`, the bytes between destination rows. With 3-byte pixels a
// 16-byte store writes 4 bytes past its 12 (into the next step's pixels, written after it), so
// the caller leaves 2 columns after the last step, and the loads read up to 8 bytes past the
// strip, which the caller keeps inside the source rows.
template <int UY>
constexpr uint8_t kSpread[16] = {9, 10, 11, 0x80, 6, 7, 8, 0x80, 3, 4, 5, 0x80, 0, 1, 2, 0x80};
template <>
constexpr uint8_t kSpread<1>[16] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
constexpr uint8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};

// The destination rows are many short streams that the hardware does not fetch ahead in time:
// each step asks for the line 256 bytes on in some of them, every row once per 4 steps (48 or
// 64 bytes, so no line is missed). An address past the rows is only a hint.
constexpr uintptr_t kAheadBytes = 256;
inline void FetchAhead(const uint8_t* row) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + kAheadBytes), _MM_HINT_T0);
}

// A tile's source row in 32-bit lanes, lane j for destination row j.
template <int B, int UY>
__attribute__((target("ssse3"), always_inline)) inline __m128i TileRow(const uint8_t* p) {
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (B == 3) return _mm_shuffle_epi8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread<UY>)));
  if constexpr (B == 4 && UY < 0) return _mm_shuffle_epi32(r, 0x1B);
  return r;
}

// A transposed row back in the pixels' own size.
template <int B>
__attribute__((target("ssse3"), always_inline)) inline __m128i Packed(__m128i r) {
  if constexpr (B == 3) return _mm_shuffle_epi8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPack)));
  return r;
}

// A strip of one tile (4 rows).
template <int B, int UY>
__attribute__((target("ssse3"))) void TurnStrip4(const uint8_t* sp, ptrdiff_t step, uint8_t* dp, ptrdiff_t pitch,
                                                 int steps) {
  for (int i = 0; i < steps; ++i, sp += 4 * step, dp += 4 * B) {
    FetchAhead(dp + (i & 3) * pitch);
    const __m128i r0 = TileRow<B, UY>(sp), r1 = TileRow<B, UY>(sp + step);
    const __m128i r2 = TileRow<B, UY>(sp + 2 * step), r3 = TileRow<B, UY>(sp + 3 * step);
    const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), hi01 = _mm_unpackhi_epi32(r0, r1);
    const __m128i lo23 = _mm_unpacklo_epi32(r2, r3), hi23 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), Packed<B>(_mm_unpacklo_epi64(lo01, lo23)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + pitch), Packed<B>(_mm_unpackhi_epi64(lo01, lo23)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 2 * pitch), Packed<B>(_mm_unpacklo_epi64(hi01, hi23)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 3 * pitch), Packed<B>(_mm_unpackhi_epi64(hi01, hi23)));
  }
}

// One source row of two tiles: the 32 bytes from `p` (the lower address of the two tiles),
// the low half for tile g, the high half for tile g + 1, in 32-bit lanes.
template <int B, int UY>
__attribute__((target("avx2"), always_inline)) inline __m256i TwoTileRow(const uint8_t* p) {
  const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (B == 3) {
    // The other tile's bytes begin 12 bytes (3 lanes) on.
    const __m256i halves =
        UY > 0 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6) : _mm256_setr_epi32(3, 4, 5, 6, 0, 1, 2, 3);
    const __m256i spread = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread<UY>)));
    return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(r, halves), spread);
  }
  if constexpr (B == 4 && UY < 0) return _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  return r;
}

template <int B>
__attribute__((target("avx2"), always_inline)) inline __m256i Packed(__m256i r) {
  if constexpr (B == 3) {
    return _mm256_shuffle_epi8(r,
                               _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kPack))));
  }
  return r;
}

// A strip of four tiles (16 rows), two tiles in the halves of each 32-byte register: one load
// covers both tiles' pixels of a source row.
template <int B, int UY>
__attribute__((target("avx2"))) void TurnStrip16(const uint8_t* sp, ptrdiff_t step, uint8_t* dp, ptrdiff_t pitch,
                                                 int steps) {
  for (int i = 0; i < steps; ++i, sp += 4 * step, dp += 4 * B) {
    const uint8_t* ahead = dp + 4 * (i & 3) * pitch;
    for (int j = 0; j < 4; ++j) FetchAhead(ahead + j * pitch);
#pragma GCC unroll 2
    for (int k = 0; k < 4; k += 2) {
      const int g = UY > 0 ? 2 - k : k;  // tiles g and g + 1, the pair at the higher address first
      const uint8_t* p = sp + 4 * B * (UY > 0 ? g : 2 - g);
      const __m256i r0 = TwoTileRow<B, UY>(p), r1 = TwoTileRow<B, UY>(p + step);
      const __m256i r2 = TwoTileRow<B, UY>(p + 2 * step), r3 = TwoTileRow<B, UY>(p + 3 * step);
      const __m256i lo01 = _mm256_unpacklo_epi32(r0, r1), hi01 = _mm256_unpackhi_epi32(r0, r1);
      const __m256i lo23 = _mm256_unpacklo_epi32(r2, r3), hi23 = _mm256_unpackhi_epi32(r2, r3);
      const __m256i out[4] = {
          Packed<B>(_mm256_unpacklo_epi64(lo01, lo23)), Packed<B>(_mm256_unpackhi_epi64(lo01, lo23)),
          Packed<B>(_mm256_unpacklo_epi64(hi01, hi23)), Packed<B>(_mm256_unpackhi_epi64(hi01, hi23))};
      uint8_t* q = dp + static_cast<ptrdiff_t>(4 * g) * pitch;
      for (int j = 0; j < 4; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + j * pitch), _mm256_castsi256_si128(out[j]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + (4 + j) * pitch), _mm256_extracti128_si256(out[j], 1));
      }
    }
  }
}

// One round of a 16 × 16 byte transpose: registers 2k and 2k + 1 interleaved in units of E
// bytes, the low halves into register k, the high ones into k + 8.
template <int E>
inline void UnpackRound(__m128i r[16]) {
  __m128i out[16];
  for (int k = 0; k < 8; ++k) {
    const __m128i a = r[2 * k], b = r[2 * k + 1];
    if constexpr (E == 1) out[k] = _mm_unpacklo_epi8(a, b), out[k + 8] = _mm_unpackhi_epi8(a, b);
    if constexpr (E == 2) out[k] = _mm_unpacklo_epi16(a, b), out[k + 8] = _mm_unpackhi_epi16(a, b);
    if constexpr (E == 4) out[k] = _mm_unpacklo_epi32(a, b), out[k + 8] = _mm_unpackhi_epi32(a, b);
    if constexpr (E == 8) out[k] = _mm_unpacklo_epi64(a, b), out[k + 8] = _mm_unpackhi_epi64(a, b);
  }
  for (int k = 0; k < 16; ++k) r[k] = out[k];
}

// A strip of 16·T rows of 1-byte pixels: a step takes 16 source rows (16 destination columns)
// and, for each 16 source bytes of them, transposes a tile of 16 × 16 in four rounds of
// unpacks, after which register bit-reversed(c) holds the tile's source column c, 16 bytes for
// one destination row. At 64 rows a step reads whole lines of the source rows, front to back
// (measured faster than from the back, unlike the partial lines of the wider pixels).
template <int UY, int T>
void TurnStripBytes(const uint8_t* sp, ptrdiff_t step, uint8_t* dp, ptrdiff_t pitch, int steps) {
  constexpr uint8_t kBitReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < steps; ++i, sp += 16 * step, dp += 16) {
    for (int g = 0; g < T; ++g) {
      const uint8_t* ahead = dp + (16 * g + 4 * (i & 3)) * pitch;
      for (int j = 0; j < 4; ++j) FetchAhead(ahead + j * pitch);
    }
    for (int g = 0; g < T; ++g) {
      __m128i r[16];
      for (int k = 0; k < 16; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * g + k * step));
      UnpackRound<1>(r);
      UnpackRound<2>(r);
      UnpackRound<4>(r);
      UnpackRound<8>(r);
      for (int c = 0; c < 16; ++c) {
        const int column = 16 * g + c;  // of the strip, left to right
        const int row = UY > 0 ? column : 16 * T - 1 - column;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + row * pitch), r[kBitReversed[c]]);
      }
    }
  }
}

// Destination rows [y, y + rows) × columns [x0, x1) of a turn, rows 4 or 16 (16 or 64 for
// 1-byte pixels): tiles as far as they may store, the rest per pixel. False (nothing written)
// when the tiles' loads would leave the source rows or the processor lacks the instructions.
template <int B>
bool TurnStrip(const SourceView& s, const AxisMap& m, int y, int rows, int x0, int x1, const TargetRows& t) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  constexpr int kOverread = B == 3 ? 3 : 0, kSpill = B == 3 ? 2 : 0;  // pixels
  constexpr int kColumns = B == 1 ? 16 : 4;                           // destination columns per step
  const int64_t umin = std::min(m.cu + m.uy * y, m.cu + m.uy * (y + rows - 1));
  const int steps = (x1 - x0 - kSpill) / kColumns;
  const bool supported = B == 1 ? (rows == 16 || rows == 64) : rows == 16 ? avx2 : ssse3;
  if (!supported || umin + rows + kOverread > s.width || steps <= 0) return false;
  const uint8_t* sp = s.At(static_cast<int>(umin), static_cast<int>(m.cv + m.vx * x0));
  const ptrdiff_t step = static_cast<ptrdiff_t>(m.vx) * s.pitch;
  uint8_t* dp = t.At(y, x0);
  if constexpr (B == 1) {
    if (rows == 64) {
      m.uy > 0 ? TurnStripBytes<1, 4>(sp, step, dp, t.pitch, steps)
               : TurnStripBytes<-1, 4>(sp, step, dp, t.pitch, steps);
    } else {
      m.uy > 0 ? TurnStripBytes<1, 1>(sp, step, dp, t.pitch, steps)
               : TurnStripBytes<-1, 1>(sp, step, dp, t.pitch, steps);
    }
  } else if (rows == 16) {
    m.uy > 0 ? TurnStrip16<B, 1>(sp, step, dp, t.pitch, steps) : TurnStrip16<B, -1>(sp, step, dp, t.pitch, steps);
  } else {
    m.uy > 0 ? TurnStrip4<B, 1>(sp, step, dp, t.pitch, steps) : TurnStrip4<B, -1>(sp, step, dp, t.pitch, steps);
  }
  for (int j = 0; j < rows; ++j) PermuteSpan<B>(s, m, y + j, x0 + kColumns * steps, x1, t);
  return true;
}

// A turn of 1-, 3- or 4-byte pixels: wide strips (16 rows, 64 for 1-byte pixels), narrow ones
// (4, or 16) where a wide strip cannot run, else single rows. The strips follow the source columns from right to left,
// as each strip reads its rows.
template <int B>
void Turn(const SourceView& s, const AxisMap& m, int x0, int x1, int y0, int y1, const TargetRows& t) {
  constexpr int kWide = B == 1 ? 64 : 16, kNarrow = B == 1 ? 16 : 4;
  if (m.uy < 0) {  // row y reads column cu − y: upwards from y0
    int y = y0;
    while (y < y1) {
      const int rows = y + kWide <= y1 && TurnStrip<B>(s, m, y, kWide, x0, x1, t)       ? kWide
                       : y + kNarrow <= y1 && TurnStrip<B>(s, m, y, kNarrow, x0, x1, t) ? kNarrow
                                                                                        : 0;
      if (rows == 0) PermuteSpan<B>(s, m, y, x0, x1, t);
      y += std::max(rows, 1);
    }
  } else {  // column cu + y: downwards from y1
    int y = y1;
    while (y > y0) {
      const int rows = y - kWide >= y0 && TurnStrip<B>(s, m, y - kWide, kWide, x0, x1, t)         ? kWide
                       : y - kNarrow >= y0 && TurnStrip<B>(s, m, y - kNarrow, kNarrow, x0, x1, t) ? kNarrow
                                                                                                  : 0;
      if (rows == 0) PermuteSpan<B>(s, m, y - 1, x0, x1, t);
      y -= std::max(rows, 1);
    }
  }
}

// Byte order of a 16-byte register of pixels reversed: 16 / B pixels of B bytes, or for 3 bytes
// the 5 pixels held in bytes 1..15 (the 16th output byte is left zero).
template <int B>
struct ReversedOrder {
  uint8_t index[16] = {};
  constexpr ReversedOrder() {
    const int pixels = B == 3 ? 5 : 16 / B, first = B == 3 ? 1 : 0;
    for (int i = 0; i < 16; ++i) index[i] = 0x80;
    for (int k = 0; k < pixels; ++k) {
      for (int c = 0; c < B; ++c) index[B * k + c] = static_cast<uint8_t>(first + B * (pixels - 1 - k) + c);
    }
  }
};
template <int B>
constexpr ReversedOrder<B> kReversed{};

// Destination pixels [0, n) from source pixels u, u − 1, ..., u − n + 1 of one row (`row` its
// first pixel): 16-byte loads reversed with one shuffle, kept inside the source row, and
// stores kept inside the n pixels (a 3-byte store's 16th byte lands on the next pixel, written
// after it). Returns the pixels done; the caller copies the rest one by one.
template <int B>
__attribute__((target("ssse3"))) int MirrorSpan(const uint8_t* row, int u, uint8_t* dp, int n) {
  constexpr int kPixels = B == 3 ? 5 : 16 / B;
  constexpr int kStored = B == 3 ? 6 : kPixels;  // pixels a store reaches into
  constexpr int kBefore = B == 3 ? 1 : 0;        // bytes a load starts before its first pixel
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kReversed<B>.index));
  int x = 0;
  // The load of pixels u − x − kPixels + 1 .. u − x starts kBefore bytes before the first.
  for (; x + kStored <= n && u - x - kPixels + 1 >= kBefore; x += kPixels) {
    const uint8_t* p = row + static_cast<ptrdiff_t>(u - x - kPixels + 1) * B - kBefore;
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + static_cast<ptrdiff_t>(x) * B), _mm_shuffle_epi8(r, order));
  }
  return x;
}

// Destination row y, columns [xa, xb), of a mirror (or none): one copy when the source runs
// forwards, reversed registers when it runs backwards.
template <int B>
void MirrorRow(const SourceView& s, const AxisMap& m, int y, int xa, int xb, const TargetRows& t) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  const int u = static_cast<int>(m.cu + m.ux * xa);
  const uint8_t* row = s.At(0, static_cast<int>(m.cv + m.vy * y));
  uint8_t* dp = t.At(y, xa);
  if (m.ux > 0) {
    std::memcpy(dp, row + static_cast<ptrdiff_t>(u) * B, static_cast<size_t>(xb - xa) * B);
    return;
  }
  const int done = ssse3 ? MirrorSpan<B>(row, u, dp, xb - xa) : 0;
  PermuteSpan<B>(s, m, y, xa + done, xb, t);
}

// Permutation copy into destination rows [y0, y1) × columns [x0, x1). Mirrors copy whole
// rows; turns walk the source down its columns, so they run in blocks, 24-bit ones in strips
// of tiles.
template <int B>
void PermuteRows(const SourceView& s, const AxisMap& m, int x0, int x1, int y0, int y1, const TargetRows& t) {
  if (m.vx == 0) {
    for (int y = y0; y < y1; ++y) MirrorRow<B>(s, m, y, x0, x1, t);
    return;
  }
  if (B != 2) return Turn<B>(s, m, x0, x1, y0, y1, t);
  for (int by = y0; by < y1; by += kTurnRows) {
    const int ey = std::min(y1, by + kTurnRows);
    for (int bx = x0; bx < x1; bx += kTurnColumns) {
      const int ex = std::min(x1, bx + kTurnColumns);
      for (int y = by; y < ey; ++y) PermuteSpan<B>(s, m, y, bx, ex, t);
    }
  }
}

void Permute(int bytes, const SourceView& s, const AxisMap& m, int x0, int x1, int y0, int y1, const TargetRows& t) {
  switch (bytes) {
    case 1:
      PermuteRows<1>(s, m, x0, x1, y0, y1, t);
      break;
    case 2:
      PermuteRows<2>(s, m, x0, x1, y0, y1, t);
      break;
    case 3:
      PermuteRows<3>(s, m, x0, x1, y0, y1, t);
      break;
    default:
      PermuteRows<4>(s, m, x0, x1, y0, y1, t);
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
  if (inside && src.bpp == dst.bpp && dst.bpp >= 8 && (!dst.Indexed() || SameColours(src, dst))) {
    view.top = src.TopRow() + static_cast<ptrdiff_t>(sy) * src.Pitch() + static_cast<ptrdiff_t>(sx) * bytes;
    view.pitch = src.Pitch();
  } else {
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * bytes > MaxBitmapBytes()) return false;
    converted.resize(static_cast<size_t>(w) * h * bytes);  // every pixel is written below
    std::optional<ColourMatcher> matcher;
    if (dst.Indexed() && !SameColours(src, dst)) matcher.emplace(dst.colours);
    uint8_t black[4];
    UnpackedColour(dst, 0, black);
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
      const TargetRows t{dv.Row(y0) + static_cast<ptrdiff_t>(x0) * bytes, dv.pitch, x0, y0, bytes};
      Permute(bytes, view, *m, x0, x1, y0, y1, t);
    } else {
      for (int y = y0; y < y1; ++y) {
        Permute(bytes, view, *m, x0, x1, y, y + 1, TargetRows{row.data(), 0, x0, y, bytes});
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
