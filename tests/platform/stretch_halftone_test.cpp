// Halftone stretching against the area-weighted mean worked out pixel by pixel: every
// combination of widening and reducing on the two axes (a tall column widened while its rows
// are reduced takes its own order of sums), 24- and 32-bit sources, source rectangles
// reaching outside their bitmap (black there).
#include "qor/platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "dc_fixture.h"

namespace qor {
namespace {

using test::DibDc;

// Overlap of target `i` with source `j` on an axis of `s` source and `d` target pixels,
// in units of 1/d source pixel.
int64_t Overlap(int64_t i, int64_t j, int64_t s, int64_t d) {
  return std::max<int64_t>(0, std::min((i + 1) * s, (j + 1) * d) - std::max(i * s, j * d));
}

uint8_t RoundHalfEven(uint64_t n, uint64_t d) {
  uint64_t q = n / d;
  const uint64_t r2 = 2 * (n % d);
  if (r2 > d || (r2 == d && (q & 1))) ++q;
  return static_cast<uint8_t>(std::min<uint64_t>(q, 255));
}

TEST(StretchHalftone, MatchesTheAreaWeightedMean) {
  struct Case {
    int src_w, src_h, bpp;
    int sx, sy, sw, sh;
    int w, h;
  };
  const Case cases[] = {
      {3, 97, 32, 0, 0, 3, 97, 11, 7},   // rows reduced, columns widened (the icon column)
      {2, 61, 24, 0, 0, 2, 61, 9, 4},    // the same from 24 bits
      {4, 50, 32, -1, 3, 5, 44, 13, 6},  // ... with the rectangle reaching outside
      {97, 3, 32, 0, 0, 97, 3, 7, 11},   // columns reduced, rows widened
      {5, 4, 24, 0, 0, 5, 4, 12, 9},     // both widened
      {40, 30, 24, 2, 1, 37, 27, 9, 8},  // both reduced
      {7, 7, 32, 0, 0, 7, 7, 7, 3},      // rows only
  };
  uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " at " << c.sx << "," << c.sy << " from " << c.bpp
                                    << " bits -> " << c.w << "x" << c.h);
    DibDc src(c.src_w, c.src_h, c.bpp), dst(c.w, c.h, 24);
    std::mt19937 rng(seed++);
    for (int y = 0; y < c.src_h; ++y) {
      for (int x = 0; x < c.src_w; ++x) src.Set(x, y, rng() & 0xFFFFFF);
    }
    ASSERT_NE(gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone), 0);
    ASSERT_TRUE(gdi::StretchBlt(dst.dc(), 0, 0, c.w, c.h, src.dc(), c.sx, c.sy, c.sw, c.sh, gdi::kSrcCopy));
    for (int r = 0; r < c.h; ++r) {
      for (int i = 0; i < c.w; ++i) {
        uint64_t sum[3] = {};
        for (int v = 0; v < c.sh; ++v) {
          for (int u = 0; u < c.sw; ++u) {
            const int64_t weight = Overlap(i, u, c.sw, c.w) * Overlap(r, v, c.sh, c.h);
            const int x = c.sx + u, y = c.sy + v;
            if (weight == 0 || x < 0 || y < 0 || x >= c.src_w || y >= c.src_h) continue;
            const gdi::ColorRef p = src.Get(x, y);
            for (int k = 0; k < 3; ++k) sum[k] += static_cast<uint64_t>(weight) * ((p >> (8 * k)) & 0xFF);
          }
        }
        const uint64_t area = static_cast<uint64_t>(c.sw) * c.sh;
        const gdi::ColorRef expected =
            test::Rgb(RoundHalfEven(sum[0], area), RoundHalfEven(sum[1], area), RoundHalfEven(sum[2], area));
        ASSERT_EQ(dst.Get(i, r), expected) << i << "," << r;
      }
    }
  }
}

}  // namespace
}  // namespace qor
