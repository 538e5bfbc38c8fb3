// Bitmaps sharing their pixels: reads keep one copy, the first write takes a private one.
#include <gtest/gtest.h>

#include <utility>

#include <vector>

#include "qor/platform/raster/Bitmap.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::raster {
namespace {

TEST(PixelStore, SharedPixelsAreCopiedOnTheFirstWriteOnly) {
  BitmapPtr a = MakeBitmap(3, 2, 24, false, BitmapKind::kDevice);
  a->pixels.data()[0] = 7;
  BitmapPtr b = ShareBitmap(*a, BitmapKind::kDibSection);
  EXPECT_EQ(b->kind, BitmapKind::kDibSection);
  EXPECT_TRUE(a->pixels.Shared());
  EXPECT_EQ(std::as_const(*a).pixels.data(), std::as_const(*b).pixels.data());  // reading copies nothing

  b->RowPtr(1)[0] = 9;  // a write while shared: b takes its own bytes
  EXPECT_FALSE(a->pixels.Shared());
  EXPECT_NE(std::as_const(*a).pixels.data(), std::as_const(*b).pixels.data());
  EXPECT_EQ(std::as_const(*a).RowPtr(1)[0], 7);
  EXPECT_EQ(std::as_const(*b).RowPtr(1)[0], 9);

  // Alone again, a write keeps the same memory.
  const uint8_t* before = std::as_const(*a).pixels.data();
  a->pixels.data()[1] = 1;
  EXPECT_EQ(std::as_const(*a).pixels.data(), before);
}

TEST(PixelStore, BitmapsToBeOverwrittenStillHaveZeroPadding) {
  for (const int bpp : {1, 4, 8, 24}) {
    BitmapPtr b = MakeBitmap(5, 3, bpp, true, BitmapKind::kDibSection, Contents::kToBeOverwritten);
    const size_t used = static_cast<size_t>(5) * bpp / 8;
    for (int y = 0; y < 3; ++y) {
      for (size_t i = used; i < b->stride; ++i) EXPECT_EQ(std::as_const(*b).RowPtr(y)[i], 0) << bpp;
    }
  }
}

}  // namespace
}  // namespace qor::raster

namespace qor::raster {
namespace {

// The full grey ramp is matched by arithmetic, sixteen pixels a step; every pixel must get
// the entry the table search gives, at every length (the steps and the tail).
TEST(ColourMatching, GreyRampRowsMatchTheTableSearch) {
  std::vector<Rgb> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  ColourMatcher matcher(ramp);
  std::vector<uint8_t> pixels(3 * 1000);
  uint32_t seed = 7;
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  pixels[0] = pixels[1] = pixels[2] = 255;  // the largest sum
  pixels[4] = 1;                            // sums of every remainder nearby
  for (const int n : {1, 15, 16, 17, 1000}) {
    std::vector<uint8_t> out(static_cast<size_t>(n));
    matcher.MatchRow(pixels.data(), 3, n, out.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], matcher.Nearest(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2])) << n << " " << i;
    }
  }
}

}  // namespace
}  // namespace qor::raster
