// Halftone halving (2:1 on one or both axes) from a 24-bit source inside its bitmap takes a
// block-mean fast path; a 32-bit source with the same pixels goes through the general
// area-weighted path. Both must give the same bytes on odd sizes, offsets and clipping.
#include "qor/platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <random>

#include "dc_fixture.h"

namespace qor {
namespace {

using test::DibDc;

// The same random picture in a 24-bit and a 32-bit bitmap.
struct TwinSources {
  TwinSources(int width, int height, uint32_t seed) : rgb(width, height, 24), rgbx(width, height, 32) {
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
      uint8_t* a = rgb.Row(y);
      uint8_t* b = rgbx.Row(y);
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) a[3 * x + c] = b[4 * x + c] = static_cast<uint8_t>(rng());
      }
    }
  }
  DibDc rgb, rgbx;
};

TEST(StretchBlockMean, HalvingMatchesTheGeneralPath) {
  struct Case {
    int src_w, src_h;  // source bitmap
    int sx, sy, sw, sh;
    int x, y, w, h;  // target rectangle in a dst_w x dst_h bitmap
    int dst_w, dst_h, dst_bpp;
  };
  const Case cases[] = {
      {14, 10, 0, 0, 14, 10, 0, 0, 7, 5, 7, 5, 24},     // both axes, odd target
      {13, 11, 1, 1, 10, 6, 0, 0, 5, 3, 5, 3, 24},      // offset source rectangle
      {9, 7, 0, 0, 9, 6, 0, 0, 9, 3, 9, 3, 24},         // rows only
      {18, 3, 2, 0, 14, 3, 0, 0, 7, 3, 7, 3, 24},       // columns only
      {22, 14, 0, 0, 22, 14, -3, -2, 11, 7, 6, 4, 24},  // clipped on the left and top
      {22, 14, 0, 0, 22, 14, 2, 1, 11, 7, 9, 6, 24},    // clipped on the right and bottom
      {2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1, 24},         // a single block
      {26, 18, 0, 0, 26, 18, 0, 0, 13, 9, 13, 9, 32},   // into a 32-bit target
      {70, 12, 0, 0, 70, 12, 0, 0, 35, 6, 35, 6, 24},   // wide rows: eight-target steps and a tail
      {69, 9, 1, 1, 68, 8, 0, 0, 34, 4, 34, 4, 24},     // the same from an odd offset
      {60, 5, 0, 0, 60, 5, 0, 0, 30, 5, 30, 5, 24},     // columns only, wide
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " at " << c.sx << "," << c.sy << " -> " << c.w << "x"
                                    << c.h << " at " << c.x << "," << c.y);
    TwinSources source(c.src_w, c.src_h, seed++);
    DibDc fast(c.dst_w, c.dst_h, c.dst_bpp), general(c.dst_w, c.dst_h, c.dst_bpp);
    for (DibDc* d : {&fast, &general}) ASSERT_NE(gdi::SetStretchBltMode(d->dc(), gdi::kHalftone), 0);
    ASSERT_TRUE(gdi::StretchBlt(fast.dc(), c.x, c.y, c.w, c.h, source.rgb.dc(), c.sx, c.sy, c.sw, c.sh, gdi::kSrcCopy));
    ASSERT_TRUE(
        gdi::StretchBlt(general.dc(), c.x, c.y, c.w, c.h, source.rgbx.dc(), c.sx, c.sy, c.sw, c.sh, gdi::kSrcCopy));
    for (int y = 0; y < c.dst_h; ++y) {
      for (int x = 0; x < c.dst_w; ++x) ASSERT_EQ(fast.Get(x, y), general.Get(x, y)) << x << "," << y;
    }
  }
}

TEST(StretchBlockMean, HalvesRoundToEvenAndTheRopStillApplies) {
  // 2x2 blocks summing to 4q + 2 are exact halves: 10.5 -> 10, 11.5 -> 12; 4q + 1 and 4q + 3
  // round to the nearer neighbour. The same blocks then go through SRCINVERT onto white.
  const uint8_t blocks[][4] = {{10, 11, 10, 11}, {11, 12, 11, 12}, {0, 0, 0, 1}, {254, 255, 255, 255}};
  const uint8_t mean[] = {10, 12, 0, 255};
  DibDc src(8, 2, 24), copy(4, 1, 24), inverted(4, 1, 24);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) src.Row(k / 2)[3 * (2 * i + k % 2)] = blocks[i][k];
  }
  for (int x = 0; x < 4; ++x) inverted.Set(x, 0, test::Rgb(255, 255, 255));
  for (DibDc* d : {&copy, &inverted}) gdi::SetStretchBltMode(d->dc(), gdi::kHalftone);
  ASSERT_TRUE(gdi::StretchBlt(copy.dc(), 0, 0, 4, 1, src.dc(), 0, 0, 8, 2, gdi::kSrcCopy));
  ASSERT_TRUE(gdi::StretchBlt(inverted.dc(), 0, 0, 4, 1, src.dc(), 0, 0, 8, 2, gdi::kSrcInvert));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(copy.Row(0)[3 * i], mean[i]) << i;
    EXPECT_EQ(inverted.Row(0)[3 * i], 255 - mean[i]) << i;
  }
}

}  // namespace
}  // namespace qor
